// The board voltage items against an index the descriptor does not offer and
// against SMBus transactions and pad windows that fail: what each answers and
// what the controllers, the pads and the settings variable hold afterwards.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "devices/pch_gpio.h"
#include "items/tuning/board_voltage.h"
#include "support/case_table.h"
#include "support/smbus_fixture.h"

namespace {

// The controller behind the core and graphics rails. The memory controller voltage sits on the
// other one, so a fault can be aimed at one address alone.
constexpr uint8_t kVrm = 0x20;
constexpr uint8_t kMisc = 0x10;

// The items the chain built, as the base class the tables name them by;
// Build() sets them for each case.
C_NVRAM_ITEM* core = nullptr;
C_NVRAM_ITEM* graphics = nullptr;
C_NVRAM_ITEM* memory = nullptr;
C_NVRAM_ITEM* input = nullptr;
C_NVRAM_ITEM* pll = nullptr;
C_NVRAM_ITEM* small_rail = nullptr;
C_NVRAM_ITEM* pch_18 = nullptr;
C_NVRAM_ITEM* pch_core = nullptr;
C_NVRAM_ITEM* pch_105 = nullptr;

class BoardVoltageRefusalTest : public SmbusItemTest {
protected:
    // Runs the tuning chain and then copies the resulting item pointers. The copies must follow
    // RunChain, since the globals they are taken from are set by the build, and they are refreshed
    // for every case so that none refers to an earlier build.
    void Build() {
        RunChain(kChainTuning);
        core = VrmCoreVoltage;
        graphics = VrmGraphicsVoltage;
        memory = MemoryControllerVoltage;
        input = CpuInputVoltage;
        pll = PllTerminationVoltage;
        small_rail = Cpu18SmallRail;
        pch_18 = Pch18PrimaryVoltage;
        pch_core = PchCoreVoltage;
        pch_105 = Pch105PrimaryVoltage;
    }
    sim::PchGpio& pads() { return *sim::FindPchGpio(board()); }
    // Every register of both controllers.
    std::vector<uint8_t> Controllers() {
        std::vector<uint8_t> regs;
        // Each controller present adds 256 bytes, so both give 512. One that is disconnected is
        // skipped and the result is shorter, which makes snapshots comparable only while the same
        // devices are connected.
        for (uint8_t address : {kVrm, kMisc})
            if (bus().Device(address))
                for (int r = 0; r < 256; ++r) regs.push_back(bus().Reg(address, uint8_t(r)));
        return regs;
    }
};

// ---- an index outside 0..Count-1 ----

struct IndicesOutsideTheRangeCase {
    const char* what;
    // Points to the pointer, not the item. The case tables are filled before any test has run
    // Build, when the item pointers are still null, so the item is looked up only inside the test.
    C_NVRAM_ITEM** item;
    bool offset_mode;  // the rails built in offset mode
    int32_t value;
    uint32_t offset;  // settings field, 0 for none
    // The GPIO pad that switches the rail, 0 for items without one.
    uint32_t pad;
};
// Count depends on the mode a rail is built in: the core rail ends at index 220 in VID mode and at
// 254 in offset mode, so the first refused index is 221 or 255.
const IndicesOutsideTheRangeCase kIndicesOutsideTheRangeCases[] = {
    {"core rail, VID mode, at Count", &core, false, 221, 0, 0},
    {"core rail, VID mode, -1", &core, false, -1, 0, 0},
    {"core rail, offset mode, at Count", &core, true, 255, 0, 0},
    {"graphics rail, VID mode, at Count", &graphics, false, 221, 0, 0},
    {"graphics rail, offset mode, INT32_MIN", &graphics, true, INT32_MIN, 0, 0},
    {"Memory Controller Voltage at Count", &memory, false, 101, 0x1A2, 0},
    {"Memory Controller Voltage -1", &memory, false, -1, 0x1A2, 0},
    {"CPU Input Voltage at Count", &input, false, 61, 0x18E, 0},
    {"PLL Termination Voltage at Count", &pll, false, 101, 0x19A, 0},
    {"CPU 1.8V Small Rail at Count", &small_rail, false, 2, 0x198, 0x08000014},
    {"CPU 1.8V Small Rail 3", &small_rail, false, 3, 0x198, 0x08000014},
    {"PCH 1.8V Primary Voltage -1", &pch_18, false, -1, 0x21B, 0x08110015},
};
class IndicesOutsideTheRangeAreRefusedAndChangeNothing
    : public BoardVoltageRefusalTest,
      public ::testing::WithParamInterface<IndicesOutsideTheRangeCase> {};

TEST_P(IndicesOutsideTheRangeAreRefusedAndChangeNothing, Case) {
    const IndicesOutsideTheRangeCase& c = GetParam();
    // These registers select the mode and are looked at during the build, so they have to be
    // cleared before Build. Left alone, the rails come up in VID mode.
    if (c.offset_mode) {
        bus().SetReg(kVrm, 0x1D, 0x00);
        bus().SetReg(kVrm, 0x39, 0x00);
    }
    Build();
    // A marker value, placed after Build so that the items are not built from it. Any store by the
    // refused Set would overwrite it.
    if (c.offset) SetSetting(c.offset, 2, 0x5555);
    std::vector<uint8_t> before = Controllers();
    uint32_t dw0 = c.pad ? pads().Dw0(c.pad) : 0;
    bus().transactions.clear();
    // Both operations are requested at once, so the refusal has to hold for the hardware and for
    // the settings variable.
    EXPECT_EQ(Set(*c.item, c.value, ITEM_OP_APPLY | ITEM_OP_STORE).Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Controllers(), before);
    // Catches a write that repeats the value already in a register, which the snapshot comparison
    // cannot see.
    EXPECT_EQ(AckedWrites(bus()), 0u);
    if (c.offset) {
        EXPECT_EQ(Setting(c.offset, 2), 0x5555u);
    }
    if (c.pad) {
        EXPECT_EQ(pads().Dw0(c.pad), dw0);
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, IndicesOutsideTheRangeAreRefusedAndChangeNothing,
                         ::testing::ValuesIn(kIndicesOutsideTheRangeCases), CaseName());

// ---- SMBus transactions that fail ----

struct FailedTransactionsCase {
    std::string what;
    C_NVRAM_ITEM** item;
    uint8_t address;
    // A valid index, so that a failure can only come from the bus and not from the range check.
    int32_t value;  // an index to set
    SmbusFaultCase fault;
};

// Each item on either controller under every SMBus fault.
std::vector<FailedTransactionsCase> FailedTransactionsCases() {
    struct Item {
        const char* what;
        C_NVRAM_ITEM** item;
        uint8_t address;
        int32_t value;
    };
    const Item items[] = {
        {"Actual VRM Core Voltage", &core, kVrm, 100},
        {"CPU Graphics Voltage", &graphics, kVrm, 200},  // past the last VID code: offsets too
        {"Memory Controller Voltage", &memory, kMisc, 20},
    };
    std::vector<FailedTransactionsCase> cases;
    for (const Item& item : items)
        for (const SmbusFaultCase& f : kSmbusFaults)
            cases.push_back({std::string(item.what) + ", " + f.what, item.item, item.address, item.value, f});
    return cases;
}
class BoardVoltageFailedTransactionsFailTheItemAndInventNoReading
    : public BoardVoltageRefusalTest,
      public ::testing::WithParamInterface<FailedTransactionsCase> {};

TEST_P(BoardVoltageFailedTransactionsFailTheItemAndInventNoReading, Case) {
    const FailedTransactionsCase& item = GetParam();
    const SmbusFaultCase& f = item.fault;
    bus().SetReg(kVrm, 0x3A, 0x20);  // the graphics read adds its offset register
    Build();
    SetSetting(0x1A2, 2, 0x5555);
    // Taken before the fault is injected, because an absent controller would drop out of the
    // snapshot.
    std::vector<uint8_t> before = Controllers();
    InjectSmbusFault(board(), f, {item.address});
    bus().transactions.clear();
    ITEM_STATUS g = Get(*item.item);
    EXPECT_EQ(g.Status, ITEM_STATUS_FAILED);
    // The value must still equal the pattern, so a failed read leaves that field alone instead of
    // reporting 0 or a partly computed voltage.
    EXPECT_EQ(g.value, PatternStatus().value);  // no made-up reading
    ITEM_STATUS s = Set(*item.item, item.value, ITEM_OP_APPLY);
    EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
    // Counts only writes the controller acknowledged. Attempts that failed on the bus are allowed.
    EXPECT_EQ(AckedWrites(bus()), 0u);
    // With the controller gone the snapshot would hold 256 bytes instead of 512, so comparing it
    // would fail for the wrong reason.
    if (!f.absent) {
        EXPECT_EQ(Controllers(), before);
    }
    EXPECT_EQ(Setting(0x1A2, 2), 0x5555u);  // an apply stores nothing
}
INSTANTIATE_TEST_SUITE_P(Cases, BoardVoltageFailedTransactionsFailTheItemAndInventNoReading,
                         ::testing::ValuesIn(FailedTransactionsCases()), CaseName());

// A write stops at its first step the controller did not complete: here
// the read of the first mode register, so nothing further is tried.
TEST_F(BoardVoltageRefusalTest, ASequenceStopsAtTheFirstFailedStep) {
    Build();  // VID mode
    // A marker in a register that must stay untouched when the sequence breaks off. It is checked
    // again below.
    bus().SetReg(kVrm, 0x14, 0x33);
    bus().transactions.clear();
    // Switched on only after Build, so the items are built over a working bus.
    bus().fault = sim::SmbusFault::BusError;
    EXPECT_EQ(Set(VrmCoreVoltage, 100).Status, ITEM_STATUS_FAILED);
    // Ends the test on any other count, since the next lines index the first transaction.
    ASSERT_EQ(bus().transactions.size(), 1u);
    EXPECT_TRUE(bus().transactions[0].read);
    EXPECT_EQ(bus().transactions[0].reg, 0x1D);
    EXPECT_EQ(bus().Reg(kVrm, 0x14), 0x33);
    // The trace text must be missing too: after a failed step the item may not log as if it had
    // carried on.
    for (const std::string& l : lines()) EXPECT_EQ(l.find("trakC1+"), std::string::npos) << l;
}

// ---- the pad window unmapped ----

struct GpioRailCase {
    std::string what;
    C_NVRAM_ITEM** item;
    uint32_t pad;
    int32_t value;
};

// Each GPIO rail set to either index.
std::vector<GpioRailCase> GpioRailCases() {
    struct Rail {
        const char* what;
        C_NVRAM_ITEM** item;
        uint32_t pad;
    };
    const Rail rails[] = {
        {"CPU 1.8V Small Rail", &small_rail, 0x08000014},
        {"PCH Core Voltage", &pch_core, 0x08000013},
        {"PCH 1.05V Primary Voltage", &pch_105, 0x08000015},
        {"PCH 1.8V Primary Voltage", &pch_18, 0x08110015},
    };
    std::vector<GpioRailCase> cases;
    for (const Rail& r : rails)
        for (int32_t value : {0, 1})
            cases.push_back({std::string(r.what) + " " + std::to_string(value), r.item, r.pad, value});
    return cases;
}
class GpioRailsWithoutTheirWindowFail : public BoardVoltageRefusalTest,
                                        public ::testing::WithParamInterface<GpioRailCase> {};

TEST_P(GpioRailsWithoutTheirWindowFail, Case) {
    const GpioRailCase& r = GetParam();
    int32_t value = r.value;
    Build();
    C_NVRAM_ITEM* item = *r.item;
    uint32_t dw0 = pads().Dw0(r.pad);
    // Makes mappings fail from 0xE0000000 up to but not including 0xF0000000, the range the pad
    // registers are reached through. It is installed after Build and after dw0 has been read.
    board().map_fault = [](uint64_t phys, uint32_t) { return phys >= 0xE0000000u && phys < 0xF0000000u; };
    ITEM_STATUS g = Get(item);
    EXPECT_EQ(g.Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(g.value, PatternStatus().value);
    EXPECT_EQ(Set(item, value, ITEM_OP_APPLY).Status, ITEM_STATUS_FAILED);
    // Mapping is restored before the pad is compared with its earlier content.
    board().map_fault = nullptr;
    EXPECT_EQ(pads().Dw0(r.pad), dw0);
}
INSTANTIATE_TEST_SUITE_P(Cases, GpioRailsWithoutTheirWindowFail, ::testing::ValuesIn(GpioRailCases()), CaseName());

}  // namespace
