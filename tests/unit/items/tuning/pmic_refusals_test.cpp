// The DRAM PMIC items against a module choice that names another device, a
// field index the descriptor does not offer and SMBus transactions that fail:
// what each answers and what the PMICs and the other devices hold afterwards.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "items/tuning/pmic.h"
#include "support/item_rows.h"
#include "support/smbus_fixture.h"

namespace {

constexpr uint8_t kDevices[] = {0x10, 0x20, 0x48, 0x49};  // the devices of the default board

class PmicRefusalTest : public SmbusItemTest {
protected:
    void Build() { RunChain(kChainTuning); }
    std::vector<uint8_t> Devices() {
        std::vector<uint8_t> regs;
        for (uint8_t address : kDevices)
            if (bus().Device(address))
                for (int r = 0; r < 256; ++r) regs.push_back(bus().Reg(address, uint8_t(r)));
        return regs;
    }
};

// ---- "pmic select" ----

TEST_F(PmicRefusalTest, SelectTakesAModuleOrAllAndNothingElse) {
    struct Case {
        int32_t value;
        int32_t status;
        int32_t held;  // "pmic select" afterwards
    };
    const Case cases[] = {
        {0, ITEM_STATUS_OK, 0},
        {3, ITEM_STATUS_OK, 3},
        {0xFF, ITEM_STATUS_OK, 0xFF},
        {4, ITEM_STATUS_FAILED, 1},
        {0x10, ITEM_STATUS_FAILED, 1},
        {0xC8, ITEM_STATUS_FAILED, 1},
        {0xD8, ITEM_STATUS_FAILED, 1},
        {0x100, ITEM_STATUS_FAILED, 1},
        {0x1FF, ITEM_STATUS_FAILED, 1},
        {-1, ITEM_STATUS_FAILED, 1},
        {INT32_MIN, ITEM_STATUS_FAILED, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SetUp();
        Build();
        ASSERT_EQ(Set(PmicSelect, 1).Status, ITEM_STATUS_OK);
        EXPECT_EQ(Set(PmicSelect, c.value).Status, c.status);
        EXPECT_EQ(Get(PmicSelect).value, c.held);
        // A field write afterwards reaches a PMIC only, never the regulator
        // (0x20) or the board voltage controller (0x10).
        bus().transactions.clear();
        Set(PmicDramVdd, 0x40);
        for (const sim::SmbusTransaction& t : bus().transactions) {
            EXPECT_GE(t.address, 0x48);
            EXPECT_LE(t.address, 0x4B);
        }
        EXPECT_TRUE(bus().WritesTo(0x20).empty());
        EXPECT_TRUE(bus().WritesTo(0x10).empty());
        TearDown();
    }
}

// ---- a field index outside 0..Count-1 ----

TEST_F(PmicRefusalTest, FieldIndicesOutsideTheRangeAreRefusedAndChangeNothing) {
    for (int r = 0; r < PMIC_ITEM_COUNT; ++r) {
        PmicItem row = PmicItem(r);
        for (int32_t select : {0, 0xFF}) {
            for (int32_t value : {kPmicRows[row].count, kPmicRows[row].count + 1, -1, INT32_MAX, INT32_MIN}) {
                SCOPED_TRACE(kPmicRows[row].desc.info().Name);
                SCOPED_TRACE(select);
                SCOPED_TRACE(value);
                SetUp();
                Build();
                ASSERT_EQ(Set(PmicSelect, select).Status, ITEM_STATUS_OK);
                std::vector<uint8_t> before = Devices();
                bus().transactions.clear();
                EXPECT_EQ(Set(PmicItemOf(row), value).Status, ITEM_STATUS_FAILED);
                EXPECT_EQ(Devices(), before);
                EXPECT_EQ(AckedWrites(bus()), 0u);
                TearDown();
            }
        }
        // The top index is still written.
        SetUp();
        Build();
        ASSERT_EQ(Set(PmicSelect, 0).Status, ITEM_STATUS_OK);
        EXPECT_EQ(Set(PmicItemOf(row), kPmicRows[row].count - 1).Status, ITEM_STATUS_OK);
        EXPECT_EQ(Get(PmicItemOf(row)).value, kPmicRows[row].count - 1);
        TearDown();
    }
}

// ---- SMBus transactions that fail ----

TEST_F(PmicRefusalTest, FailedTransactionsFailTheItemAndInventNoReading) {
    for (const SmbusFaultCase& f : kSmbusFaults) {
        for (int32_t select : {0, 1, 0xFF}) {
            SCOPED_TRACE(f.what);
            SCOPED_TRACE(select);
            SetUp();
            Build();
            ASSERT_EQ(Set(PmicSelect, select).Status, ITEM_STATUS_OK);
            bus().SetReg(0x48, 0x21, 0x81);
            bus().SetReg(0x49, 0x21, 0x81);
            std::vector<uint8_t> before = Devices();
            InjectSmbusFault(board(), f, {0x48, 0x49});
            for (int r = 0; r < PMIC_ITEM_COUNT; ++r) {
                PmicItem row = PmicItem(r);
                SCOPED_TRACE(kPmicRows[row].desc.info().Name);
                bus().transactions.clear();
                ITEM_STATUS g = Get(PmicItemOf(row));
                EXPECT_EQ(g.Status, ITEM_STATUS_FAILED);
                EXPECT_EQ(g.value, PatternStatus().value);
                EXPECT_EQ(Set(PmicItemOf(row), 1).Status, ITEM_STATUS_FAILED);
                EXPECT_EQ(AckedWrites(bus()), 0u);
            }
            if (!f.absent) {
                EXPECT_EQ(Devices(), before);
            }
            TearDown();
        }
    }
}

// One module of two answering: with every module chosen the write reaches
// the one there and succeeds; chosen alone, the absent one fails.
TEST_F(PmicRefusalTest, AnAbsentModuleFailsOnlyWhenChosen) {
    struct Case {
        int32_t select;
        int32_t status;
        size_t writes;
    };
    for (const Case& c : {Case{0xFF, ITEM_STATUS_OK, 1}, Case{0, ITEM_STATUS_FAILED, 0}, Case{1, ITEM_STATUS_OK, 1}}) {
        SCOPED_TRACE(c.select);
        SetUp();
        Build();
        bus().Disconnect(0x48);
        ASSERT_EQ(Set(PmicSelect, c.select).Status, ITEM_STATUS_OK);
        bus().transactions.clear();
        EXPECT_EQ(Get(PmicDramVpp).Status, c.status);
        EXPECT_EQ(Set(PmicDramVpp, 0x40).Status, c.status);
        EXPECT_EQ(AckedWrites(bus()), c.writes);
        TearDown();
    }
}

}  // namespace
