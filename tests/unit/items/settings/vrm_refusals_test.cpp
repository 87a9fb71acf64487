// Group 0x0E against an index the descriptor does not offer and SMBus
// transactions that fail: what each item answers, what the regulator holds
// afterwards and which index the item goes on reporting.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/case_table.h"
#include "support/item_rows.h"
#include "support/vrm_fixture.h"

namespace {

class VrmRefusalTest : public VrmItemTest {
protected:
    std::vector<uint8_t> Regulator() {
        std::vector<uint8_t> regs;
        for (int r = 0; r < 256; ++r) regs.push_back(bus().Reg(kVrm, uint8_t(r)));
        return regs;
    }
};

// ---- a value without a setting ----

// The first index past an item's settings: past its code table (the load
// lines have a code for index 7 beyond their seven names), or past Count.
int32_t FirstUnsetIndex(const VrmRow& row) {
    int32_t count = row.desc.info().Count;
    return row.access == VrmAccess::Code ? int32_t(row.codes->count) : count;
}

struct VrmRowCase {
    std::string what;
    VrmItem row;
    int32_t value;
};

// Every row with the indices past its settings and the ends of the range.
std::vector<VrmRowCase> IndicesOutsideTheRangeCases() {
    std::vector<VrmRowCase> cases;
    for (int r = 0; r < VRM_ITEM_COUNT; ++r) {
        VrmItem row = VrmItem(r);
        int32_t unset = FirstUnsetIndex(kVrmRows[row]);
        for (int32_t value : {unset, unset + 1, unset + 2, -1, INT32_MAX, INT32_MIN}) {
            // The phase items park 3 without touching the regulator.
            if (kVrmRows[row].access == VrmAccess::Sequence && value == kVrmRows[row].sequence->parked) continue;
            cases.push_back({std::string(kVrmRows[row].desc.info().Name) + " " + std::to_string(value), row, value});
        }
    }
    return cases;
}
class IndicesOutsideTheRangeAreRefusedAndNotRemembered : public VrmRefusalTest,
                                                         public ::testing::WithParamInterface<VrmRowCase> {};

TEST_P(IndicesOutsideTheRangeAreRefusedAndNotRemembered, Case) {
    const VrmRowCase& c = GetParam();
    VrmItem row = c.row;
    int32_t value = c.value;
    Build();
    int32_t reported = Get(VrmItemOf(row)).value;
    std::vector<uint8_t> before = Regulator();
    bus().transactions.clear();
    EXPECT_EQ(Set(VrmItemOf(row), value).Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Regulator(), before);
    EXPECT_TRUE(bus().transactions.empty());
    EXPECT_EQ(acpi().lock_word(), 0u);
    EXPECT_EQ(Get(VrmItemOf(row)).value, reported);
}
INSTANTIATE_TEST_SUITE_P(Cases, IndicesOutsideTheRangeAreRefusedAndNotRemembered,
                         ::testing::ValuesIn(IndicesOutsideTheRangeCases()), CaseName());

// Every row once.
std::vector<VrmRowCase> EveryRowCases() {
    std::vector<VrmRowCase> cases;
    for (int r = 0; r < VRM_ITEM_COUNT; ++r) cases.push_back({kVrmRows[VrmItem(r)].desc.info().Name, VrmItem(r), 0});
    return cases;
}
class TheTopIndexIsTaken : public VrmRefusalTest, public ::testing::WithParamInterface<VrmRowCase> {};

TEST_P(TheTopIndexIsTaken, Case) {
    VrmItem row = GetParam().row;
    int32_t count = kVrmRows[row].desc.info().Count;
    Build();
    EXPECT_EQ(Set(VrmItemOf(row), count - 1).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Get(VrmItemOf(row)).value, count - 1);
}
INSTANTIATE_TEST_SUITE_P(Cases, TheTopIndexIsTaken, ::testing::ValuesIn(EveryRowCases()), CaseName());

// ---- SMBus transactions that fail ----

struct VrmFaultCase {
    std::string what;
    VrmItem row;
    SmbusFaultCase fault;
};

// Every row that reaches regulator registers, under every SMBus fault.
std::vector<VrmFaultCase> FailedTransactionCases() {
    std::vector<VrmFaultCase> cases;
    for (int r = 0; r < VRM_ITEM_COUNT; ++r) {
        VrmItem row = VrmItem(r);
        if (kVrmRows[row].access == VrmAccess::None) continue;  // no regulator registers
        for (const SmbusFaultCase& f : kSmbusFaults)
            cases.push_back({std::string(kVrmRows[row].desc.info().Name) + ", " + f.what, row, f});
    }
    return cases;
}
class FailedTransactionsFailTheItemAndKeepItsIndex : public VrmRefusalTest,
                                                     public ::testing::WithParamInterface<VrmFaultCase> {};

TEST_P(FailedTransactionsFailTheItemAndKeepItsIndex, Case) {
    VrmItem row = GetParam().row;
    const SmbusFaultCase& f = GetParam().fault;
    Build();
    ITEM_STATUS good = Get(VrmItemOf(row));
    ASSERT_EQ(good.Status, ITEM_STATUS_OK);
    std::vector<uint8_t> before = Regulator();
    InjectSmbusFault(board(), f, {kVrm});
    bus().transactions.clear();
    // A read-back that could not read reports no index (not index 7
    // of the load line's code 0x00).
    if (kVrmRows[row].access == VrmAccess::Code) {
        ITEM_STATUS g = Get(VrmItemOf(row));
        EXPECT_EQ(g.Status, ITEM_STATUS_FAILED);
    }
    EXPECT_EQ(Set(VrmItemOf(row), 1).Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(AckedWrites(bus()), 0u);
    if (!f.absent) {
        EXPECT_EQ(Regulator(), before);
    }
    EXPECT_EQ(acpi().lock_word(), 0u);  // the lock given back
    // Once the bus works again the item reports what it had.
    bus().fault = sim::SmbusFault::None;
    board().map_fault = nullptr;
    if (f.absent) bus().Connect(kVrm);
    for (size_t k = 0; k < before.size(); ++k) bus().SetReg(kVrm, uint8_t(k), before[k]);
    EXPECT_EQ(Get(VrmItemOf(row)).value, good.value);
}
INSTANTIATE_TEST_SUITE_P(Cases, FailedTransactionsFailTheItemAndKeepItsIndex,
                         ::testing::ValuesIn(FailedTransactionCases()), CaseName());

}  // namespace
