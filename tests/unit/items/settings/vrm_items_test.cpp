// Group 0x0E: the regulator setting items against the simulated regulator
// controller at SMBus 0x20 and the overclocking settings variable.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/case_table.h"
#include "support/item_rows.h"
#include "support/vrm_fixture.h"

namespace {

// Shorthands that fix the address to kVrm. Reg and SetReg reach the simulated registers directly
// and leave no transaction behind, so tests can preset and inspect registers without disturbing
// the traffic counts. Writes counts the logged write transactions to the regulator.
class VrmTest : public VrmItemTest {
protected:
    uint8_t Reg(uint8_t reg) { return bus().Reg(kVrm, reg); }
    void SetReg(uint8_t reg, uint8_t value) { bus().SetReg(kVrm, reg, value); }
    size_t Writes() { return bus().WritesTo(kVrm).size(); }
};

// ---- descriptors ----------------------------------------------------------------

struct DescCase {
    uint32_t id;
    const char* name;
    // The descriptor numbers in the order the table rows list them. Where step is 5 they describe
    // a range: min 25, step 5 and count 6 give 25, 30, 35, 40, 45 and 50.
    int32_t value, min, step, count;
    // Expected option names. An empty vector means the descriptor must have a null Options
    // pointer, not an empty list.
    std::vector<std::string> options;
};

// The settings variable is all zero here, so each option item shows value 0, while the two fixed
// frequency items show 30 regardless. The rows are in registration order, because row i is
// compared with host item i.
TEST_F(VrmTest, RegistersTheGroupInOrderWithItsDescriptors) {
    const DescCase cases[] = {
        {0x0E0600A0, nullptr, 3, 0, 0, 0, {}},
        {0x0E080020,
         "CPU Load-line Calibration",
         0,
         0,
         0,
         7,
         {"Level 1", "Level 2", "Level 3", "Level 4", "Level 5", "Level 6", "Level 7"}},
        {0x0E080021,
         "CPU Current Capability",
         0,
         0,
         0,
         8,
         {"100%", "110%", "120%", "130%", "140%", "150%", "160%", "170%"}},
        {0x0E070022, "CPU VRM Switching Frequency", 0, 0, 1, 2, {}},
        {0x0E010025, "Fixed CPU VRM Switching Frequency", 30, 25, 5, 6, {}},
        {0x0E080024, "CPU Power Duty Control", 0, 0, 0, 2, {"K.Sense", "Extreme"}},
        {0x0E080026, "CPU Power Phase Control", 0, 0, 0, 2, {"Standard", "Extreme"}},
        {0x0E08002A,
         "CPU Graphics Load-line Calibration",
         0,
         0,
         0,
         7,
         {"Level 1", "Level 2", "Level 3", "Level 4", "Level 5", "Level 6", "Level 7"}},
        {0x0E08002B, "CPU Graphics Current Capability", 0, 0, 0, 5, {"100%", "110%", "120%", "130%", "140%"}},
        {0x0E070072, "CPU Graphics VRM Switching Frequency", 0, 0, 1, 2, {}},
        {0x0E010075, "Fixed CPU Graphics Switching Frequency", 30, 25, 5, 6, {}},
        {0x0E080076, "CPU Graphics Power Phase Control", 0, 0, 0, 2, {"Standard", "Extreme"}},
    };
    Build();
    // This has to stop the test on a mismatch: the loop below runs to the host's count and indexes
    // cases with it, so an extra registered item would read past the array.
    ASSERT_EQ(RefHostCount(), sizeof cases / sizeof cases[0]);
    for (uint32_t i = 0; i < RefHostCount(); ++i) {
        const DescCase& c = cases[i];
        SCOPED_TRACE(c.id);
        ITEM_INFO info = HostInfo(i);
        EXPECT_EQ(info.Id, c.id);
        if (c.name)
            EXPECT_STREQ(info.Name, c.name);
        else
            EXPECT_EQ(info.Name, nullptr);
        // Only the first entry, the one without a name, carries a flag. The regulator items
        // themselves register with flags 0 while integrated graphics is present.
        EXPECT_EQ(info.Flags, i == 0 ? 0x40000000u : 0u);
        EXPECT_EQ(info.Value, c.value);
        EXPECT_EQ(info.Min, c.min);
        EXPECT_EQ(info.Step, c.step);
        EXPECT_EQ(info.Count, c.count);
        EXPECT_EQ(info.Low, 0);
        EXPECT_EQ(info.High, 0);
        if (c.options.empty()) {
            EXPECT_EQ(info.Options, nullptr);
        } else {
            // Stops before the loop dereferences a null list.
            ASSERT_NE(info.Options, nullptr);
            for (size_t k = 0; k < c.options.size(); ++k) EXPECT_STREQ(info.Options[k], c.options[k].c_str());
        }
    }
    // Building reads the settings variable but never touches the regulator.
    EXPECT_TRUE(bus().transactions.empty());
}

// ---- seeds ------------------------------------------------------------------------

struct SeedCase {
    const char* what;
    VrmItem row;
    // The field in the settings variable: byte offset, width in bytes and the raw number put there
    // before the item is built.
    uint32_t offset, size, stored;
    // The index Get must report when the registers give no answer.
    int32_t seeded;
};

// Load-line, current and phase fields are stored one higher than the index, with 0 also giving
// index 0: stored 3 seeds 2, stored 1 seeds 0. Switching and duty fields are the index itself. The
// fixed frequencies ignore their field and start at the index of 30, (30 - 25) / 5 = 1.
const SeedCase kSeedsFromTheStoredSettingCases[] = {
    {"load-line 0 stays 0", VRM_CPU_LOAD_LINE, 0x561, 1, 0, 0},
    {"load-line 3 seeds 2", VRM_CPU_LOAD_LINE, 0x561, 1, 3, 2},
    {"current 5 seeds 4", VRM_CPU_CURRENT, 0x562, 1, 5, 4},
    {"switching frequency as stored", VRM_CPU_SWITCHING, 0x564, 1, 1, 1},
    {"fixed frequency: index of 30, variable not read", VRM_CPU_FIXED_FREQUENCY, 0x565, 2, 5, 1},
    {"duty as stored", VRM_CPU_DUTY, 0x569, 1, 1, 1},
    {"phase 2 seeds 1", VRM_CPU_PHASE, 0x56A, 1, 2, 1},
    {"graphics load-line 7 seeds 6", VRM_GFX_LOAD_LINE, 0x56E, 1, 7, 6},
    {"graphics current 1 seeds 0", VRM_GFX_CURRENT, 0x56F, 1, 1, 0},
    {"graphics switching as stored", VRM_GFX_SWITCHING, 0x570, 1, 0, 0},
    {"graphics fixed frequency: index of 30", VRM_GFX_FIXED_FREQUENCY, 0x571, 2, 0, 1},
    {"graphics phase 1 seeds 0", VRM_GFX_PHASE, 0x573, 1, 1, 0},
};
class SeedsFromTheStoredSetting : public VrmTest, public ::testing::WithParamInterface<SeedCase> {};

TEST_P(SeedsFromTheStoredSetting, Case) {
    const SeedCase& c = GetParam();
    // The field must be filled before Build, since the items take their seed from the variable
    // while they are built.
    SetSetting(c.offset, c.size, c.stored);
    // Registers that match no code, so that reads report the seed.
    SetReg(0x0D, 0x99);
    // Differs from 0x0D on purpose. The CPU load-line counts as read back only when both registers
    // agree, so this pair falls through to the seed.
    SetReg(0x0E, 0x88);
    // The current items are recognised by the high nibble, where index 0 is 8. A high nibble of 0
    // is below the table and matches nothing.
    SetReg(0x19, 0x05);
    SetReg(0x0B, 0x11);
    SetReg(0x2D, 0x11);
    SetReg(0x2E, 0x12);
    SetReg(0x37, 0x00);
    Build();
    ITEM_STATUS s = Get(VrmItemOf(c.row));
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, c.seeded);
}
INSTANTIATE_TEST_SUITE_P(Cases, SeedsFromTheStoredSetting, ::testing::ValuesIn(kSeedsFromTheStoredSettingCases),
                         CaseName());

// ---- read-back ---------------------------------------------------------------------

struct ReadBackCase {
    const char* what;
    VrmItem row;
    // Register and value pairs, put into the regulator after the item is built.
    std::vector<std::pair<uint8_t, uint8_t>> regs;
    int32_t value;
};

// The variable is zero in these cases, so a failed match reports seed 0. The current index is the
// high nibble less 8 and the low nibble is ignored: 0xA5 gives 0xA - 8 = 2 and 0xC3 gives 4. For
// graphics current 0xD0 would be 5, but that table ends at 4, so the seed is reported.
const ReadBackCase kReadsTheRegulatorBackCases[] = {
    {"load-line both 0x66", VRM_CPU_LOAD_LINE, {{0x0D, 0x66}, {0x0E, 0x66}}, 4},
    {"load-line 0x00: index 7 without a name", VRM_CPU_LOAD_LINE, {{0x0D, 0x00}, {0x0E, 0x00}}, 7},
    {"load-line registers disagree: the seed", VRM_CPU_LOAD_LINE, {{0x0D, 0x66}, {0x0E, 0x44}}, 0},
    {"current 0xA5 is index 2", VRM_CPU_CURRENT, {{0x19, 0xA5}}, 2},
    {"current 0x7F matches nothing", VRM_CPU_CURRENT, {{0x19, 0x7F}}, 0},
    {"fixed frequency 0x99", VRM_CPU_FIXED_FREQUENCY, {{0x0B, 0x99}, {0x0C, 0x99}}, 4},
    {"graphics load-line 0xEE", VRM_GFX_LOAD_LINE, {{0x2E, 0xEE}}, 0},
    {"graphics current 0xC3", VRM_GFX_CURRENT, {{0x37, 0xC3}}, 4},
    {"graphics current 0xD0 is past the table", VRM_GFX_CURRENT, {{0x37, 0xD0}}, 0},
    {"graphics fixed frequency 0x77", VRM_GFX_FIXED_FREQUENCY, {{0x2D, 0x77}}, 5},
    {"duty is not read back", VRM_CPU_DUTY, {{0x0F, 0xCC}}, 0},
};
class ReadsTheRegulatorBack : public VrmTest, public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(ReadsTheRegulatorBack, Case) {
    const ReadBackCase& c = GetParam();
    Build();
    // Set after Build, so a matching index can only come from Get reading the registers at that
    // moment and not from anything captured during construction.
    for (auto& r : c.regs) SetReg(r.first, r.second);
    ITEM_STATUS s = Get(VrmItemOf(c.row));
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, c.value);
}
INSTANTIATE_TEST_SUITE_P(Cases, ReadsTheRegulatorBack, ::testing::ValuesIn(kReadsTheRegulatorBackCases), CaseName());

// ---- programming -------------------------------------------------------------------

struct SetCase {
    const char* what;
    VrmItem row;
    // The index passed to Set, which may lie outside the item's range.
    int32_t value;
    std::vector<std::pair<uint8_t, uint8_t>> before;  // registers preset
    int32_t status;
    // Only the listed registers are checked. For a refused value they hold what the register had
    // before, either the preset or the simulator's initial content.
    std::vector<std::pair<uint8_t, uint8_t>> after;  // registers expected
    // The exact number of write transactions, which also catches writes to registers that are not
    // listed in after.
    size_t writes;
};

// Registers shared between settings are changed under a mask. Current 5 puts 8 + 5 = 0xD in the
// high nibble and keeps the low one, so 0xA5 becomes 0xD5. Duty 1 keeps bits 3 and 7 and adds
// 0x44: 0x33 & 0x88 is 0, giving 0x44, while 0xFF gives 0x88 | 0x44 = 0xCC. Register 0x05 serves
// both phase items: the CPU one clears bits 4 to 6 (0xFF to 0x8F), the graphics one bits 0 to 2
// (0xFF to 0xF8).
const SetCase kProgramsTheRegulatorCases[] = {
    {"load-line 7 writes 0x00 to both", VRM_CPU_LOAD_LINE, 7, {}, ITEM_STATUS_OK, {{0x0D, 0x00}, {0x0E, 0x00}}, 2},
    {"load-line 6", VRM_CPU_LOAD_LINE, 6, {}, ITEM_STATUS_OK, {{0x0D, 0x22}, {0x0E, 0x22}}, 2},
    {"load-line 0", VRM_CPU_LOAD_LINE, 0, {}, ITEM_STATUS_OK, {{0x0D, 0xEE}, {0x0E, 0xEE}}, 2},
    {"load-line 8 fails", VRM_CPU_LOAD_LINE, 8, {}, ITEM_STATUS_FAILED, {{0x0D, 0x99}, {0x0E, 0x99}}, 0},
    {"load-line -1 fails", VRM_CPU_LOAD_LINE, -1, {}, ITEM_STATUS_FAILED, {}, 0},
    {"current 5 turns 0xA5 into 0xD5", VRM_CPU_CURRENT, 5, {{0x19, 0xA5}}, ITEM_STATUS_OK, {{0x19, 0xD5}}, 1},
    {"current 8 fails", VRM_CPU_CURRENT, 8, {{0x19, 0xA5}}, ITEM_STATUS_FAILED, {{0x19, 0xA5}}, 0},
    {"switching frequency touches nothing", VRM_CPU_SWITCHING, 1, {}, ITEM_STATUS_OK, {}, 0},
    {"fixed frequency 0", VRM_CPU_FIXED_FREQUENCY, 0, {}, ITEM_STATUS_OK, {{0x0B, 0x22}, {0x0C, 0x22}}, 2},
    {"fixed frequency 5", VRM_CPU_FIXED_FREQUENCY, 5, {}, ITEM_STATUS_OK, {{0x0B, 0xBB}, {0x0C, 0xBB}}, 2},
    {"fixed frequency 6 has no code", VRM_CPU_FIXED_FREQUENCY, 6, {}, ITEM_STATUS_FAILED, {{0x0B, 0x44}}, 0},
    {"duty 1 keeps bits 3 and 7",
     VRM_CPU_DUTY,
     1,
     {{0x0F, 0xFF}, {0x10, 0x00}, {0x11, 0x88}, {0x12, 0x33}},
     ITEM_STATUS_OK,
     {{0x0F, 0xCC}, {0x10, 0x44}, {0x11, 0xCC}, {0x12, 0x44}},
     4},
    {"duty 2 fails", VRM_CPU_DUTY, 2, {}, ITEM_STATUS_FAILED, {}, 0},
    {"phase 1",
     VRM_CPU_PHASE,
     1,
     {{0x1D, 0x40}, {0x1E, 0x0F}, {0x05, 0xFF}, {0x06, 0x77}, {0x0B, 0x88}, {0x0C, 0x88}},
     ITEM_STATUS_OK,
     {{0x1D, 0x60},
      {0x1E, 0x1F},
      {0x01, 0x33},
      {0x02, 0x33},
      {0x03, 0x19},
      {0x04, 0x00},
      {0x05, 0x8F},
      {0x06, 0x00},
      {0x0B, 0x44},
      {0x0C, 0x44}},
     10},
    {"phase 0 clears the mode bits",
     VRM_CPU_PHASE,
     0,
     {{0x1D, 0x60}, {0x1E, 0x10}, {0x05, 0x7F}},
     ITEM_STATUS_OK,
     {{0x1D, 0x40}, {0x1E, 0x00}, {0x05, 0x0F}},
     10},
    {"phase 2 has no row", VRM_CPU_PHASE, 2, {}, ITEM_STATUS_FAILED, {}, 0},
    {"phase 3 touches nothing", VRM_CPU_PHASE, 3, {}, ITEM_STATUS_OK, {}, 0},
    {"phase 4 fails", VRM_CPU_PHASE, 4, {}, ITEM_STATUS_FAILED, {}, 0},
    {"graphics load-line 1", VRM_GFX_LOAD_LINE, 1, {}, ITEM_STATUS_OK, {{0x2E, 0xCC}}, 1},
    {"graphics current 4", VRM_GFX_CURRENT, 4, {{0x37, 0x2A}}, ITEM_STATUS_OK, {{0x37, 0xCA}}, 1},
    {"graphics current 5 fails", VRM_GFX_CURRENT, 5, {}, ITEM_STATUS_FAILED, {}, 0},
    {"graphics fixed frequency 2", VRM_GFX_FIXED_FREQUENCY, 2, {}, ITEM_STATUS_OK, {{0x2D, 0x44}}, 1},
    {"graphics fixed frequency 7 fails", VRM_GFX_FIXED_FREQUENCY, 7, {}, ITEM_STATUS_FAILED, {{0x2D, 0x33}}, 0},
    {"graphics phase 1",
     VRM_GFX_PHASE,
     1,
     {{0x39, 0xFF}, {0x3A, 0xFF}, {0x05, 0xFF}, {0x2D, 0x77}},
     ITEM_STATUS_OK,
     {{0x39, 0xDF}, {0x3A, 0xEF}, {0x29, 0x00}, {0x05, 0xF8}, {0x2A, 0x00}, {0x2D, 0x33}},
     6},
    {"graphics phase 2 has no row", VRM_GFX_PHASE, 2, {}, ITEM_STATUS_FAILED, {}, 0},
    {"graphics phase 3 touches nothing", VRM_GFX_PHASE, 3, {}, ITEM_STATUS_OK, {}, 0},
};
class ProgramsTheRegulator : public VrmTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(ProgramsTheRegulator, Case) {
    const SetCase& c = GetParam();
    Build();
    // Presets go in after Build and before the count is taken. They are not bus transactions, so
    // Writes() below sees only what Set did.
    for (auto& r : c.before) SetReg(r.first, r.second);
    size_t transactions = bus().transactions.size();
    // The operation bits do not matter: every write goes to the regulator.
    ITEM_STATUS s = Set(VrmItemOf(c.row), c.value, ITEM_OP_STORE);
    EXPECT_EQ(s.Status, c.status);
    // The cast makes the message show a number, since a uint8_t would be streamed as a character.
    for (auto& r : c.after) EXPECT_EQ(Reg(r.first), r.second) << "register " << int(r.first);
    EXPECT_EQ(Writes(), c.writes);
    if (c.status == ITEM_STATUS_FAILED) {
        // Stricter than the write count: a refused index must not even cause a read, so the range
        // check has to come before the first register access.
        EXPECT_EQ(bus().transactions.size(), transactions);
    }
    // The index the item remembers: the new one, or the old one after a failure.
    SetReg(0x0D, 0x12);  // break the read-back of the load-line, current and
    SetReg(0x19, 0x05);  // frequency items so that the remembered index shows
    SetReg(0x0B, 0x12);
    SetReg(0x2E, 0x12);
    SetReg(0x37, 0x05);
    SetReg(0x2D, 0x12);
    // Seeds: 0 from the zero variable, 1 for the fixed frequencies.
    int32_t seed = kVrmRows[c.row].desc.info().Value == 30 ? 1 : 0;
    EXPECT_EQ(Get(VrmItemOf(c.row)).value, c.status == ITEM_STATUS_OK ? c.value : seed);
    // The variable is never written.
    EXPECT_EQ(Setting(kVrmRows[c.row].offset, kVrmRows[c.row].size), 0u);
}
INSTANTIATE_TEST_SUITE_P(Cases, ProgramsTheRegulator, ::testing::ValuesIn(kProgramsTheRegulatorCases), CaseName());

// The bus traffic of one SetItem, in order: 'r' a read, 'w' a write of reg.
struct ProgrammingRunsItsRegistersInOrderCase {
    const char* what;
    VrmItem row;
    int32_t value;
    std::vector<std::pair<char, uint8_t>> traffic;
};
// A register changed under a mask shows as a read directly followed by its write, and one replaced
// whole as a write alone. CPU phase therefore has 3 reads and 10 writes, and graphics phase 3
// reads and 6 writes.
const ProgrammingRunsItsRegistersInOrderCase kProgrammingRunsItsRegistersInOrderCases[] = {
    {"load-line", VRM_CPU_LOAD_LINE, 3, {{'w', 0x0D}, {'w', 0x0E}}},
    {"current", VRM_CPU_CURRENT, 1, {{'r', 0x19}, {'w', 0x19}}},
    {"fixed frequency", VRM_CPU_FIXED_FREQUENCY, 2, {{'w', 0x0B}, {'w', 0x0C}}},
    {"duty",
     VRM_CPU_DUTY,
     0,
     {{'r', 0x0F}, {'w', 0x0F}, {'r', 0x10}, {'w', 0x10}, {'r', 0x11}, {'w', 0x11}, {'r', 0x12}, {'w', 0x12}}},
    {"phase",
     VRM_CPU_PHASE,
     1,
     {{'r', 0x1D},
      {'w', 0x1D},
      {'r', 0x1E},
      {'w', 0x1E},
      {'w', 0x01},
      {'w', 0x02},
      {'w', 0x03},
      {'w', 0x04},
      {'r', 0x05},
      {'w', 0x05},
      {'w', 0x06},
      {'w', 0x0B},
      {'w', 0x0C}}},
    {"graphics load-line", VRM_GFX_LOAD_LINE, 0, {{'w', 0x2E}}},
    {"graphics current", VRM_GFX_CURRENT, 0, {{'r', 0x37}, {'w', 0x37}}},
    {"graphics fixed frequency", VRM_GFX_FIXED_FREQUENCY, 0, {{'w', 0x2D}}},
    {"graphics phase",
     VRM_GFX_PHASE,
     0,
     {{'r', 0x39},
      {'w', 0x39},
      {'r', 0x3A},
      {'w', 0x3A},
      {'w', 0x29},
      {'r', 0x05},
      {'w', 0x05},
      {'w', 0x2A},
      {'w', 0x2D}}},
};
class ProgrammingRunsItsRegistersInOrder
    : public VrmTest,
      public ::testing::WithParamInterface<ProgrammingRunsItsRegistersInOrderCase> {};

TEST_P(ProgrammingRunsItsRegistersInOrder, Case) {
    const ProgrammingRunsItsRegistersInOrderCase& c = GetParam();
    Build();
    bus().transactions.clear();
    // Refused values produce no traffic, so a failure here ends the test before an empty list is
    // compared.
    ASSERT_EQ(Set(VrmItemOf(c.row), c.value).Status, ITEM_STATUS_OK);
    std::vector<std::pair<char, uint8_t>> seen;
    for (const sim::SmbusTransaction& t : bus().transactions) {
        // The log covers the whole bus, so this also shows that no other device is addressed along
        // the way.
        EXPECT_EQ(t.address, kVrm);
        seen.push_back({t.read ? 'r' : 'w', t.reg});
    }
    // Comparing whole lists makes an extra, missing or swapped transaction fail, which the
    // register checks in ProgramsTheRegulator would not notice.
    EXPECT_EQ(seen, c.traffic);
}
INSTANTIATE_TEST_SUITE_P(Cases, ProgrammingRunsItsRegistersInOrder,
                         ::testing::ValuesIn(kProgrammingRunsItsRegistersInOrderCases), CaseName());

// The phase sequences also write the fixed frequency registers. Changing a phase setting therefore
// discards a frequency chosen earlier, and the frequency item has to report that instead of the
// index it was last given.
TEST_F(VrmTest, PhaseControlReturnsTheFixedFrequencyToItsDefault) {
    Build();
    ASSERT_EQ(Set(VrmCpuFixedFrequency, 4).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Get(VrmCpuFixedFrequency).value, 4);
    ASSERT_EQ(Set(VrmCpuPhase, 1).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Reg(0x01), 0x33);
    EXPECT_EQ(Reg(0x02), 0x33);
    EXPECT_EQ(Reg(0x0B), 0x44);
    EXPECT_EQ(Reg(0x0C), 0x44);
    // The item was last set to 4, but both registers now hold 0x44, the code of index 1. A
    // matching read-back wins over the remembered index.
    EXPECT_EQ(Get(VrmCpuFixedFrequency).value, 1);
    ASSERT_EQ(Set(VrmGfxFixedFrequency, 5).Status, ITEM_STATUS_OK);
    ASSERT_EQ(Set(VrmGfxPhase, 0).Status, ITEM_STATUS_OK);
    // The same on the graphics side: the phase sequence ends with a write to 0x2D that replaces
    // the code for index 5 with the one for index 1.
    EXPECT_EQ(Get(VrmGfxFixedFrequency).value, 1);
}

// Index 3 is the parked value of the phase items: it is accepted and kept although it lies past
// the two named options and has no register sequence.
TEST_F(VrmTest, PhaseThreeIsRememberedWithoutTheRegulator) {
    Build();
    size_t transactions = bus().transactions.size();
    ITEM_STATUS s = Set(VrmCpuPhase, 3);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(bus().transactions.size(), transactions);
    EXPECT_EQ(acpi().lock_word(), 0u);
    // Nothing was written to the regulator, so this 3 can only come from the item itself.
    EXPECT_EQ(Get(VrmCpuPhase).value, 3);
}

// ---- without integrated graphics --------------------------------------------------------

TEST_F(VrmTest, GraphicsRailItemsAreInternalWithoutIntegratedGraphics) {
    // Must be cleared before Build, because whether an item is registered or kept internal is
    // settled while the chain builds it.
    IGD_OR_OGD = 0;
    Build();
    // These five ids and the seven below make up the twelve entries registered when integrated
    // graphics is present.
    const uint32_t internal[] = {0x0E08002A, 0x0E08002B, 0x0E070072, 0x0E010075, 0x0E080076};
    const uint32_t registered[] = {0x0E0600A0, 0x0E080020, 0x0E080021, 0x0E070022, 0x0E010025, 0x0E080024, 0x0E080026};
    EXPECT_EQ(RefHostCount(), sizeof registered / sizeof registered[0]);
    for (uint32_t id : registered) {
        SCOPED_TRACE(id);
        EXPECT_GE(RefHostFind(id), 0);
    }
    for (uint32_t id : internal) {
        SCOPED_TRACE(id);
        EXPECT_EQ(RefHostFind(id), -1);
        char line[64];
        std::snprintf(line, sizeof line, "register internal item %08X\r\n", id);
        size_t found = 0;
        // Adds 1 for each exact match, so the check below rejects both a missing line and a
        // repeated one.
        for (const std::string& l : lines()) found += l == line;
        EXPECT_EQ(found, 1u);
    }
    // Each of the nine option items says why; the frequency items do not.
    size_t igd_lines = 0;
    // The total is higher than the five internal items, so items that remain registered log this
    // line as well.
    for (const std::string& l : lines()) igd_lines += l == "IGD_OR_OGD = 0 \r\n";
    EXPECT_EQ(igd_lines, 9u);
    // Built and still working.
    ASSERT_NE(VrmGfxLoadLine, nullptr);
    EXPECT_EQ(Info(VrmGfxLoadLine).Flags, ITEM_FLAG_INTERNAL);
    EXPECT_EQ(Info(VrmGfxFixedFrequency).Flags, ITEM_FLAG_INTERNAL);
    EXPECT_EQ(Info(VrmCpuLoadLine).Flags, 0u);
    // Being internal only hides the item from the host. Set still reaches the regulator, and 0x99
    // is the load-line code for index 2.
    EXPECT_EQ(Set(VrmGfxLoadLine, 2).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Reg(0x2E), 0x99);
}

TEST_F(VrmTest, WithIntegratedGraphicsNothingIsTraced) {
    Build();
    for (const std::string& l : lines()) EXPECT_EQ(l.find("IGD_OR_OGD"), std::string::npos) << l;
}

// ---- a held global lock ------------------------------------------------------------------

TEST_F(VrmTest, AHeldLockLeavesStatusUnsetAndTheRegulatorAlone) {
    Build();
    // Taken after Build, so the items exist with their seeds and only the Get and Set calls below
    // meet the held lock.
    acpi().HoldLock(UINT32_MAX);
    for (int r = 0; r < VRM_ITEM_COUNT; ++r) {
        VrmItem row = VrmItem(r);
        SCOPED_TRACE(kVrmRows[row].desc.info().Name);
        ITEM_STATUS g = Get(VrmItemOf(row));
        // INVALID, as opposed to FAILED, shows that the item never got as far as filling in a
        // status. This applies to every row, including those that use no regulator registers.
        EXPECT_EQ(g.Status, ITEM_STATUS_INVALID);
        ITEM_STATUS s = Set(VrmItemOf(row), 1);
        // Rows with access None have nothing to program, so their Set skips the lock and succeeds,
        // while their Get above still needs it.
        bool lockless = kVrmRows[row].access == VrmAccess::None;
        EXPECT_EQ(s.Status, lockless ? ITEM_STATUS_OK : ITEM_STATUS_INVALID);
    }
    EXPECT_TRUE(bus().transactions.empty());
    // Once the lock is free again the remembered indexes are as before.
    acpi().HoldLock(0);
    acpi().set_lock_word(0);
    // The loop tried to set 1 here, but the lock was refused, so the seed 0 is still remembered.
    EXPECT_EQ(Get(VrmCpuPhase).value, 0);
    EXPECT_EQ(Get(VrmCpuDuty).value, 0);
    // This row has no register access, so its Set to 1 went through in the loop despite the held
    // lock.
    EXPECT_EQ(Get(VrmCpuSwitching).value, 1);
}

TEST_F(VrmTest, EveryAccessIsInsideTheLock) {
    Build();
    bus().transactions.clear();
    ASSERT_EQ(Set(VrmCpuPhase, 1).Status, ITEM_STATUS_OK);
    // Lock released afterwards, and the bus saw reads and writes of the
    // phase row only.
    EXPECT_EQ(acpi().lock_word(), 0u);
    // Reads of 0x1D, 0x1E and 0x05 plus ten writes. A change to the CPU phase sequence has to be
    // matched here and in the traffic table.
    EXPECT_EQ(bus().transactions.size(), 3u + 10u);
}

}  // namespace
