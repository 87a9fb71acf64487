// The board voltage items of group 0x03 against the simulated regulator
// controller (SMBus 0x20), board voltage controller (0x10) and chipset pads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/pch_gpio.h"
#include "devices/pci_ecam.h"
#include "items/tuning/board_voltage.h"
#include "platform/hw.h"
#include "support/case_table.h"
#include "support/smbus_fixture.h"

namespace {

// Seeds simulated registers, runs the tuning chain to build the voltage items, then gets or sets
// an item and checks registers, settings fields and trace lines. The regulator rails pick VID or
// offset mode from their mode registers while being built and keep that choice, so what is seeded
// before Build() selects the mode and what is seeded after it is only data. The controller items
// turn an index into a signed step around a default, and the GPIO rails turn it into a pad driven
// high or switched to input.
constexpr uint8_t kVrm = 0x20;
constexpr uint8_t kMisc = 0x10;

// Building is left to the test, so that it can arrange the hardware first; an item pointer such as
// VrmCoreVoltage is usable only after Build().
class BoardVoltageTest : public SmbusItemTest {
protected:
    void Build() { RunChain(kChainTuning); }
    uint8_t Vrm(uint8_t reg) { return bus().Reg(kVrm, reg); }
    void SetVrm(uint8_t reg, uint8_t value) { bus().SetReg(kVrm, reg, value); }
    // Compares whole lines, so the expected text needs the closing \r\n and the exact hex digits.
    bool Traced(const std::string& line) { return std::find(lines().begin(), lines().end(), line) != lines().end(); }
    sim::PchGpio& pads() { return *sim::FindPchGpio(board()); }
};

// ---- regulator rails: construction ----

struct TheModeAtConstructionChoosesTheDescriptorCase {
    const char* what;
    uint8_t mode1;
    // 0xFFFD85 is 635 below 0x1000000, which is 127 steps of 5, so index 127 of the 255 falls on
    // zero.
    int32_t min, count, value;
};
// Bit 6 of the first mode register decides alone: 0xFF has it and gives VID mode, 0xBF has the
// other seven bits and gives offset mode.
const TheModeAtConstructionChoosesTheDescriptorCase kTheModeAtConstructionChoosesTheDescriptorCases[] = {
    {"VID mode", 0x40, 600, 221, 0},
    {"VID mode, other bits", 0xFF, 600, 221, 0},
    {"offset mode", 0x00, 0xFFFD85, 255, 127},
    {"offset mode, other bits", 0xBF, 0xFFFD85, 255, 127},
};
class TheModeAtConstructionChoosesTheDescriptor
    : public BoardVoltageTest,
      public ::testing::WithParamInterface<TheModeAtConstructionChoosesTheDescriptorCase> {};

TEST_P(TheModeAtConstructionChoosesTheDescriptor, Case) {
    const TheModeAtConstructionChoosesTheDescriptorCase& c = GetParam();
    SetVrm(0x1D, c.mode1);
    SetVrm(0x39, c.mode1);
    Build();
    for (uint32_t id : {0x03020027u, 0x03020061u}) {
        SCOPED_TRACE(id);
        int32_t i = RefHostFind(id);
        // An unregistered id gives -1; stopping here keeps that from being cast to a huge
        // position.
        ASSERT_GE(i, 0);
        ITEM_INFO info = HostInfo(uint32_t(i));
        EXPECT_EQ(info.Flags, 0x08000000u);
        EXPECT_EQ(info.Min, c.min);
        EXPECT_EQ(info.Step, 5);
        EXPECT_EQ(info.Count, c.count);
        EXPECT_EQ(info.Value, c.value);
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, TheModeAtConstructionChoosesTheDescriptor,
                         ::testing::ValuesIn(kTheModeAtConstructionChoosesTheDescriptorCases), CaseName());

// 0x1D and 0x39 are not set here, so the traced 0x40 is the simulated controller's starting value:
// both rails come up in VID mode unless a test changes it.
TEST_F(BoardVoltageTest, ConstructionTracesTheModeRegisters) {
    SetVrm(0x1E, 0x24);
    SetVrm(0x3A, 0x01);
    Build();
    EXPECT_TRUE(Traced("trak90+ _smb_mod_cmd1  : 0x1D, _smb_mod_cmd2  : 0x1E\r\n"));
    EXPECT_TRUE(Traced("trak91+ ModeValue1  : 0x40, ModeValue2  : 0x24, dID  : 0x3020027\r\n"));
    EXPECT_TRUE(Traced("trak90+ _smb_mod_cmd1  : 0x39, _smb_mod_cmd2  : 0x3A\r\n"));
    EXPECT_TRUE(Traced("trak91+ ModeValue1  : 0x40, ModeValue2  : 0x1, dID  : 0x3020061\r\n"));
    // The construction sets the shared graphics flag.
    EXPECT_EQ(IGD_OR_OGD, 1);
}

// Without integrated graphics the item is still built and reachable through its pointer, but it is
// flagged internal and kept out of the host's list.
TEST_F(BoardVoltageTest, GraphicsVoltageIsInternalWithoutIntegratedGraphics) {
    sim::FindPciEcam(board())->SetIgdPresent(false);
    Build();
    EXPECT_EQ(RefHostFind(0x03020061), -1);
    EXPECT_TRUE(Traced("register internal item 03020061\r\n"));
    EXPECT_GE(RefHostFind(0x03020027), 0);
    // The descriptor stays as built.
    ITEM_INFO info = Info(VrmGraphicsVoltage);
    EXPECT_EQ(info.Flags, 0x08000000u | ITEM_FLAG_INTERNAL);
    // The item's own descriptor holds 100 times the host's figures: 60000 and 500 here are 600 and
    // 5 through HostInfo. The count is not scaled.
    EXPECT_EQ(info.Min, 60000);
    EXPECT_EQ(info.Step, 500);
    EXPECT_EQ(info.Count, 221);
}

// The flag and the registration have separate sources, so the host bridge register can clear
// IGD_OR_OGD while the graphics item stays registered.
TEST_F(BoardVoltageTest, TheGraphicsFlagComesFromTheHostBridgeTheItemFromTheVendor) {
    sim::FindPciEcam(board())->Write32(0, 0, 0x50, 0x2);  // disabled for VGA
    Build();
    EXPECT_EQ(IGD_OR_OGD, 0);
    EXPECT_GE(RefHostFind(0x03020061), 0);
}

// ---- regulator rails: writes ----

struct RailWriteCase {
    const char* what;
    bool graphics;
    uint8_t mode1;  // at construction
    int32_t index;
    // Register and value pairs expected after the write. Registers that must stay untouched are
    // listed too, with the value they held before.
    std::vector<std::pair<uint8_t, uint8_t>> after;
    const char* trace;
};

// In VID mode the code is index + 71, so 0 gives 0x47 and 184 gives 255, the most a byte holds.
// Beyond that the code stays 255 and the excess goes to the offset registers: 220 gives 291, an
// offset of 36 (0x24). In offset mode the byte is index - 127 in two's complement: 0 gives 0x81,
// 126 gives 0xFF, 130 gives 0x03. Bit 4 of the first mode register ends up set for VID and clear
// for offset mode; bit 5 of the second is set when offsets are in use.
const RailWriteCase kRailWritesCases[] = {
    {"VID 0",
     false,
     0x40,
     0,
     {{0x14, 0x47}, {0x1D, 0x50}, {0x1E, 0x0F}, {0x07, 0x55}},
     "trakC1+ nVolIndex  : 0x47\r\n"},
    {"VID 184: code 255 straight in",
     false,
     0x40,
     184,
     {{0x14, 0xFF}, {0x1E, 0x0F}, {0x07, 0x55}, {0x0A, 0x55}},
     "trakC1+ nVolIndex  : 0xFF\r\n"},
    {"VID 185: the excess in the offsets, bit 5",
     false,
     0x40,
     185,
     {{0x14, 0xFF}, {0x1E, 0x2F}, {0x07, 0x01}, {0x08, 0x01}, {0x09, 0x01}, {0x0A, 0x01}},
     "trakC1+ nVolIndex  : 0xFF\r\n"},
    {"VID 220",
     false,
     0x40,
     220,
     {{0x14, 0xFF}, {0x1E, 0x2F}, {0x07, 0x24}, {0x0A, 0x24}},
     "trakC1+ nVolIndex  : 0xFF\r\n"},
    {"graphics VID 185",
     true,
     0x40,
     185,
     {{0x32, 0xFF}, {0x39, 0x50}, {0x3A, 0x2F}, {0x2B, 0x01}, {0x2C, 0x01}, {0x2D, 0x33}},
     "trakC3+ nVolIndex  : 0xFF\r\n"},
    {"graphics VID 10", true, 0x40, 10, {{0x32, 0x51}, {0x3A, 0x0F}, {0x2B, 0x55}}, "trakC3+ nVolIndex  : 0x51\r\n"},
    {"offset 127 is 0",
     false,
     0x00,
     127,
     {{0x07, 0x00}, {0x08, 0x00}, {0x09, 0x00}, {0x0A, 0x00}, {0x1D, 0x00}, {0x1E, 0x2F}, {0x14, 0xB4}},
     "trakC2+ nVolIndex  : 0x0\r\n"},
    {"offset 0 writes 0x81",
     false,
     0x10,
     0,
     {{0x07, 0x81}, {0x0A, 0x81}, {0x1D, 0x00}},
     "trakC2+ nVolIndex  : 0x81\r\n"},
    {"offset 254 writes 0x7F", false, 0x00, 254, {{0x07, 0x7F}, {0x0A, 0x7F}}, "trakC2+ nVolIndex  : 0x7F\r\n"},
    {"offset 126 writes 0xFF", false, 0x00, 126, {{0x07, 0xFF}}, "trakC2+ nVolIndex  : 0xFF\r\n"},
    {"graphics offset 130",
     true,
     0x00,
     130,
     {{0x2B, 0x03}, {0x2C, 0x03}, {0x2D, 0x33}, {0x3A, 0x2F}},
     "trakC4+ nVolIndex  : 0x3\r\n"},
};
class RailWrites : public BoardVoltageTest, public ::testing::WithParamInterface<RailWriteCase> {};

TEST_P(RailWrites, Case) {
    const RailWriteCase& c = GetParam();
    SetVrm(c.graphics ? 0x39 : 0x1D, c.mode1);
    // 0x55 marks the offset registers, so a case that still expects 0x55 shows no offset was
    // written. The 0x0F below shows that the low mode bits survive: it becomes 0x2F, not 0x20.
    for (uint8_t reg : {0x07, 0x08, 0x09, 0x0A, 0x2B, 0x2C}) SetVrm(reg, 0x55);
    SetVrm(0x1E, 0x0F);
    SetVrm(0x3A, 0x0F);
    Build();
    C_VRM_VOLTAGE_ITEM* item = c.graphics ? VrmGraphicsVoltage : VrmCoreVoltage;
    ITEM_STATUS s = Set(item, c.index, ITEM_OP_APPLY | ITEM_OP_STORE);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    for (auto& r : c.after) EXPECT_EQ(Vrm(r.first), r.second) << "register " << int(r.first);
    char start[64];
    // The opening trace carries the index as given, the later one the code worked out from it.
    std::snprintf(start, sizeof start, "trakC0+ dCurrentIndex  : 0x%X\r\n", unsigned(c.index));
    EXPECT_TRUE(Traced(start));
    EXPECT_TRUE(Traced(c.trace));
    // The regulator items never store.
    EXPECT_EQ(Setting(c.graphics ? 0x170 : 0x15E, 1), 0u);
}
INSTANTIATE_TEST_SUITE_P(Cases, RailWrites, ::testing::ValuesIn(kRailWritesCases), CaseName());

// The regulator traffic of one write, in order: 'r' a read, 'w' a write.
struct RailWritesRunTheirRegistersInOrderCase {
    const char* what;
    bool graphics;
    uint8_t mode1;  // at construction
    int32_t index;
    std::vector<std::pair<char, uint8_t>> traffic;
};
// Both mode registers are read and written back before any voltage register is written. A VID
// index past 184 then writes the offsets, goes through the second mode register again and writes
// the VID code last. The core rail has four offset registers, the graphics rail two. Offset mode
// leaves the VID register alone.
const RailWritesRunTheirRegistersInOrderCase kRailWritesRunTheirRegistersInOrderCases[] = {
    {"VID", false, 0x40, 10, {{'r', 0x1D}, {'w', 0x1D}, {'r', 0x1E}, {'w', 0x1E}, {'w', 0x14}}},
    {"VID past the last code",
     false,
     0x40,
     190,
     {{'r', 0x1D},
      {'w', 0x1D},
      {'r', 0x1E},
      {'w', 0x1E},
      {'w', 0x07},
      {'w', 0x08},
      {'w', 0x09},
      {'w', 0x0A},
      {'r', 0x1E},
      {'w', 0x1E},
      {'w', 0x14}}},
    {"graphics VID past the last code",
     true,
     0x40,
     190,
     {{'r', 0x39},
      {'w', 0x39},
      {'r', 0x3A},
      {'w', 0x3A},
      {'w', 0x2B},
      {'w', 0x2C},
      {'r', 0x3A},
      {'w', 0x3A},
      {'w', 0x32}}},
    {"offset",
     false,
     0x00,
     100,
     {{'r', 0x1D}, {'w', 0x1D}, {'r', 0x1E}, {'w', 0x1E}, {'w', 0x07}, {'w', 0x08}, {'w', 0x09}, {'w', 0x0A}}},
    {"graphics offset",
     true,
     0x00,
     100,
     {{'r', 0x39}, {'w', 0x39}, {'r', 0x3A}, {'w', 0x3A}, {'w', 0x2B}, {'w', 0x2C}}},
};
class RailWritesRunTheirRegistersInOrder
    : public BoardVoltageTest,
      public ::testing::WithParamInterface<RailWritesRunTheirRegistersInOrderCase> {};

TEST_P(RailWritesRunTheirRegistersInOrder, Case) {
    const RailWritesRunTheirRegistersInOrderCase& c = GetParam();
    SetVrm(c.graphics ? 0x39 : 0x1D, c.mode1);
    Build();
    // Drops the traffic of construction, which also reads the mode registers, so that only the
    // write is compared.
    bus().transactions.clear();
    ASSERT_EQ(Set(c.graphics ? VrmGraphicsVoltage : VrmCoreVoltage, c.index).Status, ITEM_STATUS_OK);
    std::vector<std::pair<char, uint8_t>> seen;
    for (const sim::SmbusTransaction& t : bus().transactions) {
        EXPECT_EQ(t.address, kVrm);
        seen.push_back({t.read ? 'r' : 'w', t.reg});
    }
    EXPECT_EQ(seen, c.traffic);
}
INSTANTIATE_TEST_SUITE_P(Cases, RailWritesRunTheirRegistersInOrder,
                         ::testing::ValuesIn(kRailWritesRunTheirRegistersInOrderCases), CaseName());

// Apply alone opens the way to the hardware. A bare store request is still answered with OK,
// though it causes no bus traffic and leaves the settings field at 0.
TEST_F(BoardVoltageTest, RailWithoutApplyTouchesNothing) {
    Build();
    for (C_VRM_VOLTAGE_ITEM* item : {VrmCoreVoltage, VrmGraphicsVoltage}) {
        bus().transactions.clear();
        ITEM_STATUS s = Set(item, 100, ITEM_OP_STORE);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_TRUE(bus().transactions.empty());
    }
    EXPECT_EQ(Setting(0x15E, 1), 0u);
}

// ---- regulator rails: reads ----

struct RailReadCase {
    const char* what;
    uint8_t mode1, mode2;                           // at construction
    std::vector<std::pair<uint8_t, uint8_t>> regs;  // after construction
    int32_t value;
};

// Reading reverses the write. In VID mode the value is the code - 71, plus the offset register if
// bit 5 of the second mode register was set at construction: 0xFF with offset 3 gives 184 + 3 =
// 187. In offset mode it is the signed byte + 127, so 0x81 gives 0 and 0x05 gives 132. 0x80 would
// come to -1, below the first index, and reads as 127 instead.
const RailReadCase kRailReadsCases[] = {
    {"VID 0xB4", 0x40, 0x00, {{0x14, 0xB4}}, 109},
    {"VID 71 is index 0", 0x40, 0x00, {{0x14, 71}}, 0},
    {"VID with offsets added (bit 5 at construction)", 0x40, 0x20, {{0x14, 0xFF}, {0x07, 0x03}}, 187},
    {"VID, bit 5 only now: no offset", 0x40, 0x00, {{0x14, 0xFF}, {0x07, 0x03}, {0x1E, 0x20}}, 184},
    {"VID, bit 5 cleared since: still added", 0x40, 0x20, {{0x14, 0x80}, {0x07, 0x02}, {0x1E, 0x00}}, 59},
    {"offset 0x05", 0x00, 0x00, {{0x07, 0x05}}, 132},
    {"offset 0x00", 0x00, 0x00, {{0x07, 0x00}}, 127},
    {"offset 0x7F", 0x00, 0x00, {{0x07, 0x7F}}, 254},
    {"offset 0x80 reads as 127", 0x00, 0x00, {{0x07, 0x80}}, 127},
    {"offset 0x81", 0x00, 0x00, {{0x07, 0x81}}, 0},
    {"offset 0xFF", 0x00, 0x00, {{0x07, 0xFF}}, 126},
    {"offset mode: the VID register is not read", 0x00, 0x20, {{0x07, 0x01}, {0x14, 0x90}}, 128},
};
class RailReads : public BoardVoltageTest, public ::testing::WithParamInterface<RailReadCase> {};

TEST_P(RailReads, Case) {
    const RailReadCase& c = GetParam();
    SetVrm(0x1D, c.mode1);
    SetVrm(0x1E, c.mode2);
    Build();
    // Changed only after the mode has been read, which is what lets the bit 5 cases tell the
    // remembered mode from the current register.
    for (auto& r : c.regs) SetVrm(r.first, r.second);
    ITEM_STATUS s = Get(VrmCoreVoltage);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, c.value);
    char line[64];
    std::snprintf(line, sizeof line, "trakD1+ dOutValue  : 0x%X\r\n", unsigned(c.value));
    EXPECT_TRUE(Traced(line));
}
INSTANTIATE_TEST_SUITE_P(Cases, RailReads, ::testing::ValuesIn(kRailReadsCases), CaseName());

// 190 + 71 is 261, so the write leaves 255 in the VID register and 6 in the offsets. Bit 5 was
// clear at construction, so the read leaves out the 6 and returns 255 - 71 = 184.
TEST_F(BoardVoltageTest, AWriteAndReadBackFollowTheConstructionTimeMode) {
    Build();  // VID mode, bit 5 clear
    ASSERT_EQ(Set(VrmCoreVoltage, 190).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Vrm(0x1E) & 0x20, 0x20);          // the register has it now ...
    EXPECT_EQ(Get(VrmCoreVoltage).value, 184);  // ... the item does not look
}

// 255 - 71 + 4 is 188, or 0xBC. The 9 in register 0x07 belongs to the core rail and would show up
// in the sum if the wrong offset were read.
TEST_F(BoardVoltageTest, GraphicsReadAddsItsOwnOffsetRegister) {
    SetVrm(0x3A, 0x20);
    Build();
    SetVrm(0x32, 0xFF);
    SetVrm(0x2B, 0x04);
    SetVrm(0x07, 0x09);
    EXPECT_EQ(Get(VrmGraphicsVoltage).value, 188);
    EXPECT_TRUE(Traced("trakD2+ dOutValue  : 0xBC\r\n"));
    EXPECT_TRUE(Traced("trakD0+ dCurrentIndex  : 0xFF, dID  : 0x3020061, ModeValue1  : 0x40\r\n"));
}

// Only the mode registers read at load count a failed read as 0; a read or
// write of the item itself that the controller did not complete fails.
TEST_F(BoardVoltageTest, FailedTransfersFailTheItem) {
    Build();  // VID mode
    bus().Disconnect(kVrm);
    EXPECT_EQ(Get(VrmCoreVoltage).Status, ITEM_STATUS_FAILED);
    // A failed read leaves the value as it was, so it still holds the pattern the status was
    // filled with.
    EXPECT_EQ(Get(VrmCoreVoltage).value, PatternStatus().value);
}

// A controller absent at load: its mode registers read 0, offset mode.
TEST_F(BoardVoltageTest, FailedTransfersAtLoadChooseOffsetModeAndFailTheItem) {
    bus().Disconnect(kVrm);
    Build();  // mode registers read 0: offset mode
    ITEM_INFO info = Info(VrmCoreVoltage);
    EXPECT_EQ(info.Min, 0xFFFD85);
    EXPECT_EQ(info.Count, 255);
    EXPECT_EQ(Get(VrmCoreVoltage).Status, ITEM_STATUS_FAILED);
    // Index 3 lies within the 255 offered, so the refusal comes from the transfer and not from the
    // range check.
    EXPECT_EQ(Set(VrmCoreVoltage, 3).Status, ITEM_STATUS_FAILED);
}

// ---- the board voltage controller ----

struct MiscCase {
    const char* what;
    // The address of the item pointer, because this table is initialized before the chain has
    // built the items; the pointer is followed only when a case runs.
    C_MISC_VOLTAGE** item;
    uint8_t reg;
    uint32_t offset;
    // The index whose controller code is 0, which is also the item's value in the descriptor table
    // at the end.
    int32_t d;
};

const MiscCase kMiscItems[] = {
    {"Memory Controller Voltage", &MemoryControllerVoltage, 3, 0x1A2, 11},
    {"CPU Input Voltage", &CpuInputVoltage, 1, 0x18E, 30},
    {"PLL Termination Voltage", &PllTerminationVoltage, 2, 0x19A, 25},
};

struct MiscStep {
    int32_t delta;  // index - d
    // Sign and magnitude: bit 7 marks a negative step and the low bits hold its size, so -11 is
    // 0x8B and not the 0xF5 of two's complement. No lower step fits all three items, as -11
    // already takes the first one to index 0.
    uint8_t code;
};
struct MiscVoltageAtAndAroundItsDefaultCase {
    std::string what;
    MiscCase m;
    MiscStep st;
};
// Each controller item at its default index and around it.
std::vector<MiscVoltageAtAndAroundItsDefaultCase> MiscVoltageAtAndAroundItsDefaultCases() {
    // +30 is the top of "CPU Input Voltage" (index 60 of 61).
    const MiscStep steps[] = {{0, 0x00}, {-1, 0x81}, {1, 0x01}, {-11, 0x8B}, {30, 0x1E}};
    std::vector<MiscVoltageAtAndAroundItsDefaultCase> cases;
    for (const MiscCase& m : kMiscItems)
        for (const MiscStep& st : steps) cases.push_back({std::string(m.what) + " " + std::to_string(st.delta), m, st});
    return cases;
}
class MiscVoltageAtAndAroundItsDefault : public BoardVoltageTest,
                                         public ::testing::WithParamInterface<MiscVoltageAtAndAroundItsDefaultCase> {};

TEST_P(MiscVoltageAtAndAroundItsDefault, Case) {
    const MiscCase& m = GetParam().m;
    const MiscStep& st = GetParam().st;
    Build();
    // 0x77 is none of the expected codes, so even a step whose code is 0x00 shows that the
    // register was written.
    bus().SetReg(kMisc, m.reg, 0x77);
    int32_t v = m.d + st.delta;
    ITEM_STATUS s = Set(*m.item, v, ITEM_OP_STORE | ITEM_OP_APPLY);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(bus().Reg(kMisc, m.reg), st.code);
    EXPECT_EQ(Setting(m.offset, 2), uint32_t(v + 1));
    EXPECT_EQ(Get(*m.item).value, v);
    char line[64];
    std::snprintf(line, sizeof line, "C_MISC_VOLTAGE::SetItem nVolIndex = %X\r\n", unsigned(st.code));
    EXPECT_TRUE(Traced(line));
}
INSTANTIATE_TEST_SUITE_P(Cases, MiscVoltageAtAndAroundItsDefault,
                         ::testing::ValuesIn(MiscVoltageAtAndAroundItsDefaultCases()), CaseName());

TEST_F(BoardVoltageTest, MiscVoltageReads) {
    struct Case {
        uint8_t r;
        int32_t delta;
    };
    // 0x85 is the sign bit plus 5 and gives 11 - 5 = 6; 0x80 is a negative zero and reads as the
    // default. 0x7F gives 138, past the 101 indices on offer, and is returned without clamping.
    const Case cases[] = {{0x00, 0}, {0x05, 5}, {0x85, -5}, {0x80, 0}, {0x7F, 127}};
    Build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        bus().SetReg(kMisc, 3, c.r);
        ITEM_STATUS s = Get(MemoryControllerVoltage);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, 11 + c.delta);
    }
    EXPECT_TRUE(Traced("C_MISC_VOLTAGE::GetItem Start...\r\n"));
    EXPECT_TRUE(Traced("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x8A\r\n"));
    // No controller: no reading.
    bus().Disconnect(kMisc);
    ITEM_STATUS s = Get(CpuInputVoltage);
    EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(s.value, PatternStatus().value);
}

TEST_F(BoardVoltageTest, MiscVoltageStoreAndApplyApart) {
    Build();
    bus().SetReg(kMisc, 3, 0x44);
    ASSERT_EQ(Set(MemoryControllerVoltage, 20, ITEM_OP_STORE).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Setting(0x1A2, 2), 21u);
    EXPECT_EQ(bus().Reg(kMisc, 3), 0x44);
    ASSERT_EQ(Set(MemoryControllerVoltage, 5, ITEM_OP_APPLY).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Setting(0x1A2, 2), 21u);
    // 5 - 11 is -6, written as 0x86.
    EXPECT_EQ(bus().Reg(kMisc, 3), 0x86);
    // An index past the range is refused before a count is computed.
    ASSERT_EQ(Set(MemoryControllerVoltage, 400, ITEM_OP_APPLY).Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(bus().Reg(kMisc, 3), 0x86);
    // Index 400 would give 400 - 11 = 389, or 0x185, so this line in the trace would mean the
    // range was checked too late.
    EXPECT_FALSE(Traced("C_MISC_VOLTAGE::SetItem nVolIndex = 185\r\n"));
}

// ---- GPIO rails ----

struct GpioCase {
    const char* what;
    C_GPIO_VOLTAGE_ITEM** item;
    uint32_t pad;
    uint32_t offset;
};

const GpioCase kGpioItems[] = {
    {"CPU 1.8V Small Rail", &Cpu18SmallRail, 0x08000014, 0x198},
    {"PCH Core Voltage", &PchCoreVoltage, 0x08000013, 0x219},
    {"PCH 1.05V Primary Voltage", &Pch105PrimaryVoltage, 0x08000015, 0x217},
    {"PCH 1.8V Primary Voltage", &Pch18PrimaryVoltage, 0x08110015, 0x21B},
};

// These rails have two indices: 1 makes the pad an output driven high, 0 turns the output off and
// the input on.
class GpioRailsThroughThePadModes : public BoardVoltageTest, public ::testing::WithParamInterface<GpioCase> {};

TEST_P(GpioRailsThroughThePadModes, Case) {
    struct Step {
        int32_t value;
        // State expected after the step; a refused step repeats the state of the step before it.
        bool output_high;
        int32_t status;
    };
    // 2 and 3 are past the two indices: refused, the pad stays as it was.
    const Step steps[] = {{1, true, ITEM_STATUS_OK},
                          {0, false, ITEM_STATUS_OK},
                          {3, false, ITEM_STATUS_FAILED},
                          {1, true, ITEM_STATUS_OK},
                          {2, true, ITEM_STATUS_FAILED}};
    const GpioCase& g = GetParam();
    Build();
    EXPECT_EQ(Get(*g.item).value, 0);
    for (const Step& st : steps) {
        SCOPED_TRACE(st.value);
        ITEM_STATUS s = Set(*g.item, st.value, ITEM_OP_APPLY);
        EXPECT_EQ(s.Status, st.status);
        EXPECT_EQ(pads().OutputEnabled(g.pad), st.output_high);
        EXPECT_EQ(pads().InputEnabled(g.pad), !st.output_high);
        if (st.output_high) {
            EXPECT_TRUE(pads().OutputLevel(g.pad));
        }
        EXPECT_EQ(Get(*g.item).value, st.output_high ? 1 : 0);
    }
    // Only while the pad reads as output high.
    Set(*g.item, 1, ITEM_OP_APPLY);
    // The output stays enabled but its level goes low, so a reading of 0 shows that the item looks
    // at the level as well as the direction.
    pads().SetDw0(g.pad, pads().Dw0(g.pad) & ~sim::PchGpio::kTxState);
    EXPECT_EQ(Get(*g.item).value, 0);
    EXPECT_EQ(Setting(g.offset, 2), 0u);
}
INSTANTIATE_TEST_SUITE_P(Cases, GpioRailsThroughThePadModes, ::testing::ValuesIn(kGpioItems), CaseName());

// A bare store must leave the pad's DW0 unchanged, and index 0 is kept as 1, distinct from the 0
// of a field not yet stored.
TEST_F(BoardVoltageTest, GpioRailStoresIndexPlusOne) {
    Build();
    uint32_t dw0 = pads().Dw0(0x08000013);
    ASSERT_EQ(Set(PchCoreVoltage, 1, ITEM_OP_STORE).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Setting(0x219, 2), 2u);
    EXPECT_EQ(pads().Dw0(0x08000013), dw0);
    ASSERT_EQ(Set(PchCoreVoltage, 0, ITEM_OP_STORE | ITEM_OP_APPLY).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Setting(0x219, 2), 1u);
}

// The host may send any 32-bit value: the ends of the range are indices no
// item offers, refused before a code or a stored index is computed.
// The items the chain built, as the base class the table names them by.
C_NVRAM_ITEM* core = nullptr;
// Base class pointers are needed because the address of a derived class pointer does not convert
// to C_NVRAM_ITEM**. They stay null until the test fills them after Build().
C_NVRAM_ITEM* memory = nullptr;
C_NVRAM_ITEM* pch = nullptr;

struct ValuesAtTheEndsCase {
    const char* what;
    C_NVRAM_ITEM** item;
    int32_t value;
    uint32_t operation;
    uint8_t address, reg;
    uint32_t offset;  // settings field, 0 for none
};
// The range check has to precede the arithmetic: INT32_MAX + 71, INT32_MIN - 11 and INT32_MAX + 1
// all overflow a signed 32-bit integer. The GPIO row has no controller register of its own and
// borrows register 3 as one that must not change.
const ValuesAtTheEndsCase kValuesAtTheEndsOfThe32BitRangeAreRefusedCases[] = {
    {"VID code of the largest index", &core, INT32_MAX, ITEM_OP_APPLY, kVrm, 0x14, 0},
    {"controller code of the smallest index", &memory, INT32_MIN, ITEM_OP_APPLY | ITEM_OP_STORE, kMisc, 3, 0x1A2},
    {"controller store of the largest index", &memory, INT32_MAX, ITEM_OP_STORE, kMisc, 3, 0x1A2},
    {"GPIO rail store of the largest index", &pch, INT32_MAX, ITEM_OP_STORE, kMisc, 3, 0x219},
};
class ValuesAtTheEndsOfThe32BitRangeAreRefused : public BoardVoltageTest,
                                                 public ::testing::WithParamInterface<ValuesAtTheEndsCase> {};

TEST_P(ValuesAtTheEndsOfThe32BitRangeAreRefused, Case) {
    const ValuesAtTheEndsCase& c = GetParam();
    SetVrm(0x14, 0x77);
    SetVrm(0x1E, 0x20);
    Build();
    core = VrmCoreVoltage;
    memory = MemoryControllerVoltage;
    pch = PchCoreVoltage;
    bus().SetReg(kMisc, 3, 0x77);
    if (c.offset) SetSetting(c.offset, 2, 0x5555);
    // Counted after Build() so that only the Set call is measured. The count also catches a write
    // that puts back the same value.
    size_t writes = bus().WritesTo(c.address).size();
    ITEM_STATUS s = Set(*c.item, c.value, c.operation);
    EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(bus().Reg(c.address, c.reg), 0x77);
    EXPECT_EQ(bus().WritesTo(c.address).size(), writes);
    if (c.offset) {
        EXPECT_EQ(Setting(c.offset, 2), 0x5555u);
    }
    EXPECT_EQ(Vrm(0x1E), 0x20);
}
INSTANTIATE_TEST_SUITE_P(Cases, ValuesAtTheEndsOfThe32BitRangeAreRefused,
                         ::testing::ValuesIn(kValuesAtTheEndsOfThe32BitRangeAreRefusedCases), CaseName());

// The regulator rails show the VID figures because the simulated controller starts in that mode.
TEST_F(BoardVoltageTest, RegisteredInChainOrderWithTheirDescriptors) {
    const ExpectedItem cases[] = {
        {0x03020027, "Actual VRM Core Voltage", 0x08000000, 0, 600, 5, 221},
        {0x0302001B, "Memory Controller Voltage", 0x08000000, 11, 0xFE0188F8, 1000, 101},
        {0x03020034, "CPU Input Voltage", 0x08000000, 30, 0xFE0249F0, 1000, 61},
        {0x03020035, "CPU 1.8V Small Rail", 0x08000000, 0, 0xFE02BF20, 10000, 2},
        {0x03020036, "PLL Termination Voltage", 0x08000000, 25, 0xFE013880, 1000, 101},
        {0x03020037, "PCH Core Voltage", 0x08000000, 0, 0xFE014050, 10000, 2},
        {0x03020038, "PCH 1.05V Primary Voltage", 0x08000000, 0, 0xFE019A28, 10000, 2},
        {0x03020039, "PCH 1.8V Primary Voltage", 0x08000000, 0, 0xFE02BF20, 10000, 2},
        {0x03020061, "CPU Graphics Voltage", 0x08000000, 0, 600, 5, 221},
    };
    Build();
    int32_t previous = ExpectRegisteredInOrder(cases);
    // The PMIC items follow.
    EXPECT_GT(RefHostFind(0x030E0010), previous);
}

}  // namespace
