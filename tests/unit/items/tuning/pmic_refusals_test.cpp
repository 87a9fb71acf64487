// The DRAM PMIC items against a module choice that names another device, a
// field index the descriptor does not offer and SMBus transactions that fail:
// what each answers and what the PMICs and the other devices hold afterwards.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "items/tuning/pmic.h"
#include "support/case_table.h"
#include "support/item_rows.h"
#include "support/smbus_fixture.h"

namespace {

// Sends the PMIC items requests they must refuse, or makes their transactions fail, and checks the
// answer together with the bytes left in the simulated devices. Every test runs the tuning chain
// and then sets PmicSelect, because that choice decides which PMIC addresses a later row item
// reaches. The refusal and fault tests compare Devices() snapshots from before and after a
// request, and clear the transaction log just before it so that the counted writes are its own.
// Limits and names come from kPmicRows.
constexpr uint8_t kDevices[] = {0x10, 0x20, 0x48, 0x49};  // the devices of the default board

class PmicRefusalTest : public SmbusItemTest {
protected:
    void Build() { RunChain(kChainTuning); }
    // Concatenates the 256 registers of each device present, in kDevices order. An absent device
    // is left out rather than filled in, so two snapshots compare only while the same devices are
    // on the bus: all four give 1024 bytes, two give 512.
    std::vector<uint8_t> Devices() {
        std::vector<uint8_t> regs;
        for (uint8_t address : kDevices)
            if (bus().Device(address))
                for (int r = 0; r < 256; ++r) regs.push_back(bus().Reg(address, uint8_t(r)));
        return regs;
    }
};

// ---- "pmic select" ----

struct SelectCase {
    const char* what;
    int32_t value;
    int32_t status;
    int32_t held;  // "pmic select" afterwards
};
// 0xFF stands for every module, and 3 and 4 lie on either side of the limit. Several refused
// values would pass if cut to a byte: 0x100 would become 0 and 0x1FF would become 0xFF. Added to
// module 0's address 0x48, 0xC8 gives 0x110 and 0xD8 gives 0x120, whose low bytes are the
// controller at 0x10 and the regulator at 0x20.
const SelectCase kSelectTakesAModuleOrAllAndNothingElseCases[] = {
    {"0", 0, ITEM_STATUS_OK, 0},
    {"3", 3, ITEM_STATUS_OK, 3},
    {"0xFF", 0xFF, ITEM_STATUS_OK, 0xFF},
    {"4", 4, ITEM_STATUS_FAILED, 1},
    {"0x10", 0x10, ITEM_STATUS_FAILED, 1},
    {"0xC8", 0xC8, ITEM_STATUS_FAILED, 1},
    {"0xD8", 0xD8, ITEM_STATUS_FAILED, 1},
    {"0x100", 0x100, ITEM_STATUS_FAILED, 1},
    {"0x1FF", 0x1FF, ITEM_STATUS_FAILED, 1},
    {"-1", -1, ITEM_STATUS_FAILED, 1},
    {"INT32_MIN", INT32_MIN, ITEM_STATUS_FAILED, 1},
};
class SelectTakesAModuleOrAllAndNothingElse : public PmicRefusalTest,
                                              public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectTakesAModuleOrAllAndNothingElse, Case) {
    const SelectCase& c = GetParam();
    Build();
    // Starts from 1 so that a refusal shows: the held selection must stay 1, a value no row of the
    // table sets itself.
    ASSERT_EQ(Set(PmicSelect, 1).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Set(PmicSelect, c.value).Status, c.status);
    EXPECT_EQ(Get(PmicSelect).value, c.held);
    // A field write afterwards reaches a PMIC only, never the regulator
    // (0x20) or the board voltage controller (0x10).
    bus().transactions.clear();
    // The status is left unchecked because it depends on the selection: module 3 is accepted, yet
    // the default board has no device at 0x4B. What counts is the addresses used, 0x48 to 0x4B for
    // modules 0 to 3.
    Set(PmicDramVdd, 0x40);
    for (const sim::SmbusTransaction& t : bus().transactions) {
        EXPECT_GE(t.address, 0x48);
        EXPECT_LE(t.address, 0x4B);
    }
    EXPECT_TRUE(bus().WritesTo(0x20).empty());
    EXPECT_TRUE(bus().WritesTo(0x10).empty());
}
INSTANTIATE_TEST_SUITE_P(Cases, SelectTakesAModuleOrAllAndNothingElse,
                         ::testing::ValuesIn(kSelectTakesAModuleOrAllAndNothingElseCases), CaseName());

// ---- a field index outside 0..Count-1 ----

struct PmicRowCase {
    std::string what;
    PmicItem row;
    int32_t select;
    int32_t value;
};

// Every row, with every module and with module 0 chosen, at the indices past
// its Count and the ends of the range.
std::vector<PmicRowCase> FieldIndicesOutsideTheRangeCases() {
    std::vector<PmicRowCase> cases;
    for (int r = 0; r < PMIC_ITEM_COUNT; ++r) {
        PmicItem row = PmicItem(r);
        for (int32_t select : {0, 0xFF}) {
            // For a row with a count of 8 these are 8, 9, -1 and the two ends of int32_t. The
            // count itself is the first refused index, since the valid ones end at count - 1.
            for (int32_t value : {kPmicRows[row].count, kPmicRows[row].count + 1, -1, INT32_MAX, INT32_MIN}) {
                cases.push_back({std::string(kPmicRows[row].desc.info().Name) + ", select " + std::to_string(select) +
                                     ", " + std::to_string(value),
                                 row, select, value});
            }
        }
    }
    return cases;
}
class FieldIndicesOutsideTheRangeAreRefusedAndChangeNothing : public PmicRefusalTest,
                                                              public ::testing::WithParamInterface<PmicRowCase> {};

TEST_P(FieldIndicesOutsideTheRangeAreRefusedAndChangeNothing, Case) {
    PmicItem row = GetParam().row;
    int32_t select = GetParam().select;
    int32_t value = GetParam().value;
    Build();
    ASSERT_EQ(Set(PmicSelect, select).Status, ITEM_STATUS_OK);
    std::vector<uint8_t> before = Devices();
    bus().transactions.clear();
    EXPECT_EQ(Set(PmicItemOf(row), value).Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Devices(), before);
    // Needed besides the snapshot: a write that stored the value already there would leave
    // Devices() equal but still be counted here.
    EXPECT_EQ(AckedWrites(bus()), 0u);
}
INSTANTIATE_TEST_SUITE_P(Cases, FieldIndicesOutsideTheRangeAreRefusedAndChangeNothing,
                         ::testing::ValuesIn(FieldIndicesOutsideTheRangeCases()), CaseName());

// Every row once.
std::vector<PmicRowCase> EveryRowCases() {
    std::vector<PmicRowCase> cases;
    for (int r = 0; r < PMIC_ITEM_COUNT; ++r)
        cases.push_back({kPmicRows[PmicItem(r)].desc.info().Name, PmicItem(r), 0, 0});
    return cases;
}
class TheTopFieldIndexIsStillWritten : public PmicRefusalTest, public ::testing::WithParamInterface<PmicRowCase> {};

TEST_P(TheTopFieldIndexIsStillWritten, Case) {
    PmicItem row = GetParam().row;
    Build();
    ASSERT_EQ(Set(PmicSelect, 0).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Set(PmicItemOf(row), kPmicRows[row].count - 1).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Get(PmicItemOf(row)).value, kPmicRows[row].count - 1);
}
INSTANTIATE_TEST_SUITE_P(Cases, TheTopFieldIndexIsStillWritten, ::testing::ValuesIn(EveryRowCases()), CaseName());

// ---- SMBus transactions that fail ----

struct PmicFaultCase {
    std::string what;
    SmbusFaultCase fault;
    int32_t select;
};

// Every SMBus fault with module 0, module 1 and every module chosen.
std::vector<PmicFaultCase> FailedTransactionsCases() {
    std::vector<PmicFaultCase> cases;
    for (const SmbusFaultCase& f : kSmbusFaults)
        for (int32_t select : {0, 1, 0xFF})
            cases.push_back({std::string(f.what) + ", select " + std::to_string(select), f, select});
    return cases;
}
class PmicFailedTransactionsFailTheItemAndInventNoReading : public PmicRefusalTest,
                                                            public ::testing::WithParamInterface<PmicFaultCase> {};

TEST_P(PmicFailedTransactionsFailTheItemAndInventNoReading, Case) {
    const SmbusFaultCase& f = GetParam().fault;
    int32_t select = GetParam().select;
    Build();
    ASSERT_EQ(Set(PmicSelect, select).Status, ITEM_STATUS_OK);
    // Stored straight into the models before the snapshot, so the two bytes belong to the baseline
    // and not to what the items changed.
    bus().SetReg(0x48, 0x21, 0x81);
    bus().SetReg(0x49, 0x21, 0x81);
    std::vector<uint8_t> before = Devices();
    // Injected after the selection, which has to succeed first. Both PMIC addresses get the fault,
    // so with 0xFF chosen there is no healthy module left to answer for the other.
    InjectSmbusFault(board(), f, {0x48, 0x49});
    for (int r = 0; r < PMIC_ITEM_COUNT; ++r) {
        PmicItem row = PmicItem(r);
        SCOPED_TRACE(kPmicRows[row].desc.info().Name);
        bus().transactions.clear();
        ITEM_STATUS g = Get(PmicItemOf(row));
        EXPECT_EQ(g.Status, ITEM_STATUS_FAILED);
        // A failed read must leave the pattern in value, so that a made-up number can't pass for a
        // reading.
        EXPECT_EQ(g.value, PatternStatus().value);
        EXPECT_EQ(Set(PmicItemOf(row), 1).Status, ITEM_STATUS_FAILED);
        EXPECT_EQ(AckedWrites(bus()), 0u);
    }
    // If the fault takes the PMICs off the bus, Devices() skips their 512 bytes and can't equal
    // the earlier snapshot.
    if (!f.absent) {
        EXPECT_EQ(Devices(), before);
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, PmicFailedTransactionsFailTheItemAndInventNoReading,
                         ::testing::ValuesIn(FailedTransactionsCases()), CaseName());

// One module of two answering: with every module chosen the write reaches
// the one there and succeeds; chosen alone, the absent one fails.
struct AbsentModuleCase {
    const char* what;
    int32_t select;
    int32_t status;
    size_t writes;
};
const AbsentModuleCase kAnAbsentModuleFailsOnlyWhenChosenCases[] = {
    {"every module", 0xFF, ITEM_STATUS_OK, 1},
    {"the absent module 0", 0, ITEM_STATUS_FAILED, 0},
    {"module 1", 1, ITEM_STATUS_OK, 1},
};
class AnAbsentModuleFailsOnlyWhenChosen : public PmicRefusalTest,
                                          public ::testing::WithParamInterface<AbsentModuleCase> {};

TEST_P(AnAbsentModuleFailsOnlyWhenChosen, Case) {
    const AbsentModuleCase& c = GetParam();
    Build();
    bus().Disconnect(0x48);
    // Succeeds even for module 0 after it was disconnected: the choice does not depend on the
    // device answering, and its absence shows at the first field access.
    ASSERT_EQ(Set(PmicSelect, c.select).Status, ITEM_STATUS_OK);
    bus().transactions.clear();
    EXPECT_EQ(Get(PmicDramVpp).Status, c.status);
    EXPECT_EQ(Set(PmicDramVpp, 0x40).Status, c.status);
    EXPECT_EQ(AckedWrites(bus()), c.writes);
}
INSTANTIATE_TEST_SUITE_P(Cases, AnAbsentModuleFailsOnlyWhenChosen,
                         ::testing::ValuesIn(kAnAbsentModuleFailsOnlyWhenChosenCases), CaseName());

}  // namespace
