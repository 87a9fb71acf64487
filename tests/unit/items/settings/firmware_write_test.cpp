// The settable items over firmware-variable bytes (fan control, overclocking
// profile, power, boot, lighting) as the host drives them, where a write goes
// wrong: an index outside the item's range, a variable write the firmware
// does not take, a value wider than its field. Each case says the status,
// what the variable store holds afterwards and what a read then shows.
#include <cstdio>
#include <string>
#include <vector>

#include "items/fans/fan_header.h"
#include "items/settings/power.h"
#include "support/case_table.h"
#include "support/settings_fixture.h"

namespace {

// One settable item on one byte of a variable.
struct ByteItem {
    const char* name;
    uint32_t id;
    const NVRAM_BINDING* variable;
    uint32_t offset;
    uint8_t before;       // the byte before the write
    int32_t shown;        // what a read shows for `before`; kNotRead: no read to compare
    int32_t written;      // an in-range value that would change the byte
    uint8_t after_write;  // the byte that value stores
};
constexpr int32_t kNotRead = 0x7EADBEEF;

// Every registered item of these groups that stores into a variable byte.
const ByteItem kItems[] = {
    {"CPU Fan", 0x04070010, &WISP_SETUP_BINDING, 0, 0, 0, 1, 1},
    {"SYS Fan", 0x04070070, &WISP_SETUP_BINDING, WISP_FAN_BLOCK_SIZE, 1, 1, 0, 0},
    {"AUX3 Fan", 0x04070060, &WISP_SETUP_BINDING, 2 * WISP_FAN_BLOCK_SIZE, 0, 0, 1, 1},
    {"Customized ratio setting", 0x09060001, &OCMR_SETTINGS_BINDING, 0x34, 1, kNotRead, 3, 3},
    {"Nexo Overclocking", 0x09080000, &OCMR_SETTINGS_BINDING, 0x00, 0, 0, 3, 3},
    {"Intel(R) SpeedStep(tm)", 0x0B070060, &CPU_SETUP_BINDING, 0x0A, 1, 1, 0, 0},
    {"ASPM", 0x0B070066, &PCH_SETUP_BINDING, 0x11C, 2, 2, 4, 4},
    {"Hot Plug 6", 0x0B070075, &PCH_SETUP_BINDING, 0x58, 0, 0, 1, 1},
    {"Fast Boot", 0x10080003, &SETUP_BINDING, 0x02, 1, 1, 0, 0},
    {"Boot mode afer G3", 0x10080004, &SETUP_BINDING, 0xD17, 0, 0, 1, 1},
    {"Enter Bios Setting", 0x10070002, &OS_INDICATIONS_BINDING, 0x00, 0x04, kNotRead, 1, 0x05},
    // Mode 1 shows the switch off; writing 1 before any read stores mode 2.
    {"RGB LED S0 Switch", 0x13060040, &LED_SETUP_BINDING, 4, 1, 0, 1, 2},
    {"RGB LED S5 Switch", 0x13060044, &LED_SETUP_BINDING, 5, 1, 0, 1, 2},
};

class FirmwareWriteTest : public SettingsTest {
protected:
    // The board with item.before in place, the plug-in loaded and the item
    // read once (so that a cache holds the byte before the write).
    void Prepare(const ByteItem& item) {
        PutByte(*item.variable, item.offset, item.before);
        Attach();
        if (item.shown != kNotRead) {
            ASSERT_EQ(Read(item.id).value, item.shown);
        }
    }
    // What a read shows now (kNotRead for items whose read tells nothing).
    int32_t Shown(const ByteItem& item) { return item.shown == kNotRead ? kNotRead : Read(item.id).value; }
};

// ---- an index outside 0 .. Count - 1 ----------------------------------------------

// Every item here has a range (Count 2, 4 or 6); a value outside it would store
// another setting (0x100 a 0 in a one-byte field, 2 the LED mode 3). Refused:
// nothing written, nothing cached. "Customized ratio setting" still ignores
// 255 as it always did; "Enter Bios Setting" takes any value (it has nothing
// else to store) and the power options have no range.
struct OutsideTheRange {
    uint32_t id;
    int32_t value;
    int32_t status;
};
struct AnIndexOutsideTheRangeIsRefusedCase {
    std::string what;
    OutsideTheRange c;
};
// Item and value, named as "04070010 value 2".
std::vector<AnIndexOutsideTheRangeIsRefusedCase> AnIndexOutsideTheRangeIsRefusedCases() {
    const OutsideTheRange cases[] = {
        {0x04070010, 2, ITEM_STATUS_FAILED},
        {0x04070010, 0x100, ITEM_STATUS_FAILED},
        {0x04070010, -1, ITEM_STATUS_FAILED},
        {0x04070070, 0x7FFFFFFF, ITEM_STATUS_FAILED},
        {0x04070060, int32_t(0x80000000), ITEM_STATUS_FAILED},
        {0x09060001, 4, ITEM_STATUS_FAILED},
        {0x09060001, 0x102, ITEM_STATUS_FAILED},
        {0x09060001, 255, ITEM_STATUS_OK},
        {0x09080000, 6, ITEM_STATUS_FAILED},
        {0x09080000, 0x105, ITEM_STATUS_FAILED},
        {0x09080000, -3, ITEM_STATUS_FAILED},
        {0x10080003, 2, ITEM_STATUS_FAILED},
        {0x10080004, 0x101, ITEM_STATUS_FAILED},
        {0x13060040, 2, ITEM_STATUS_FAILED},
        {0x13060044, 0x101, ITEM_STATUS_FAILED},
        {0x13060044, -1, ITEM_STATUS_FAILED},
    };
    std::vector<AnIndexOutsideTheRangeIsRefusedCase> out;
    for (const OutsideTheRange& c : cases) {
        char id[16];
        std::snprintf(id, sizeof id, "%08X", unsigned(c.id));
        out.push_back({std::string(id) + " value " + std::to_string(c.value), c});
    }
    return out;
}
class AnIndexOutsideTheRangeIsRefused : public FirmwareWriteTest,
                                        public ::testing::WithParamInterface<AnIndexOutsideTheRangeIsRefusedCase> {};

TEST_P(AnIndexOutsideTheRangeIsRefused, Case) {
    const OutsideTheRange& c = GetParam().c;
    const ByteItem* item = nullptr;
    for (const ByteItem& i : kItems)
        if (i.id == c.id) item = &i;
    ASSERT_NE(item, nullptr);
    Prepare(*item);
    std::vector<uint8_t> before = Bytes(*item->variable);
    size_t sets = Sets().size();
    EXPECT_EQ(Write(c.id, c.value, ITEM_OP_STORE | ITEM_OP_APPLY).Status, c.status);
    EXPECT_EQ(Sets().size(), sets) << "nothing sent to the firmware";
    EXPECT_EQ(Bytes(*item->variable), before);
    EXPECT_EQ(Shown(*item), item->shown) << "nothing cached";
    // The item still takes an index of its range.
    EXPECT_EQ(Write(c.id, item->written, ITEM_OP_STORE).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Byte(*item->variable, item->offset), item->after_write);
}
INSTANTIATE_TEST_SUITE_P(Cases, AnIndexOutsideTheRangeIsRefused,
                         ::testing::ValuesIn(AnIndexOutsideTheRangeIsRefusedCases()), CaseName());

// ---- a variable write the firmware does not take ---------------------------------

enum class Fault { MissingVariable, ShortVariable, NoRamb, UnmappableWindow };

struct FaultCase {
    const char* what;
    Fault fault;
};
const FaultCase kFaults[] = {
    {"the variable is missing", Fault::MissingVariable},
    {"the variable ends before the byte", Fault::ShortVariable},
    {"the DSDT names no mailbox", Fault::NoRamb},
    {"the mailbox window cannot be mapped", Fault::UnmappableWindow},
};

// The write answers ITEM_STATUS_FAILED; the store holds what it held, and the
// item goes on showing the byte the variable holds, never the value it was
// asked to write.
struct NotTakenCase {
    std::string what;
    ByteItem item;
    FaultCase f;
};
// Every item under every fault of the firmware's side.
std::vector<NotTakenCase> AWriteTheFirmwareDidNotTakeCases() {
    std::vector<NotTakenCase> cases;
    for (const ByteItem& item : kItems)
        for (const FaultCase& f : kFaults) cases.push_back({std::string(item.name) + ": " + f.what, item, f});
    return cases;
}
class AWriteTheFirmwareDidNotTakeFailsAndShowsWhatTheVariableHolds
    : public FirmwareWriteTest,
      public ::testing::WithParamInterface<NotTakenCase> {};

TEST_P(AWriteTheFirmwareDidNotTakeFailsAndShowsWhatTheVariableHolds, Case) {
    const ByteItem& item = GetParam().item;
    const FaultCase& f = GetParam().f;
    if (f.fault == Fault::NoRamb) {
        sim::DefaultFirmwareConfig config;
        config.acpi.ramb = false;
        FreshBoard();
        sim::InstallDefaultFirmware(board(), config);
    }
    PutByte(*item.variable, item.offset, item.before);
    Attach();
    // Without a mailbox nothing was ever read: the items hold 0.
    const int32_t shown = f.fault == Fault::NoRamb && item.shown != kNotRead ? Read(item.id).value : item.shown;
    if (item.shown != kNotRead && f.fault != Fault::NoRamb) {
        ASSERT_EQ(Read(item.id).value, item.shown);
    }
    const std::u16string name = item.variable->name;
    const sim::FirmwareGuid guid = SimGuid(*item.variable->guid);
    std::vector<uint8_t> held = Bytes(*item.variable);
    switch (f.fault) {
    case Fault::MissingVariable:
        ASSERT_TRUE(store().Delete(name, guid));
        held.clear();
        break;
    case Fault::ShortVariable:
        held.resize(item.offset);
        store().Set(name, guid, held);
        break;
    case Fault::NoRamb: break;
    case Fault::UnmappableWindow: {
        uint64_t box = acpi().mailbox_address();
        board().map_fault = [box](uint64_t phys, uint32_t) { return phys == box; };
        break;
    }
    }
    ITEM_STATUS s = Write(item.id, item.written, ITEM_OP_STORE | ITEM_OP_APPLY);
    EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Bytes(*item.variable), held);
    if (f.fault == Fault::MissingVariable) {
        EXPECT_EQ(store().Find(name, guid), nullptr) << "not created by the write";
    }
    EXPECT_EQ(Shown(item), shown);
    EXPECT_EQ(acpi().lock_word() & (GLOBAL_LOCK_OWNED | GLOBAL_LOCK_PENDING), 0u);
    board().map_fault = nullptr;
}
INSTANTIATE_TEST_SUITE_P(Cases, AWriteTheFirmwareDidNotTakeFailsAndShowsWhatTheVariableHolds,
                         ::testing::ValuesIn(AWriteTheFirmwareDidNotTakeCases()), CaseName());

// "Set Power Save C-state" writes all sixteen options whatever each store
// does; when one of them was not taken the write as a whole failed.
struct PowerSaveCStateFailsWhenAnOptionWasNotStoredCase {
    const char* what;
    const NVRAM_BINDING* missing;  // null: none
    int32_t status;
    uint8_t aspm;  // "ASPM" (PchSetup 0x11C) afterwards, saving configuration
};
const PowerSaveCStateFailsWhenAnOptionWasNotStoredCase kPowerSaveCStateFailsWhenAnOptionWasNotStoredCases[] = {
    {"every variable there", nullptr, ITEM_STATUS_OK, 2},
    {"no CpuSetup", &CPU_SETUP_BINDING, ITEM_STATUS_FAILED, 2},
    {"no SaSetup", &SA_SETUP_BINDING, ITEM_STATUS_FAILED, 2},
};
class PowerSaveCStateFailsWhenAnOptionWasNotStored
    : public FirmwareWriteTest,
      public ::testing::WithParamInterface<PowerSaveCStateFailsWhenAnOptionWasNotStoredCase> {};

TEST_P(PowerSaveCStateFailsWhenAnOptionWasNotStored, Case) {
    const PowerSaveCStateFailsWhenAnOptionWasNotStoredCase& c = GetParam();
    Attach();
    if (c.missing) {
        ASSERT_TRUE(store().Delete(c.missing->name, SimGuid(*c.missing->guid)));
    }
    EXPECT_EQ(Write(0x0B060055, 1, 0).Status, c.status);
    EXPECT_EQ(Sets().size(), 16u) << "every option written";
    EXPECT_EQ(Byte(PCH_SETUP_BINDING, 0x11C), c.aspm);
    // An option whose variable is missing keeps showing what it read.
    EXPECT_EQ(Read(0x0B070061).value, c.missing == &CPU_SETUP_BINDING ? 0 : 1);
}
INSTANTIATE_TEST_SUITE_P(Cases, PowerSaveCStateFailsWhenAnOptionWasNotStored,
                         ::testing::ValuesIn(kPowerSaveCStateFailsWhenAnOptionWasNotStoredCases), CaseName());

// "Set Turbo Profile" (built internal, reached through its variable) stores
// two bytes of the overclocking settings; when the firmware took neither the
// write failed.
struct TurboProfileFailsWhenItsBytesWereNotStoredCase {
    const char* what;
    bool settings_present;
    int32_t status;
};
const TurboProfileFailsWhenItsBytesWereNotStoredCase kTurboProfileFailsWhenItsBytesWereNotStoredCases[] = {
    {"the settings variable there", true, ITEM_STATUS_OK},
    {"no settings variable", false, ITEM_STATUS_FAILED},
};
class TurboProfileFailsWhenItsBytesWereNotStored
    : public FirmwareWriteTest,
      public ::testing::WithParamInterface<TurboProfileFailsWhenItsBytesWereNotStoredCase> {};

TEST_P(TurboProfileFailsWhenItsBytesWereNotStored, Case) {
    const TurboProfileFailsWhenItsBytesWereNotStoredCase& c = GetParam();
    Attach();
    ASSERT_NE(PowerTurboProfile, nullptr);
    const sim::FirmwareGuid guid = SimGuid(*OCMR_SETTINGS_BINDING.guid);
    if (!c.settings_present) {
        ASSERT_TRUE(store().Delete(OCMR_SETTINGS_BINDING.name, guid));
    }
    ITEM_STATUS s = Record(2, ITEM_OP_STORE);
    PowerTurboProfile->SetItem(&s);
    EXPECT_EQ(s.Status, c.status);
    EXPECT_EQ(Sets().size(), 2u) << "both bytes written";
    EXPECT_EQ(Byte(OCMR_SETTINGS_BINDING, 0x2F), c.settings_present ? 2 : -1);
    EXPECT_EQ(Byte(OCMR_SETTINGS_BINDING, 0x30), c.settings_present ? 0 : -1);
}
INSTANTIATE_TEST_SUITE_P(Cases, TurboProfileFailsWhenItsBytesWereNotStored,
                         ::testing::ValuesIn(kTurboProfileFailsWhenItsBytesWereNotStoredCases), CaseName());

// ---- the cache holds what the variable holds -------------------------------------

// A value wider than its one-byte field reaches the firmware whole and the
// firmware keeps the low byte; the item then shows that byte, as it would
// after a reload (the items here have no range, so the value is taken).
struct WideValueCase {
    const char* what;
    uint32_t id;
    const NVRAM_BINDING* variable;
    uint32_t offset;
    int32_t value;
    uint8_t stored;
    int32_t status;  // of the read afterwards (Value 0: a stored 0 is the default)
};
const WideValueCase kAWideValueIsCachedAsTheByteTheFieldHoldsCases[] = {
    {"0B070060 value 0x100", 0x0B070060, &CPU_SETUP_BINDING, 0x0A, 0x100, 0x00, ITEM_STATUS_OK | ITEM_STATUS_DEFAULT},
    {"0B070061 value 0x1FF", 0x0B070061, &CPU_SETUP_BINDING, 0x15, 0x1FF, 0xFF, ITEM_STATUS_OK},
    {"0B070066 value -2", 0x0B070066, &PCH_SETUP_BINDING, 0x11C, -2, 0xFE, ITEM_STATUS_OK},
    {"0B070069 value 0x12345603", 0x0B070069, &SA_SETUP_BINDING, 0x37B, 0x12345603, 0x03, ITEM_STATUS_OK},
    {"0B070070 value 0xFF", 0x0B070070, &PCH_SETUP_BINDING, 0x53, 0xFF, 0xFF, ITEM_STATUS_OK},
};
class AWideValueIsCachedAsTheByteTheFieldHolds : public FirmwareWriteTest,
                                                 public ::testing::WithParamInterface<WideValueCase> {};

TEST_P(AWideValueIsCachedAsTheByteTheFieldHolds, Case) {
    const WideValueCase& c = GetParam();
    Attach();
    EXPECT_EQ(Write(c.id, c.value, ITEM_OP_STORE).Status, ITEM_STATUS_OK);
    ASSERT_FALSE(Sets().empty());
    EXPECT_EQ(Sets().back().data, uint32_t(c.value)) << "sent whole";
    EXPECT_EQ(Byte(*c.variable, c.offset), c.stored);
    size_t gets = Gets();
    ITEM_STATUS s = Read(c.id);
    EXPECT_EQ(s.value, c.stored);
    EXPECT_EQ(s.Status, c.status);
    EXPECT_EQ(Gets(), gets) << "from the cache";
}
INSTANTIATE_TEST_SUITE_P(Cases, AWideValueIsCachedAsTheByteTheFieldHolds,
                         ::testing::ValuesIn(kAWideValueIsCachedAsTheByteTheFieldHoldsCases), CaseName());

}  // namespace
