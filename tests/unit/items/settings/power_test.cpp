// Group 0x0B on the default firmware: the option items on their setup bytes,
// "Set Power Save C-state" with both configurations, "Set Turbo Profile" and
// "System Performance".
#include <string>
#include <vector>

#include "items/settings/power.h"
#include "support/case_table.h"
#include "support/settings_fixture.h"

namespace {

// The sixteen option items and their setup bytes, in the order in which
// "Set Power Save C-state" writes them, with what each configuration stores.
struct OptionCase {
    uint32_t id;
    const char* name;
    const NVRAM_BINDING* variable;
    uint32_t offset;
    // Kept as int32_t so that 0xFF compares as 255 with the values that Byte and Read return.
    int32_t saving, performance;
};
// The row order is part of the expectation, both for the registration chain and for the sequence
// of writes, so rows must not be sorted: "DMI ASPM" at 0xAE comes before "DMI Gen3 ASPM" at 0xAD.
// The ids can't be computed from the index either, as they jump from 0x0B070069 to 0x0B070070.
const OptionCase kOptions[] = {
    {0x0B070060, "Intel(R) SpeedStep(tm)", &CPU_SETUP_BINDING, 0x0A, 1, 1},
    {0x0B070061, "CPU C states", &CPU_SETUP_BINDING, 0x15, 1, 0xFF},
    {0x0B070062, "Package C State Limit", &CPU_SETUP_BINDING, 0x4C, 6, 0xFF},
    {0x0B070063, "PCI Express Native Power Management", &SETUP_BINDING, 0x50, 1, 1},
    {0x0B070064, "Native ASPM", &SETUP_BINDING, 0x51, 1, 0},
    {0x0B070065, "PCH DMI ASPM", &PCH_SETUP_BINDING, 0x518, 2, 0},
    {0x0B070066, "ASPM", &PCH_SETUP_BINDING, 0x11C, 2, 4},
    {0x0B070067, "DMI ASPM", &SA_SETUP_BINDING, 0xAE, 2, 0},
    {0x0B070068, "DMI Gen3 ASPM", &SA_SETUP_BINDING, 0xAD, 2, 0},
    {0x0B070069, "PEG - ASPM", &SA_SETUP_BINDING, 0x37B, 3, 0},
    {0x0B070070, "Hot Plug 1", &PCH_SETUP_BINDING, 0x53, 0, 0},
    {0x0B070071, "Hot Plug 2", &PCH_SETUP_BINDING, 0x54, 0, 0},
    {0x0B070072, "Hot Plug 3", &PCH_SETUP_BINDING, 0x55, 0, 0},
    {0x0B070073, "Hot Plug 4", &PCH_SETUP_BINDING, 0x56, 0, 0},
    {0x0B070074, "Hot Plug 5", &PCH_SETUP_BINDING, 0x57, 0, 0},
    {0x0B070075, "Hot Plug 6", &PCH_SETUP_BINDING, 0x58, 0, 0},
};
constexpr uint32_t kOptionCount = sizeof kOptions / sizeof kOptions[0];
// Stops the build when an option is added to the item code but not to this table, or the reverse.
static_assert(kOptionCount == POWER_OPTION_COUNT, "one case per option item");

constexpr uint32_t kPowerSave = 0x0B060055;
constexpr uint32_t kSystemPerformance = 0x0B060001;
constexpr uint32_t kTurboProfile = 0x0B060024;

class PowerTest : public SettingsTest {};

// Two items come ahead of the sixteen options and "Set Power Save C-state" follows them, at
// consecutive host positions.
TEST_F(PowerTest, TheChainInItsOrderWithTheTurboProfileInternal) {
    Attach();
    std::vector<uint32_t> expected = {0x0B0600A0, kSystemPerformance};
    for (const OptionCase& c : kOptions) expected.push_back(c.id);
    expected.push_back(kPowerSave);
    int32_t first = Registration(0x0B0600A0);
    // Asserted because a negative position cast to uint32_t would become a huge index in the loop.
    ASSERT_GE(first, 0);
    for (uint32_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(HostInfo(uint32_t(first) + k).Id, expected[k]);
    }
    // -1 means the host has no such item. The two traces below show that the object was built all
    // the same and was kept internal.
    EXPECT_EQ(Registration(kTurboProfile), -1);
    EXPECT_TRUE(Traced("C_TURBO_PROFILE::C_TURBO_PROFILE\r\n"));
    EXPECT_TRUE(Traced("register internal item 0B060024\r\n"));
    // The two turbo profile bytes are support objects: built, never traced.
    ASSERT_NE(PowerTurboProfileA, nullptr);
    ASSERT_NE(PowerTurboProfileB, nullptr);
    // Searched as a substring, so a line that contains this text anywhere fails the test.
    for (const std::string& l : lines()) EXPECT_EQ(l.find("0B24FF"), std::string::npos) << l;
}

// Option 0 is seeded with 0 and the others with 0x41 to 0x4F. The distinct bytes expose an item
// bound to another option's offset, and the single 0 covers the default flag.
TEST_F(PowerTest, OptionItemsReadAndStoreTheirSetupByte) {
    for (uint32_t k = 0; k < kOptionCount; ++k)
        PutByte(*kOptions[k].variable, kOptions[k].offset, uint8_t(k == 0 ? 0 : 0x40 + k));
    Attach();
    for (uint32_t k = 0; k < kOptionCount; ++k) {
        const OptionCase& c = kOptions[k];
        SCOPED_TRACE(c.name);
        ITEM_INFO info = Info(c.id);
        EXPECT_STREQ(info.Name, c.name);
        EXPECT_EQ(info.Flags, 0u);
        EXPECT_EQ(info.Count, 0);
        // Value is 0: a stored 0 reads as the default.
        ITEM_STATUS s = Read(c.id);
        EXPECT_EQ(s.value, k == 0 ? 0 : int32_t(0x40 + k));
        // The default flag is added to OK, not put in its place, so a caller has to test the bits
        // instead of comparing with ITEM_STATUS_OK.
        EXPECT_EQ(s.Status, k == 0 ? ITEM_STATUS_OK | ITEM_STATUS_DEFAULT : ITEM_STATUS_OK);
        // Only a store reaches the variable.
        EXPECT_EQ(Write(c.id, 0x33, ITEM_OP_APPLY).Status, ITEM_STATUS_OK);
        EXPECT_EQ(Byte(*c.variable, c.offset), k == 0 ? 0 : int32_t(0x40 + k));
        EXPECT_EQ(Write(c.id, 0x33, ITEM_OP_STORE).Status, ITEM_STATUS_OK);
        // 0x33 is not among the seeds, so finding it proves that this store reached the byte.
        EXPECT_EQ(Byte(*c.variable, c.offset), 0x33);
    }
}

struct PowerSaveColumnCase {
    const char* what;
    int32_t value;
    bool saving;
};
// 0x100 has a zero low byte: code that cut the value down to a byte before testing it would pick
// the performance column.
const PowerSaveColumnCase kSetPowerSaveStoresEitherColumnInOrderCases[] = {
    {"performance", 0, false}, {"power saving", 1, true}, {"any non-zero value", 0x100, true}};
class SetPowerSaveStoresEitherColumnInOrder : public PowerTest,
                                              public ::testing::WithParamInterface<PowerSaveColumnCase> {};

TEST_P(SetPowerSaveStoresEitherColumnInOrder, Case) {
    const PowerSaveColumnCase& c = GetParam();
    Attach();
    std::vector<std::vector<uint8_t>> before;
    const NVRAM_BINDING* variables[] = {&CPU_SETUP_BINDING, &SETUP_BINDING, &PCH_SETUP_BINDING, &SA_SETUP_BINDING};
    // The snapshot is taken after Attach, so changes made while attaching don't count as changes
    // made by the write.
    for (const NVRAM_BINDING* v : variables) before.push_back(Bytes(*v));
    size_t sets_before = Sets().size();

    // Operation 0 is enough here: all sixteen bytes are stored without the store bit in the
    // request, although an option item written directly with apply alone stores nothing.
    ITEM_STATUS s = Write(kPowerSave, c.value, 0);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    // The value is traced in decimal, so the third case expects "set =256".
    EXPECT_TRUE(Traced("C_POWER_SAVE_C_STATE set =" + std::to_string(c.value) + "\r\n"));

    // One one-byte set per option, in table order, with the column's byte.
    std::vector<sim::MailboxRequest> sets = Sets();
    // Asserted before the loop, which indexes the sets by option number.
    ASSERT_EQ(sets.size() - sets_before, kOptionCount);
    for (uint32_t k = 0; k < kOptionCount; ++k) {
        const OptionCase& o = kOptions[k];
        SCOPED_TRACE(o.name);
        const sim::MailboxRequest& r = sets[sets_before + k];
        int32_t want = c.saving ? o.saving : o.performance;
        EXPECT_EQ(r.name, std::u16string(o.variable->name));
        EXPECT_EQ(r.guid, SimGuid(*o.variable->guid));
        EXPECT_EQ(r.offset, o.offset);
        EXPECT_EQ(r.size, 1u);
        EXPECT_EQ(r.data, uint32_t(want));
        EXPECT_TRUE(r.served);
        EXPECT_EQ(Byte(*o.variable, o.offset), want);
    }
    // Nothing else in the four variables changed.
    for (size_t v = 0; v < 4; ++v) {
        std::vector<uint8_t> after = Bytes(*variables[v]);
        ASSERT_EQ(after.size(), before[v].size());
        // Puts the old bytes back at the option offsets of this variable, so that comparing the
        // whole variable reveals a change at any other offset.
        for (const OptionCase& o : kOptions)
            if (o.variable == variables[v]) after[o.offset] = before[v][o.offset];
        EXPECT_EQ(after, before[v]) << "variable " << v;
    }
    // The option items' caches hold the new values: no read reaches the firmware.
    size_t gets = Gets();
    for (const OptionCase& o : kOptions) {
        SCOPED_TRACE(o.name);
        EXPECT_EQ(Read(o.id).value, c.saving ? o.saving : o.performance);
    }
    EXPECT_EQ(Gets(), gets);
}
INSTANTIATE_TEST_SUITE_P(Cases, SetPowerSaveStoresEitherColumnInOrder,
                         ::testing::ValuesIn(kSetPowerSaveStoresEitherColumnInOrderCases), CaseName());

struct PowerSaveReadCase {
    const char* what;
    uint8_t c_states, limit;
    int32_t value;
};
// The value is 1 for the pair 1 and 6 alone, which are the power saving bytes of those two
// options. A match on one side is not enough: 1 with limit 7 and 0 with limit 6 both read 0. The
// other fourteen options have no part in the answer.
const PowerSaveReadCase kSetPowerSaveReadsOneOnlyForCStatesOneWithLimitSixCases[] = {
    {"1/6", 1, 6, 1}, {"1/0xFF", 1, 0xFF, 0}, {"0xFF/6", 0xFF, 6, 0},
    {"0/6", 0, 6, 0}, {"1/7", 1, 7, 0},       {"0xFF/0xFF", 0xFF, 0xFF, 0},
};
class SetPowerSaveReadsOneOnlyForCStatesOneWithLimitSix : public PowerTest,
                                                          public ::testing::WithParamInterface<PowerSaveReadCase> {};

TEST_P(SetPowerSaveReadsOneOnlyForCStatesOneWithLimitSix, Case) {
    const PowerSaveReadCase& c = GetParam();
    PutByte(CPU_SETUP_BINDING, 0x15, c.c_states);
    PutByte(CPU_SETUP_BINDING, 0x4C, c.limit);
    Attach();
    size_t requests = mailbox().requests.size();
    ITEM_STATUS s = Read(kPowerSave);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, c.value);
    // "CPU C states" first, then "Package C State Limit", each read once.
    std::vector<uint32_t> offsets;
    for (size_t k = requests; k < mailbox().requests.size(); ++k) offsets.push_back(mailbox().requests[k].offset);
    // The limit is fetched even when the C state byte has already ruled out a 1, as with 0xFF/6.
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0x15, 0x4C}));
    char line[64];
    // The trace carries the limit byte, not the result: for 1/7 it says 0x7 while the item's value
    // is 0.
    std::snprintf(line, sizeof line, "C_POWER_SAVE_C_STATE get =0x%X\r\n", c.limit);
    EXPECT_TRUE(Traced(line));
}
INSTANTIATE_TEST_SUITE_P(Cases, SetPowerSaveReadsOneOnlyForCStatesOneWithLimitSix,
                         ::testing::ValuesIn(kSetPowerSaveReadsOneOnlyForCStatesOneWithLimitSixCases), CaseName());

TEST_F(PowerTest, SetPowerSaveReadFollowsItsOwnWrites) {
    Attach();
    EXPECT_EQ(Read(kPowerSave).value, 0);  // shipped: C states on auto
    // This stores 1 and 6 in the two bytes that the read looks at; the later write of 0 stores
    // 0xFF in both, which reads as 0 again.
    Write(kPowerSave, 1, 0);
    EXPECT_EQ(Read(kPowerSave).value, 1);
    Write(kPowerSave, 0, 0);
    EXPECT_EQ(Read(kPowerSave).value, 0);
}

struct TurboProfileStoreCase {
    const char* what;
    int32_t value;
    uint32_t operation;
    int32_t byte_a, byte_b;  // -1: not written
    // SetItem also changes the caller's record: in the storing cases its value ends up equal to
    // byte B, while an apply alone leaves it as passed.
    int32_t value_after;
};
// 0x12 keeps its low four bits, so byte A becomes 2 and byte B 0. 0x10 leaves 0 in those bits, so
// byte A becomes 0 and byte B 1.
const TurboProfileStoreCase kTurboProfileStoresBothProfileBytesCases[] = {
    {"0x12 stored", 0x12, ITEM_OP_STORE, 2, 0, 0},  // only the low four bits are the profile
    {"0x10 stored", 0x10, ITEM_OP_STORE, 0, 1, 1},
    {"1 stored and applied", 1, ITEM_OP_STORE | ITEM_OP_APPLY, 1, 0, 0},
    {"2 applied", 2, ITEM_OP_APPLY, -1, -1, 2},
};
class TurboProfileStoresBothProfileBytes : public PowerTest,
                                           public ::testing::WithParamInterface<TurboProfileStoreCase> {};

TEST_P(TurboProfileStoresBothProfileBytes, Case) {
    const TurboProfileStoreCase& c = GetParam();
    // The two seeds are bytes that no case stores, so finding them afterwards means the byte was
    // not written.
    PutByte(OCMR_SETTINGS_BINDING, 0x2F, 0xA5);
    PutByte(OCMR_SETTINGS_BINDING, 0x30, 0x5A);
    Attach();
    ASSERT_NE(PowerTurboProfile, nullptr);
    size_t line = lines().size(), sets = Sets().size();
    ITEM_STATUS s = Record(c.value, c.operation);
    // The item is internal and not listed with the host, so the test calls it through its pointer.
    PowerTurboProfile->SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, c.value_after);
    EXPECT_EQ(Byte(OCMR_SETTINGS_BINDING, 0x2F), c.byte_a < 0 ? 0xA5 : c.byte_a);
    EXPECT_EQ(Byte(OCMR_SETTINGS_BINDING, 0x30), c.byte_b < 0 ? 0x5A : c.byte_b);
    // Byte A is stored before byte B, one byte each.
    std::vector<uint32_t> stores;
    for (size_t k = sets; k < Sets().size(); ++k) {
        const sim::MailboxRequest r = Sets()[k];
        EXPECT_EQ(r.name, std::u16string(OCMR_SETTINGS_BINDING.name));
        EXPECT_EQ(r.size, 1u);
        // Packs offset and byte into one number so that a single comparison checks order and
        // content: storing 0x12 gives 0x2F02, then 0x3000.
        stores.push_back(r.offset << 8 | r.data);
    }
    if (c.byte_a < 0) {
        EXPECT_TRUE(stores.empty());
    } else {
        EXPECT_EQ(stores, (std::vector<uint32_t>{0x2F00u | uint32_t(c.byte_a), 0x3000u | uint32_t(c.byte_b)}));
    }
    // Takes just the lines added by SetItem. Both are expected in every case, so the "Done" line
    // also appears when apply alone stored nothing.
    const std::vector<std::string> traces(lines().begin() + long(line), lines().end());
    EXPECT_EQ(traces,
              (std::vector<std::string>{"C_TURBO_PROFILE::SetItem\r\n", "apply TURBO_PROFILE_SETTINGS Done\r\n"}));
}
INSTANTIATE_TEST_SUITE_P(Cases, TurboProfileStoresBothProfileBytes,
                         ::testing::ValuesIn(kTurboProfileStoresBothProfileBytesCases), CaseName());

// The stored profile is 2, yet the read gives 1 and sends no get: the value does not come from the
// byte.
TEST_F(PowerTest, TurboProfileReadsOne) {
    PutByte(OCMR_SETTINGS_BINDING, 0x2F, 2);
    Attach();
    size_t gets = Gets();
    ITEM_STATUS s = Record();
    PowerTurboProfile->GetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 1);
    EXPECT_EQ(lines().back(), "C_TURBO_PROFILE::GetItem\r\n");
    EXPECT_EQ(Gets(), gets);
}

TEST_F(PowerTest, SystemPerformanceHoldsTheLowByte) {
    Attach();
    // Counted after Attach; the item keeps its value in memory, so neither the mailbox nor the
    // board log may grow through the reads and writes below.
    size_t requests = mailbox().requests.size(), log = board().log.size();
    ITEM_INFO info = Info(kSystemPerformance);
    EXPECT_STREQ(info.Name, "System Performance");
    EXPECT_EQ(info.Flags, 0x08000000u);
    struct Case {
        int32_t write, read;
    };
    EXPECT_EQ(Read(kSystemPerformance).value, 0);
    // The low byte is kept as unsigned: 0x1234 reads back as 0x34, and -1 as 0xFF, which is 255
    // and not -1. Operation 0 is enough to set it.
    for (Case c : {Case{0x1234, 0x34}, Case{-1, 0xFF}, Case{7, 7}}) {
        SCOPED_TRACE(c.write);
        EXPECT_EQ(Write(kSystemPerformance, c.write, 0).Status, ITEM_STATUS_OK);
        ITEM_STATUS s = Read(kSystemPerformance);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, c.read);
    }
    EXPECT_EQ(mailbox().requests.size(), requests);
    EXPECT_EQ(board().log.size(), log);
}

}  // namespace
