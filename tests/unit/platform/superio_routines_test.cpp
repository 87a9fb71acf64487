// The Super I/O configuration transactions, the hardware-monitor bank access
// and the GPIO pin routines, as the chip's ports and registers saw them.
#include <gtest/gtest.h>

#include "platform/superio.h"
#include "support/superio_fixture.h"

namespace {

using SuperIoRoutines = SuperIoTest;

constexpr char o = 'o', i = 'i';
// The configuration registers and the hardware monitor are reached the same way: a register number
// goes to the index port and the value then moves through the data port one address above it.
constexpr uint16_t IDX = 0x2E, DAT = 0x2F, HIDX = 0x295, HDAT = 0x296;

// Enter, select device d, register r.
std::vector<ChipAccess> Open(uint8_t d, uint8_t r) {
    // The two 0x87 writes open configuration mode. The device number goes into register 0x07, and
    // r is left selected in the index port, so the data access appended by a caller applies to r.
    return {{o, IDX, 0x87}, {o, IDX, 0x87}, {o, IDX, 0x07}, {o, DAT, d}, {o, IDX, r}};
}
// Takes the left side by value and extends that copy, so a row can chain Open, its own accesses
// and kLeave without changing any of them.
std::vector<ChipAccess> operator+(std::vector<ChipAccess> a, const std::vector<ChipAccess>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Writing 0xAA to the index port ends configuration mode; each expected sequence in the first test
// closes with it.
const std::vector<ChipAccess> kLeave = {{o, IDX, 0xAA}};

// The whole port log is compared, so an extra, missing or reordered access fails a row just as a
// wrong value does.
TEST_F(SuperIoRoutines, EachConfigurationRoutineIsOneTransaction) {
    chip().SetRegister(0x0D, 0xE1, 0x5C);
    chip().SetRegister(0x08, 0x30, 0x12);
    struct Case {
        const char* what;
        void (*run)();
        std::vector<ChipAccess> ports;
        uint8_t device, reg, after;
    };
    // The rows share one chip and run in order: "set bits" starts from the 0x5C that "read" left,
    // giving 0x5C | 0x03 = 0x5F. "clear bits" gives 0x12 without 0x10 = 0x02. The last row writes
    // 0x2C with device 0x0F selected but finds it under device 0x00, because the simulated chip
    // files that register as global.
    const Case cases[] = {
        {"read", [] { EXPECT_EQ(SioReadConfig(0x0D, 0xE1), 0x5C); },
         Open(0x0D, 0xE1) + std::vector<ChipAccess>{{i, DAT, 0x5C}} + kLeave, 0x0D, 0xE1, 0x5C},
        {"write", [] { SioWriteConfig(0x08, 0xF9, 0x3C); },
         Open(0x08, 0xF9) + std::vector<ChipAccess>{{o, DAT, 0x3C}} + kLeave, 0x08, 0xF9, 0x3C},
        {"set bits", [] { SioSetConfigBits(0x0D, 0xE1, 0x03); },
         Open(0x0D, 0xE1) + std::vector<ChipAccess>{{i, DAT, 0x5C}, {o, DAT, 0x5F}} + kLeave, 0x0D, 0xE1, 0x5F},
        {"clear bits", [] { SioClearConfigBits(0x08, 0x30, 0x10); },
         Open(0x08, 0x30) + std::vector<ChipAccess>{{i, DAT, 0x12}, {o, DAT, 0x02}} + kLeave, 0x08, 0x30, 0x02},
        {"global register", [] { SioWriteConfig(0x0F, 0x2C, 0x44); },
         Open(0x0F, 0x2C) + std::vector<ChipAccess>{{o, DAT, 0x44}} + kLeave, 0x00, 0x2C, 0x44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearSeen();
        // Counted as a difference, so the transactions of earlier rows do not matter.
        uint32_t entries = chip().config_entries;
        c.run();
        EXPECT_EQ(ChipPortLog(), c.ports);
        EXPECT_EQ(chip().Register(c.device, c.reg), c.after);
        EXPECT_EQ(chip().config_entries, entries + 1);
        EXPECT_FALSE(chip().in_config_mode());
    }
}

TEST_F(SuperIoRoutines, SelectBankKeepsTheHighNibble) {
    // The two nibbles differ, so keeping the high one and replacing the low one can be told apart:
    // 0x83 with bank 0x0C must become 0x8C. The index 0x4E is expected twice, once before the read
    // and once before the write back.
    chip().SetHwmRegister(0, 0x4E, 0x83);
    ClearSeen();
    HwmSelectBank(0x0C);
    const std::vector<ChipAccess> expected = {{o, HIDX, 0x4E}, {i, HDAT, 0x83}, {o, HIDX, 0x4E}, {o, HDAT, 0x8C}};
    EXPECT_EQ(ChipPortLog(), expected);
    EXPECT_EQ(chip().bank_select(), 0x8C);
    // 0x1A is cut to 0x0A and joined to the kept 0x80, giving 0x8A.
    HwmSelectBank(0x1A);  // only the low four bits of the bank count
    EXPECT_EQ(chip().bank_select(), 0x8A);
}

TEST_F(SuperIoRoutines, BankedReadAndWrite) {
    chip().SetHwmRegister(0, 0x4E, 0x80);
    chip().SetHwmRegister(0x02, 0x21, 0x64);
    ClearSeen();
    EXPECT_EQ(HwmRead(0x02, 0x21), 0x64);
    // The write selects its bank itself and does not rely on the one the read left: it finds 0x82
    // in the bank register and changes it to 0x8C before it touches 0x2F.
    HwmWrite(0x0C, 0x2F, 0x41);
    EXPECT_EQ(chip().HwmRegister(0x0C, 0x2F), 0x41);
    const std::vector<ChipAccess> expected = {
        {o, HIDX, 0x4E}, {i, HDAT, 0x80}, {o, HIDX, 0x4E}, {o, HDAT, 0x82}, {o, HIDX, 0x21}, {i, HDAT, 0x64},
        {o, HIDX, 0x4E}, {i, HDAT, 0x82}, {o, HIDX, 0x4E}, {o, HDAT, 0x8C}, {o, HIDX, 0x2F}, {o, HDAT, 0x41},
    };
    EXPECT_EQ(ChipPortLog(), expected);
}

// What ConfigSioGpio wrote, transaction by transaction.
struct PinCase {
    // The tens of a pin number are its group and the units its bit, so 97 is group 9 bit 7. An
    // inOut of 0 makes the pin an output, 1 an input.
    uint8_t pin, inOut, level;
    std::vector<sim::SuperIoChip::ConfigWrite> writes;  // device, register, value
    uint32_t transactions;
};

// The values are whole registers after one bit has changed from the reset state. For pin 97, bit 7
// is cleared in 0x0F/0xEA and in the direction register 0xE8, where 0 means output, and is set in
// the data register 0xE9. In each row the transactions are twice the listed writes: four writes
// give 8, three give 6.
TEST_F(SuperIoRoutines, ConfigSioGpioTouchesTheGroupsRegisters) {
    const PinCase cases[] = {
        // Group 9 bit 7 as an output driven high.
        {97, 0, 1, {{0x0F, 0xEA, 0x7F}, {0x07, 0x30, 0x08}, {0x07, 0xE8, 0x7F}, {0x07, 0xE9, 0x80}}, 8},
        // Group 0 bit 3 as an input: the data register is left alone, level ignored.
        {3, 1, 1, {{0x0F, 0xE9, 0xF7}, {0x08, 0x30, 0x02}, {0x08, 0xE0, 0xFF}}, 6},
        // Group 7 bit 1 as an output driven low.
        {71, 0, 0, {{0x0F, 0xE6, 0xFD}, {0x07, 0x30, 0x02}, {0x07, 0xE0, 0xFD}, {0x07, 0xE1, 0x00}}, 8},
        // Group 5 bit 0, output high.
        {50, 0, 1, {{0x0F, 0xE4, 0xFE}, {0x09, 0x30, 0x08}, {0x09, 0xF4, 0xFE}, {0x09, 0xF5, 0x01}}, 8},
    };
    for (const PinCase& c : cases) {
        SCOPED_TRACE(int(c.pin));
        Reinstall(sim::DefaultFirmwareConfig());  // a chip fresh from reset
        ClearSeen();
        OemLib::ConfigSioGpio(c.pin, c.inOut, c.level);
        const auto& w = chip().config_writes;
        // Every write is preceded by selecting its device through register 0x07.
        std::vector<sim::SuperIoChip::ConfigWrite> reg_writes;
        for (const auto& x : w)
            if (x.reg != 0x07) reg_writes.push_back(x);
        // Stops the test on a mismatch, because the loop below indexes both lists with the same k.
        ASSERT_EQ(reg_writes.size(), c.writes.size());
        for (size_t k = 0; k < c.writes.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(reg_writes[k].device, c.writes[k].device);
            EXPECT_EQ(reg_writes[k].reg, c.writes[k].reg);
            EXPECT_EQ(reg_writes[k].value, c.writes[k].value);
        }
        EXPECT_EQ(chip().config_entries, c.transactions);
        EXPECT_EQ(chip().config_exits, c.transactions);
        EXPECT_TRUE(chip().IsGpio(c.pin));
        EXPECT_EQ(chip().IsOutput(c.pin), c.inOut == 0);
        if (!c.inOut) {
            EXPECT_EQ(chip().PinLevel(c.pin), c.level != 0);
        }
        ASSERT_FALSE(lines().empty());
        char expected[96];
        std::snprintf(expected, sizeof expected, "OemLib::ConfigSioGpio, Pin = %d, InOut = %d, Level = %d.\r\n", c.pin,
                      c.inOut, c.level);
        EXPECT_EQ(lines()[0], expected);
    }
}

// Starts from registers that already hold other pins' bits. Adding bit 7 turns data 0x60 into
// 0xE0, and adding 0x08 turns the enable register 0x01 into 0x09; direction 0x0F already has bit 7
// clear and stays as it is.
TEST_F(SuperIoRoutines, OtherPinsOfTheGroupKeepTheirSettings) {
    chip().SetRegister(0x07, 0xE8, 0x0F);  // group 9: bits 0-3 inputs
    chip().SetRegister(0x07, 0xE9, 0x60);
    chip().SetRegister(0x07, 0x30, 0x01);
    OemLib::ConfigSioGpio(97, 0, 1);
    EXPECT_EQ(chip().Register(0x07, 0xE8), 0x0F);
    EXPECT_EQ(chip().Register(0x07, 0xE9), 0xE0);
    EXPECT_EQ(chip().Register(0x07, 0x30), 0x09);
    EXPECT_EQ(chip().Register(0x0F, 0xEA), 0x7F);
}

TEST_F(SuperIoRoutines, RejectedPinsTouchNothing) {
    // Both limits are tried: 78, 8 and 19 have a unit digit over 7, 100 is group 10, and 255 is
    // group 25 with an acceptable bit 5.
    const uint8_t pins[] = {78, 100, 8, 19, 255};
    for (uint8_t pin : pins) {
        SCOPED_TRACE(int(pin));
        ClearSeen();
        OemLib::ConfigSioGpio(pin, 0, 1);
        EXPECT_TRUE(ChipPortLog().empty());
        ASSERT_EQ(lines().size(), 2u);
        EXPECT_EQ(lines()[1], "Pin Number over 7 or Pin Group over 9.\r\n");
        ClearSeen();
        // A rejected pin reads as false, the same answer as a low pin; the trace line is what
        // tells them apart.
        EXPECT_FALSE(OemLib::ReadSioGpioLevel(pin));
        EXPECT_TRUE(ChipPortLog().empty());
        ASSERT_EQ(lines().size(), 2u);
        EXPECT_EQ(lines()[1], "Pin Number over 7 or Pin Group over 9.\r\n");
    }
}

TEST_F(SuperIoRoutines, ReadSioGpioLevelReadsOnlyTheDataRegister) {
    struct Case {
        uint8_t pin;
        bool input_high;
    };
    // Pin 3 is read both high and low, so a routine with a constant answer could not pass.
    const Case cases[] = {{3, true}, {3, false}, {52, true}, {97, true}, {17, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.pin));
        chip().SetInputLevel(c.pin, c.input_high);
        ClearSeen();
        EXPECT_EQ(OemLib::ReadSioGpioLevel(c.pin), c.input_high);
        // The size is tested first, so the element is not touched when the list is empty.
        EXPECT_TRUE(chip().config_writes.size() == 1 && chip().config_writes[0].reg == 0x07)
            << "only the device select is written";
        char expected[64];
        std::snprintf(expected, sizeof expected, "OemLib::ReadSioGpioLevel, Pin = %d.\r\n", c.pin);
        ASSERT_EQ(lines().size(), 1u);
        EXPECT_EQ(lines()[0], expected);
    }
}

TEST_F(SuperIoRoutines, LookupGivesDeviceAndDataRegister) {
    struct Case {
        uint8_t group;
        bool found;
        uint8_t device, data;
    };
    const Case cases[] = {{0, true, 0x08, 0xE1}, {5, true, 0x09, 0xF5}, {9, true, 0x07, 0xE9}, {10, false, 0x33, 0x44}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.group));
        // The odd starting values show that a failed lookup leaves both outputs alone: group 10
        // must still give 0x33 and 0x44.
        uint8_t device = 0x33, data = 0x44;
        EXPECT_EQ(SioGpioLookup(c.group, &device, &data), c.found);
        EXPECT_EQ(device, c.device);
        EXPECT_EQ(data, c.data);
    }
}

}  // namespace
