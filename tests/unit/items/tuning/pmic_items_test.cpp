// The DRAM PMIC items of group 0x03 against simulated PMICs at 0x48-0x4B.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "items/tuning/pmic.h"
#include "support/case_table.h"
#include "support/item_rows.h"
#include "support/smbus_fixture.h"

namespace {

// Shared by all the PMIC tests. Module n answers at address 0x48 + n, and the simulated bus logs
// every transfer, so a test can check both register contents and traffic.
class PmicTest : public SmbusItemTest {
protected:
    // Constructs the items. Settings that influence their limits must be stored before this call.
    void Build() { RunChain(kChainTuning); }
    // What the bus saw at one address.
    size_t Transactions(uint8_t address, bool read) {
        size_t n = 0;
        for (const sim::SmbusTransaction& t : bus().transactions) n += t.address == address && t.read == read;
        return n;
    }
    // Counts writes at any address, so a write sent to an unexpected one is noticed too.
    size_t AllWrites() {
        size_t n = 0;
        for (const sim::SmbusTransaction& t : bus().transactions) n += !t.read;
        return n;
    }
};

TEST_F(PmicTest, RegistersTheItemsInChainOrderWithTheConstructorsLimits) {
    // The order is that of registration, not of the ids: 0x030E0019 and 0x030E001A come last. The
    // last three numbers are minimum, step and count, so DRAM VDD runs from 800 to 800 + 127 * 5 =
    // 1435.
    const ExpectedItem cases[] = {
        {0x030E0010, "SPD HUB VLDO (1.8V)", 0x08000000, 0, 1700, 100, 4},
        {0x030E0014, "SPD HUB VDDIO (1.0V)", 0x08000000, 0, 900, 100, 4},
        {0x030E0016, "DRAM VDD Voltage", 0x08000000, 0, 800, 5, 128},
        {0x030E0017, "DRAM VDDQ Voltage", 0x08000000, 0, 800, 5, 128},
        {0x030E0018, "DRAM VPP Voltage", 0x08000000, 0, 1500, 5, 128},
        {0x030E0020, "DRAM VDD Switching Frequency", 0x08000000, 0, 750, 250, 4},
        {0x030E0021, "DRAM VDDQ Switching Frequency", 0x08000000, 0, 750, 250, 4},
        {0x030E0023, "DRAM VPP Switching Frequency", 0x08000000, 0, 750, 250, 4},
        {0x030E0025, "DRAM Current Capability", 0x08000000, 0, 125, 125, 63},
        {0x030E0019, "does pmic exist", 0x40000000, 0, 0, 0, 0},
        {0x030E001A, "pmic select", 0x40000000, 0, 0, 0, 0},
    };
    Build();
    int32_t previous = ExpectRegisteredInOrder(cases);
    // The PMIC items are the last of the chain.
    EXPECT_EQ(uint32_t(previous) + 1, RefHostCount());
}

struct DramVoltageStepCase {
    const char* what;
    uint32_t stored;
    int32_t step;
};
// Just the value 2 selects the step of 10. The 3 shows that the byte is compared as a whole and
// not tested for a bit.
const DramVoltageStepCase kDramVoltageStepFollowsTheSettingsByteCases[] = {
    {"stored 2", 2, 10},
    {"stored 0", 0, 5},
    {"stored 1", 1, 5},
    {"stored 3", 3, 5},
};
class DramVoltageStepFollowsTheSettingsByte : public PmicTest,
                                              public ::testing::WithParamInterface<DramVoltageStepCase> {};

TEST_P(DramVoltageStepFollowsTheSettingsByte, Case) {
    const DramVoltageStepCase& c = GetParam();
    // Has to come before Build, because the step is fixed when the items are constructed. VPP
    // keeps 5 whatever the byte holds.
    SetSetting(0x1AE, 1, c.stored);
    Build();
    EXPECT_EQ(Info(PmicDramVdd).Step, c.step);
    EXPECT_EQ(Info(PmicDramVddq).Step, c.step);
    EXPECT_EQ(Info(PmicDramVpp).Step, 5);
}
INSTANTIATE_TEST_SUITE_P(Cases, DramVoltageStepFollowsTheSettingsByte,
                         ::testing::ValuesIn(kDramVoltageStepFollowsTheSettingsByteCases), CaseName());

// ---- field encodings on module 0 ----

struct FieldCase {
    const char* what;
    PmicItem row;
    uint8_t reg;
    uint8_t held;     // register before
    int32_t value;    // what a read reports
    int32_t written;  // value set
    uint8_t after;    // register after the set
};

// Voltages use bits 7-1: 0x79 >> 1 is 0x3C, and writing 0x50 gives 0xA0 plus the kept bit 0, 0xA1.
// VLDO uses bits 7-6 and VDDIO bits 2-1 of the same register. The VDD and VDDQ frequencies use
// bits 5-4, VPP bits 1-0. Current capability uses bits 7-2 and stores value + 1: 0x26 holds 9 and
// reads 8, and writing 62 gives 63 << 2 plus the kept 2, 0xFE.
const FieldCase kFieldEncodingsCases[] = {
    {"SPD HUB VLDO 0x8A", PMIC_SPD_HUB_VLDO, 0x2B, 0x8A, 2, 3, 0xCA},
    {"SPD HUB VDDIO 0x8A", PMIC_SPD_HUB_VDDIO, 0x2B, 0x8A, 1, 2, 0x8C},
    {"DRAM VDD 0x79", PMIC_DRAM_VDD, 0x21, 0x79, 0x3C, 0x50, 0xA1},  // bit 0 kept
    {"DRAM VDD 0x78", PMIC_DRAM_VDD, 0x21, 0x78, 0x3C, 0x7F, 0xFE},
    {"DRAM VDDQ 0x01", PMIC_DRAM_VDDQ, 0x25, 0x01, 0x00, 0x7F, 0xFF},  // the top index
    {"DRAM VPP 0x78", PMIC_DRAM_VPP, 0x27, 0x78, 0x3C, 0x01, 0x02},
    {"VDD frequency 0xFF", PMIC_VDD_FREQUENCY, 0x29, 0xFF, 3, 0, 0xCF},
    {"VDDQ frequency 0x11", PMIC_VDDQ_FREQUENCY, 0x2A, 0x11, 1, 2, 0x21},
    {"VPP frequency 0x11", PMIC_VPP_FREQUENCY, 0x2A, 0x11, 1, 3, 0x13},
    {"current capability 0x00", PMIC_CURRENT_CAPABILITY, 0x1C, 0x00, 0, 0, 0x04},  // field 0 reads 0
    {"current capability 0x07", PMIC_CURRENT_CAPABILITY, 0x1C, 0x07, 0, 5, 0x1B},  // field 1 also 0; writes value + 1
    {"current capability 0x26", PMIC_CURRENT_CAPABILITY, 0x1C, 0x26, 8, 62, 0xFE},
};
class FieldEncodings : public PmicTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FieldEncodings, Case) {
    const FieldCase& c = GetParam();
    Build();
    // Fixes the target to module 0, so the register is at 0x48 and nothing may be written to 0x49.
    ASSERT_EQ(Set(PmicSelect, 0).Status, ITEM_STATUS_OK);
    bus().SetReg(0x48, c.reg, c.held);
    ITEM_STATUS g = Get(PmicItemOf(c.row));
    EXPECT_EQ(g.Status, ITEM_STATUS_OK);
    EXPECT_EQ(g.value, c.value);
    // No operation bit is needed: every write goes to the PMIC.
    ITEM_STATUS s = Set(PmicItemOf(c.row), c.written, 0);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(bus().Reg(0x48, c.reg), c.after);
    EXPECT_EQ(bus().WritesTo(0x49).size(), 0u);
}
INSTANTIATE_TEST_SUITE_P(Cases, FieldEncodings, ::testing::ValuesIn(kFieldEncodingsCases), CaseName());

// The same field goes into three registers, and each keeps its own low two bits. Value 5 is stored
// as 6 << 2 = 0x18, so 0x03, 0xFD and 0x02 become 0x1B, 0x19 and 0x1A. Copying the first result to
// the others would give 0x1B three times.
TEST_F(PmicTest, CurrentCapabilityWritesItsThreeRegistersEachInTurn) {
    Build();
    Set(PmicSelect, 1);
    bus().SetReg(0x49, 0x1C, 0x03);
    bus().SetReg(0x49, 0x1E, 0xFD);
    bus().SetReg(0x49, 0x1F, 0x02);
    bus().transactions.clear();
    ASSERT_EQ(Set(PmicCurrentCapability, 5).Status, ITEM_STATUS_OK);
    EXPECT_EQ(bus().Reg(0x49, 0x1C), 0x1B);
    EXPECT_EQ(bus().Reg(0x49, 0x1E), 0x19);
    EXPECT_EQ(bus().Reg(0x49, 0x1F), 0x1A);
    // The select read, then read and write per register.
    std::vector<std::pair<uint8_t, bool>> seen;
    for (const sim::SmbusTransaction& t : bus().transactions) seen.push_back({t.reg, t.read});
    const std::vector<std::pair<uint8_t, bool>> expected = {{0x1C, true},  {0x1C, false}, {0x1E, true},
                                                            {0x1E, false}, {0x1F, true},  {0x1F, false}};
    // Comparing the full sequence also rules out extra transfers and reading all three registers
    // before writing them.
    EXPECT_EQ(seen, expected);
}

// ---- module choice ----

TEST_F(PmicTest, NoPmicWithEveryModuleSelected) {
    Build();
    bus().SetPmics(0);
    for (int r = 0; r < PMIC_ITEM_COUNT; ++r) {
        PmicItem row = PmicItem(r);
        SCOPED_TRACE(kPmicRows[row].desc.info().Name);
        bus().transactions.clear();
        // Nothing answers: no reading, and a write that reaches no module fails.
        ITEM_STATUS g = Get(PmicItemOf(row));
        EXPECT_EQ(g.Status, ITEM_STATUS_FAILED);
        EXPECT_EQ(g.value, PatternStatus().value);
        // Presence asked of all four, then the field read from 0x4C.
        for (uint8_t a = 0x48; a < 0x4C; ++a) EXPECT_EQ(Transactions(a, true), 1u);
        ASSERT_EQ(Transactions(0x4C, true), 1u);
        EXPECT_EQ(bus().transactions.back().reg, kPmicRows[row].reg);
        ITEM_STATUS s = Set(PmicItemOf(row), 1, ITEM_OP_APPLY | ITEM_OP_STORE);
        EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
        EXPECT_EQ(AllWrites(), 0u);
    }
}

// The mask has one bit per module, so 0x0A means 0x49 and 0x4B. The read takes the first present
// module: 0x10 >> 1 = 8. The write reads and changes each module separately, which is why 0x4B
// ends at 0x81 with its own bit 0 while 0x49 ends at 0x80.
TEST_F(PmicTest, TwoModulesReadTheFirstAndWriteBoth) {
    Build();
    bus().SetPmics(0x0A);  // modules 1 and 3
    bus().SetReg(0x49, 0x27, 0x10);
    bus().SetReg(0x4B, 0x27, 0x21);
    EXPECT_EQ(Get(PmicDramVpp).value, 8);
    bus().transactions.clear();
    ASSERT_EQ(Set(PmicDramVpp, 0x40).Status, ITEM_STATUS_OK);
    EXPECT_EQ(bus().Reg(0x49, 0x27), 0x80);
    EXPECT_EQ(bus().Reg(0x4B, 0x27), 0x81);
    EXPECT_EQ(bus().WritesTo(0x49).size(), 1u);
    EXPECT_EQ(bus().WritesTo(0x4B).size(), 1u);
    EXPECT_EQ(AllWrites(), 2u);
}

struct ChosenModuleCase {
    const char* what;
    int32_t select;
    uint8_t address;
};
const ChosenModuleCase kAChosenModuleIsAddressedWithoutAPresenceTestCases[] = {
    {"module 0", 0, 0x48},
    {"module 2", 2, 0x4A},
    {"module 3", 3, 0x4B},
};
class AChosenModuleIsAddressedWithoutAPresenceTest : public PmicTest,
                                                     public ::testing::WithParamInterface<ChosenModuleCase> {};

// Module 0 alone is present, yet selecting an absent one succeeds. The get costs one read and the
// set a read and a write, three in all. On an absent module the set ends after its failed read,
// which leaves two.
TEST_P(AChosenModuleIsAddressedWithoutAPresenceTest, Case) {
    const ChosenModuleCase& c = GetParam();
    Build();
    bus().SetPmics(0x01);
    ASSERT_EQ(Set(PmicSelect, c.select).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Get(PmicSelect).value, c.select);
    bus().transactions.clear();
    Get(PmicVddFrequency);
    Set(PmicVddFrequency, 2);
    // read; read and write. An absent module fails the register read,
    // and nothing is written to it.
    ASSERT_EQ(bus().transactions.size(), c.address == 0x48 ? 3u : 2u);
    for (const sim::SmbusTransaction& t : bus().transactions) {
        EXPECT_EQ(t.address, c.address);
        EXPECT_EQ(t.reg, 0x29);
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, AChosenModuleIsAddressedWithoutAPresenceTest,
                         ::testing::ValuesIn(kAChosenModuleIsAddressedWithoutAPresenceTestCases), CaseName());

// A value whose low byte is a module is still not one.
TEST_F(PmicTest, SelectTakesOnlyAModuleOrAll) {
    Build();
    EXPECT_EQ(Get(PmicSelect).value, 0xFF);
    // 0x101 would become module 1 if it were cut to a byte before the check. It must be refused
    // with the previous choice, 0xFF for all modules, still in place.
    EXPECT_EQ(Set(PmicSelect, 0x101).Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Get(PmicSelect).value, 0xFF);
    EXPECT_EQ(Set(PmicSelect, 1).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Get(PmicSelect).value, 1);
}

// ---- "does pmic exist" ----

struct PresenceCase {
    const char* what;
    uint8_t mask;
    uint8_t expected[4];
};
const PresenceCase kDoesPmicExistFillsTheHostsBufferCases[] = {
    {"modules 0 and 2", 0x05, {1, 0, 1, 0}},
    {"no module", 0x00, {0, 0, 0, 0}},
    {"every module", 0x0F, {1, 1, 1, 1}},
    {"module 3", 0x08, {0, 0, 0, 1}},
};
class DoesPmicExistFillsTheHostsBuffer : public PmicTest, public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(DoesPmicExistFillsTheHostsBuffer, Case) {
    const PresenceCase& c = GetParam();
    Build();
    bus().SetPmics(c.mask);
    // Twice the size the item fills, so the upper four bytes serve as a guard.
    uint8_t buffer[8];
    std::memset(buffer, 0xCC, sizeof buffer);
    ITEM_STATUS s = PatternStatus();
    s.Buffer = buffer;
    s.BufferSize = 4;
    PmicExist->GetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    // The value is a byte the item stores itself, 0xFF until something is set. The presence flags
    // travel in the buffer alone.
    EXPECT_EQ(s.value, 0xFF);
    EXPECT_EQ(std::memcmp(buffer, c.expected, 4), 0);
    for (int k = 4; k < 8; ++k) EXPECT_EQ(buffer[k], 0xCC);
}
INSTANTIATE_TEST_SUITE_P(Cases, DoesPmicExistFillsTheHostsBuffer,
                         ::testing::ValuesIn(kDoesPmicExistFillsTheHostsBufferCases), CaseName());

TEST_F(PmicTest, DoesPmicExistWritesBackTheBytesItFilled) {
    // The last size claims far more than the eight bytes that really exist. The item must fill
    // four bytes whatever BufferSize says; filling up to BufferSize would overrun the array.
    const uint32_t sizes[] = {4, 5, 8, 0x1000};
    Build();
    for (uint32_t size : sizes) {
        SCOPED_TRACE(size);
        uint8_t buffer[8];
        std::memset(buffer, 0xCC, sizeof buffer);
        ITEM_STATUS s = PatternStatus();
        s.Buffer = buffer;
        s.BufferSize = size;
        PmicExist->GetItem(&s);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.BufferSize, 4u);
        for (int k = 4; k < 8; ++k) EXPECT_EQ(buffer[k], 0xCC);
    }
    // Nothing filled: the size stays as the host gave it.
    uint8_t small[3];
    ITEM_STATUS s = PatternStatus();
    s.Buffer = small;
    s.BufferSize = sizeof small;
    PmicExist->GetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(s.BufferSize, 3u);
}

// Setting this item keeps a byte that a later get returns as the value, separate from the presence
// flags. The select item must still read 0xFF afterwards, which shows that the two do not share
// storage.
TEST_F(PmicTest, DoesPmicExistReportsTheByteStoredIntoIt) {
    Build();
    ASSERT_EQ(Set(PmicExist, 2).Status, ITEM_STATUS_OK);
    uint8_t buffer[4] = {};
    ITEM_STATUS s = PatternStatus();
    s.Buffer = buffer;
    s.BufferSize = sizeof buffer;
    PmicExist->GetItem(&s);
    EXPECT_EQ(s.value, 2);
    // Its own byte, not the module choice.
    EXPECT_EQ(Get(PmicSelect).value, 0xFF);
}

// The buffer is checked before the bus is used, so a refused call leaves no transactions, no
// changed bytes and the pattern 0x22222222 in the value. All cases share one array, so it is also
// checked after the call without a buffer.
TEST_F(PmicTest, DoesPmicExistWritesNothingIntoASmallOrMissingBuffer) {
    Build();
    uint8_t buffer[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    struct Case {
        const char* what;
        void* buffer;
        uint32_t size;
    };
    const Case cases[] = {{"three bytes", buffer, 3}, {"no bytes", buffer, 0}, {"no buffer", nullptr, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ITEM_STATUS s = PatternStatus();
        s.Buffer = c.buffer;
        s.BufferSize = c.size;
        bus().transactions.clear();
        PmicExist->GetItem(&s);
        EXPECT_EQ(s.Status, ITEM_STATUS_BUFFER_TOO_SMALL);
        EXPECT_EQ(s.value, 0x22222222);
        for (uint8_t b : buffer) EXPECT_EQ(b, 0xCC);
        EXPECT_TRUE(bus().transactions.empty());
    }
}

}  // namespace
