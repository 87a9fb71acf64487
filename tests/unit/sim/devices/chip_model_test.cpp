// The simulated Super I/O chip on its own: configuration mode, register
// files, GPIO data registers and the hardware-monitor banks, driven through
// raw port accesses.
#include <gtest/gtest.h>

#include "platform/hw.h"
#include "support/superio_fixture.h"

namespace {

using ChipModel = SuperIoTest;

// Drives the chip through two port pairs and compares the results with its state as seen through
// chip(). Configuration registers use index port 0x2E and data port 0x2F: Enter must come first,
// then Select, then Read or Write, and 0xAA on the index port ends the mode. The monitor banks use
// 0x295 and 0x296 and need no such entry. Tests preset registers and pin levels through chip(),
// which bypasses the ports and works in either mode.
void Enter() {
    WritePortByte(0x2E, 0x87);
    WritePortByte(0x2E, 0x87);
}
// Register 0x07 holds the selected device, which stays in force for later Read and Write calls
// until the next Select.
void Select(uint8_t device) {
    WritePortByte(0x2E, 0x07);
    WritePortByte(0x2F, device);
}
// Moves the index to reg as a side effect; outside configuration mode the result is 0xFF.
uint8_t Read(uint8_t reg) {
    WritePortByte(0x2E, reg);
    return ReadPortByte(0x2F);
}
void Write(uint8_t reg, uint8_t value) {
    WritePortByte(0x2E, reg);
    WritePortByte(0x2F, value);
}

TEST_F(ChipModel, AccessesOutsideConfigurationModeAreIgnored) {
    chip().SetRegister(0x08, 0xF9, 0x5A);
    EXPECT_FALSE(chip().in_config_mode());
    // No Enter came before, so neither this nor the write below may take effect: the device stays
    // 0x00 and the register keeps 0x5A.
    Select(0x08);
    Write(0xF9, 0x11);
    EXPECT_EQ(Read(0xF9), 0xFF);
    EXPECT_EQ(ReadPortByte(0x2E), 0xFF);
    EXPECT_EQ(chip().Register(0x08, 0xF9), 0x5A);
    EXPECT_EQ(chip().selected_device(), 0x00);
    EXPECT_TRUE(chip().config_writes.empty());
    EXPECT_GT(chip().ignored_accesses, 0u);
}

TEST_F(ChipModel, EnterNeedsTheKeyTwiceInARowAndLeaveTakesItAway) {
    struct Case {
        const char* what;
        std::vector<uint8_t> index_writes;
        bool entered;
    };
    const Case cases[] = {
        {"one key", {0x87}, false},
        {"key, other, key", {0x87, 0x55, 0x87}, false},
        {"two keys", {0x87, 0x87}, true},
        {"other then two keys", {0x01, 0x87, 0x87}, true},
        {"two keys, leave", {0x87, 0x87, 0xAA}, false},
        {"leave outside the mode", {0xAA}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Also breaks off a half-entered key. Without it, the single 0x87 of the first case and
        // the leading 0x87 of the second would together enter the mode.
        WritePortByte(0x2E, 0xAA);  // start outside the mode
        for (uint8_t v : c.index_writes) WritePortByte(0x2E, v);
        EXPECT_EQ(chip().in_config_mode(), c.entered);
    }
}

TEST_F(ChipModel, EveryLogicalDeviceHasItsOwnRegisterFileAndGlobalsAreShared) {
    Enter();
    Select(0x08);
    Write(0x30, 0x10);
    Write(0xF9, 0x22);
    Select(0x0D);
    Write(0xF0, 0x08);
    // The same register number that device 0x08 set to 0x10; both values must survive.
    Write(0x30, 0x01);
    Write(0x2A, 0x77);            // global
    EXPECT_EQ(Read(0x20), 0xB7);  // chip id, global
    EXPECT_EQ(Read(0x21), 0x21);
    Select(0x08);
    EXPECT_EQ(Read(0x30), 0x10);
    EXPECT_EQ(Read(0xF9), 0x22);
    EXPECT_EQ(Read(0xF0), 0xFF);  // group 1 direction: all inputs after reset
    // Written while 0x0D was selected and read back under 0x08, which shows that the register is
    // shared.
    EXPECT_EQ(Read(0x2A), 0x77);
    EXPECT_EQ(Read(0x07), 0x08);
    WritePortByte(0x2E, 0xAA);
    EXPECT_EQ(chip().Register(0x0D, 0xF0), 0x08);
    EXPECT_EQ(chip().Register(0x0D, 0x30), 0x01);
    EXPECT_EQ(chip().Register(0x08, 0x30), 0x10);
    EXPECT_EQ(chip().Register(0x00, 0x2A), 0x77);
    // The two key writes in Enter count as one entry.
    EXPECT_EQ(chip().config_entries, 1u);
    EXPECT_EQ(chip().config_exits, 1u);
}

TEST_F(ChipModel, DataRegistersReadInputLevelsAndDrivenOutputs) {
    // Group 9: device 0x07, direction 0xE8, data 0xE9.
    chip().SetRegister(0x07, 0xE8, 0xF0);  // bits 4-7 inputs, 0-3 outputs
    // Pin numbers are the group times ten plus the bit, so 97 is bit 7 of group 9.
    chip().SetInputLevel(97, true);
    chip().SetInputLevel(94, false);
    chip().SetInputLevel(90, true);  // an output: its input level does not show
    Enter();
    Select(0x07);
    Write(0xE9, 0x0F | 0x10);  // drive 0-3 high; bit 4 is an input
    // Inputs show their level and outputs their latch: bit 7 is high (0x80), bit 4 is low despite
    // the 1 written to it, and bits 0-3 are driven high (0x0F), which makes 0x8F.
    EXPECT_EQ(Read(0xE9), 0x8F);
    WritePortByte(0x2E, 0xAA);
    EXPECT_TRUE(chip().PinLevel(97));
    EXPECT_FALSE(chip().PinLevel(94));
    EXPECT_TRUE(chip().PinLevel(90));
    EXPECT_TRUE(chip().IsOutput(90));
    EXPECT_FALSE(chip().IsOutput(97));
    EXPECT_EQ(chip().Register(0x07, 0xE9), 0x1F);  // the latch holds what was written
}

TEST_F(ChipModel, HardwareMonitorBanksSelectedByRegister4E) {
    chip().SetHwmRegister(0x02, 0x10, 0x22);
    chip().SetHwmRegister(0x0A, 0x10, 0xAA);
    WritePortByte(0x295, 0x4E);
    EXPECT_EQ(ReadPortByte(0x296), 0x80);  // reset value
    // The low bits pick the bank, here 0x02, while the top bit stays set as in the reset value
    // 0x80.
    WritePortByte(0x296, 0x82);
    WritePortByte(0x295, 0x10);
    EXPECT_EQ(ReadPortByte(0x296), 0x22);
    // The index was left at 0x10, so it must return to 0x4E before the bank can change.
    WritePortByte(0x295, 0x4E);
    WritePortByte(0x296, 0x8A);
    WritePortByte(0x295, 0x10);
    EXPECT_EQ(ReadPortByte(0x296), 0xAA);
    WritePortByte(0x296, 0x55);
    EXPECT_EQ(chip().HwmRegister(0x0A, 0x10), 0x55);
    EXPECT_EQ(chip().HwmRegister(0x03, 0x4E), 0x8A);  // the same register in every bank
    // Only data port writes are recorded: 0x82, 0x8A and 0x55. The last carries bank 0x0A,
    // selected by 0x8A.
    ASSERT_EQ(chip().hwm_writes.size(), 3u);
    EXPECT_EQ(chip().hwm_writes[2].bank, 0x0A);
    EXPECT_EQ(chip().hwm_writes[2].reg, 0x10);
    EXPECT_EQ(chip().hwm_writes[2].value, 0x55);
    EXPECT_FALSE(chip().in_config_mode());  // the monitor needs no configuration mode
}

TEST_F(ChipModel, InstallingAgainKeepsTheChip) {
    sim::SuperIoChip* before = &chip();
    chip().SetRegister(0x0D, 0xE1, 0x03);
    // A second install must find the existing chip: a new one would change the pointer or lose the
    // 0x03 set above.
    sim::InstallBoardGpio(board());
    EXPECT_EQ(sim::FindSuperIo(board()), before);
    EXPECT_EQ(chip().Register(0x0D, 0xE1), 0x03);
}

}  // namespace
