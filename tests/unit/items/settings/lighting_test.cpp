// Group 0x13 on the default firmware: "GLIM WDL" read once, the LED mode byte
// of the two switches both ways, the S0 switch held by "GLIM WDL", and the
// switch writes under the ACPI global lock.
#include <string>
#include <vector>

#include "items/settings/lighting.h"
#include "support/case_table.h"
#include "support/settings_fixture.h"

namespace {

constexpr uint32_t kWdl = 0x13060056;
constexpr uint32_t kS0 = 0x13060040;
constexpr uint32_t kS5 = 0x13060044;
constexpr uint32_t kWdlOffset = 3, kS0Offset = 4, kS5Offset = 5;

class LightingTest : public SettingsTest {
protected:
    void Stored(uint8_t wdl, uint8_t s0, uint8_t s5) {
        PutByte(LED_SETUP_BINDING, kWdlOffset, wdl);
        PutByte(LED_SETUP_BINDING, kS0Offset, s0);
        PutByte(LED_SETUP_BINDING, kS5Offset, s5);
    }
    int32_t S5Byte() { return Byte(LED_SETUP_BINDING, kS5Offset); }
};

TEST_F(LightingTest, RegisteredWithoutAHeaderWdlFirst) {
    Attach();
    int32_t first = Registration(kWdl);
    ASSERT_GE(first, 0);
    const uint32_t ids[] = {kWdl, kS0, kS5};
    const char* names[] = {"GLIM WDL", "RGB LED S0 Switch", "RGB LED S5 Switch"};
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(names[k]);
        ITEM_INFO info = HostInfo(uint32_t(first) + k);
        EXPECT_EQ(info.Id, ids[k]);
        EXPECT_STREQ(info.Name, names[k]);
        EXPECT_EQ(info.Flags, 0u);
        EXPECT_EQ(info.Value, 1);
        EXPECT_EQ(info.Step, 1);
        EXPECT_EQ(info.Count, 2);
    }
    EXPECT_EQ(uint32_t(first) + 3, RefHostCount());
}

TEST_F(LightingTest, TheLedModeTableBothWays) {
    // Mode -> switch value and flag, and back.
    for (int32_t m = 0; m < LED_MODE_COUNT; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(LedModeFor(kLedModes[m].on, kLedModes[m].flag), m);
    }
    EXPECT_EQ(LedModeFor(2, 0), LED_MODE_OTHER);
    EXPECT_EQ(LedModeFor(0xFF, 1), LED_MODE_OTHER);
}

// The same table through the switches: a stored mode read and written back.
struct StoredModeCase {
    const char* what;
    uint8_t stored;
    int32_t value;  // what a read shows
};
const StoredModeCase kTheLedModeTableThroughTheSwitchesCases[] = {
    {"mode 0", 0, 1},
    {"mode 1", 1, 0},
    {"mode 2", 2, 1},
    {"mode 3", 3, 0},
};
class TheLedModeTableThroughTheSwitches : public LightingTest, public ::testing::WithParamInterface<StoredModeCase> {};

TEST_P(TheLedModeTableThroughTheSwitches, Case) {
    const StoredModeCase& c = GetParam();
    Stored(0, c.stored, c.stored);
    Attach();
    size_t requests = mailbox().requests.size();
    for (uint32_t id : {kS0, kS5}) {
        ITEM_STATUS s = Read(id);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, c.value);
    }
    EXPECT_EQ(mailbox().requests.size(), requests) << "reads come from the object";
    // The read set the flag of the mode: writing the value shown stores
    // the same mode again.
    EXPECT_EQ(Write(kS5, c.value, 0).Status, ITEM_STATUS_OK);
    EXPECT_EQ(S5Byte(), c.stored);
}
INSTANTIATE_TEST_SUITE_P(Cases, TheLedModeTableThroughTheSwitches,
                         ::testing::ValuesIn(kTheLedModeTableThroughTheSwitchesCases), CaseName());

TEST_F(LightingTest, AModeOutsideTheTableLeavesTheRecordAlone) {
    Stored(0, 0, 7);
    Attach();
    ITEM_STATUS s = Read(kS5);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, PatternStatus().value);
    // The flag stayed 0: a write of 1 stores mode 2.
    Write(kS5, 1, 0);
    EXPECT_EQ(S5Byte(), 2);
}

TEST_F(LightingTest, StoredTwo) {
    Stored(0, 0, 2);
    Attach();
    EXPECT_EQ(Read(kS5).value, 1);  // flag 0
    EXPECT_EQ(Write(kS5, 0, 0).Status, ITEM_STATUS_OK);
    EXPECT_EQ(S5Byte(), 1);
    EXPECT_EQ(Write(kS5, 1, 0).Status, ITEM_STATUS_OK);
    EXPECT_EQ(S5Byte(), 2);
    // A read now shows the mode last written, not the cache of construction.
    EXPECT_EQ(Read(kS5).value, 1);
}

TEST_F(LightingTest, StoredThreeWrittenBeforeAnyRead) {
    Stored(0, 0, 3);
    Attach();
    EXPECT_EQ(Write(kS5, 1, 0).Status, ITEM_STATUS_OK);  // flag still 0
    EXPECT_EQ(S5Byte(), 2);
}

// A switch takes 0 or 1 (Count 2); any other value would store a mode of its
// own (0x101 as on, 2 and -1 as mode 3) and is refused: nothing is written
// and the switch still shows the stored mode.
struct SwitchValue {
    int32_t value;
    int32_t status;
    int32_t stored;  // flag 0 (no read before); 0: unchanged
};
struct SwitchValueCase {
    std::string what;
    uint32_t id;
    SwitchValue c;
};
// Either switch with the two switch values and values that are none.
std::vector<SwitchValueCase> OnlyZeroAndOneAreSwitchValuesCases() {
    const SwitchValue cases[] = {
        {0, ITEM_STATUS_OK, 1},
        {1, ITEM_STATUS_OK, 2},
        {0x101, ITEM_STATUS_FAILED, 0},
        {0x100, ITEM_STATUS_FAILED, 0},
        {2, ITEM_STATUS_FAILED, 0},
        {-1, ITEM_STATUS_FAILED, 0},
        {0x7FFFFFFF, ITEM_STATUS_FAILED, 0},
    };
    std::vector<SwitchValueCase> out;
    for (uint32_t id : {kS0, kS5})
        for (const SwitchValue& c : cases)
            out.push_back({std::to_string(id) + " value " + std::to_string(c.value), id, c});
    return out;
}
class OnlyZeroAndOneAreSwitchValues : public LightingTest, public ::testing::WithParamInterface<SwitchValueCase> {};

TEST_P(OnlyZeroAndOneAreSwitchValues, Case) {
    uint32_t id = GetParam().id;
    const SwitchValue& c = GetParam().c;
    Stored(0, 0, 0);
    Attach();
    uint32_t offset = id == kS0 ? kS0Offset : kS5Offset;
    size_t sets = Sets().size();
    EXPECT_EQ(Write(id, c.value, ITEM_OP_STORE).Status, c.status);
    EXPECT_EQ(Byte(LED_SETUP_BINDING, offset), c.stored);
    ASSERT_EQ(Sets().size(), sets + (c.status == ITEM_STATUS_OK ? 1 : 0));
    if (c.status == ITEM_STATUS_OK) {
        const sim::MailboxRequest r = Sets().back();
        EXPECT_EQ(r.offset, offset);
        EXPECT_EQ(r.size, 1u);
        EXPECT_TRUE(r.name == std::u16string(u"SetupLedData"));
        EXPECT_EQ(r.guid, SimGuid(SETUP_GUID));
    }
    // Mode 0 shows 1 until a write was taken.
    EXPECT_EQ(Read(id).value, c.status == ITEM_STATUS_OK ? kLedModes[c.stored].on : 1);
    EXPECT_EQ(acpi().lock_word() & (GLOBAL_LOCK_OWNED | GLOBAL_LOCK_PENDING), 0u);
}
INSTANTIATE_TEST_SUITE_P(Cases, OnlyZeroAndOneAreSwitchValues,
                         ::testing::ValuesIn(OnlyZeroAndOneAreSwitchValuesCases()), CaseName());

TEST_F(LightingTest, WdlOneHoldsTheS0SwitchOnly) {
    Stored(1, 2, 2);
    Attach();
    size_t sets = Sets().size();
    EXPECT_EQ(Write(kS0, 0, ITEM_OP_STORE).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Sets().size(), sets);
    EXPECT_EQ(Byte(LED_SETUP_BINDING, kS0Offset), 2);
    EXPECT_EQ(Read(kS0).value, 1);  // still the stored mode 2
    EXPECT_EQ(Write(kS5, 0, ITEM_OP_STORE).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Sets().size(), sets + 1);
    EXPECT_EQ(S5Byte(), 1);
}

struct StoredWdlCase {
    const char* what;
    uint8_t stored;
    int32_t s0_after_write;  // S0 byte after writing 0 to it
};
const StoredWdlCase kWdlIsReadOnceAndCannotBeWrittenCases[] = {
    {"stored 0", 0, 1},
    {"stored 1", 1, 0},
    {"stored 2", 2, 1},
};
class WdlIsReadOnceAndCannotBeWritten : public LightingTest, public ::testing::WithParamInterface<StoredWdlCase> {};

TEST_P(WdlIsReadOnceAndCannotBeWritten, Case) {
    const StoredWdlCase& c = GetParam();
    Stored(c.stored, 0, 0);
    Attach();
    PutByte(LED_SETUP_BINDING, kWdlOffset, 0x44);  // changed behind the item's back
    size_t requests = mailbox().requests.size();
    ITEM_STATUS s = Read(kWdl);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, c.stored);
    EXPECT_EQ(Write(kWdl, 0, ITEM_OP_STORE).Status, ITEM_STATUS_OK);
    EXPECT_EQ(mailbox().requests.size(), requests);
    EXPECT_EQ(Byte(LED_SETUP_BINDING, kWdlOffset), 0x44);
    // Only a stored 1 holds the S0 switch.
    Write(kS0, 0, 0);
    EXPECT_EQ(Byte(LED_SETUP_BINDING, kS0Offset), c.stored == 1 ? 0 : 1);
}
INSTANTIATE_TEST_SUITE_P(Cases, WdlIsReadOnceAndCannotBeWritten,
                         ::testing::ValuesIn(kWdlIsReadOnceAndCannotBeWrittenCases), CaseName());

TEST_F(LightingTest, SwitchWritesTakeAndReleaseTheGlobalLock) {
    Stored(0, 0, 0);
    Attach();
    Write(kS5, 0, 0);
    EXPECT_EQ(S5Byte(), 1);
    EXPECT_EQ(acpi().lock_word() & (GLOBAL_LOCK_OWNED | GLOBAL_LOCK_PENDING), 0u);
}

// The lock brackets the variable write alone: one FACS mapping to take it,
// the mailbox SMI, one to give it up; up to 3000 tries 1 ms apart while the
// firmware holds it; none at all for an S0 write that "GLIM WDL" holds.
struct SwitchWritesWaitForTheLockAndWriteInsideItCase {
    const char* what;
    uint8_t wdl;
    uint32_t id;
    uint32_t firmware_holds;  // sleeps; 0: free, UINT32_MAX: for good
    int32_t status;
    bool written;
    uint32_t facs_maps;
    uint32_t held_sleeps;  // sleeps of the item while the firmware held the lock
};
const SwitchWritesWaitForTheLockAndWriteInsideItCase kSwitchWritesWaitForTheLockAndWriteInsideItCases[] = {
    {"free", 0, kS5, 0, ITEM_STATUS_OK, true, 2, 0},
    {"held for 5 ms, S5", 0, kS5, 5, ITEM_STATUS_OK, true, 2, 5},
    {"held for 5 ms, S0", 0, kS0, 5, ITEM_STATUS_OK, true, 2, 5},
    {"held through all 3000 tries", 0, kS5, UINT32_MAX, ITEM_STATUS_INVALID, false, 1, 3000},
    {"S0 held by GLIM WDL, lock held too", 1, kS0, UINT32_MAX, ITEM_STATUS_OK, false, 0, 0},
};
class SwitchWritesWaitForTheLockAndWriteInsideIt
    : public LightingTest,
      public ::testing::WithParamInterface<SwitchWritesWaitForTheLockAndWriteInsideItCase> {};

TEST_P(SwitchWritesWaitForTheLockAndWriteInsideIt, Case) {
    const SwitchWritesWaitForTheLockAndWriteInsideItCase& c = GetParam();
    Stored(c.wdl, 2, 2);
    Attach();
    uint32_t offset = c.id == kS0 ? kS0Offset : kS5Offset;
    if (c.firmware_holds) acpi().HoldLock(c.firmware_holds);
    size_t log = board().log.size(), sets = Sets().size();

    ITEM_STATUS s = Write(c.id, 0, ITEM_OP_STORE);
    EXPECT_EQ(s.Status, c.status);
    EXPECT_EQ(Sets().size(), sets + (c.written ? 1 : 0));
    EXPECT_EQ(Byte(LED_SETUP_BINDING, offset), c.written ? 1 : 2);

    // What reached the board, in order: F = FACS mapped, S = SMI.
    std::string order;
    for (size_t k = log; k < board().log.size(); ++k) {
        const sim::Access& a = board().log[k];
        if (a.op == sim::Op::Map && a.addr == acpi().facs_address()) order += 'F';
        if (a.op == sim::Op::Smi) order += 'S';
    }
    EXPECT_EQ(order, c.written ? "FSF" : std::string(c.facs_maps, 'F'));
    EXPECT_EQ(order.size(), c.facs_maps + (c.written ? 1 : 0));
    EXPECT_EQ(acpi().lock_seen.size(), c.held_sleeps);
    if (c.firmware_holds != UINT32_MAX) {
        EXPECT_EQ(acpi().lock_word() & (GLOBAL_LOCK_OWNED | GLOBAL_LOCK_PENDING), 0u);
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, SwitchWritesWaitForTheLockAndWriteInsideIt,
                         ::testing::ValuesIn(kSwitchWritesWaitForTheLockAndWriteInsideItCases), CaseName());

TEST_F(LightingTest, AHeldLockLeavesEverythingUnchanged) {
    Stored(0, 2, 2);
    Attach();
    acpi().HoldLock(0xFFFFFFFF);
    size_t sets = Sets().size();
    for (uint32_t id : {kS0, kS5}) {
        SCOPED_TRACE(id);
        ITEM_STATUS s = Write(id, 0, ITEM_OP_STORE);
        EXPECT_EQ(s.Status, ITEM_STATUS_INVALID);
        char line[80];
        std::snprintf(line, sizeof line, "item %08X SetItem function return invalid status\r\n", id);
        EXPECT_EQ(lines().back(), line);
        // The mode the item shows is still the stored one.
        EXPECT_EQ(Read(id).value, 1);
    }
    EXPECT_EQ(Sets().size(), sets);
    EXPECT_EQ(Byte(LED_SETUP_BINDING, kS0Offset), 2);
    EXPECT_EQ(S5Byte(), 2);
}

}  // namespace
