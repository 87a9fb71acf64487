// Chipset GPIO pads: addresses, the DW0 byte operations and the mode codes,
// as the sideband window of the simulated chipset saw them.
#include <gtest/gtest.h>

#include "platform/gpio.h"
#include "support/superio_fixture.h"

namespace {

using PchPads = SuperIoTest;

// Bits 16 to 23 of a pad number hold the group and the low bits the pad within it, so 0x08050010
// is group 5, pad 16.
constexpr uint32_t kCpuDetectPad = 0x08050010;
constexpr uint32_t kSysDetectPad = 0x080B000D;

// Builds the exact trace expected from one address lookup. %X drops leading zeros, so pad
// 0x08050010 appears as 0x8050010 and offset 0x0800 as 0x800.
std::string AddressLine(uint32_t pad, uint32_t pid, uint32_t offset) {
    char text[128];
    std::snprintf(text, sizeof text, "PchGpioPadToMmioAddress, GpioPad = 0x%X, Pid = 0x%X, Offset = 0x%X.\r\n", pad,
                  pid, offset);
    return text;
}

TEST_F(PchPads, PadAddresses) {
    struct Case {
        uint32_t pad;
        uint32_t address;  // 0: outside the table
        uint32_t pid, offset;
    };
    // An address is 0xE0000000 + (pid << 16) + offset, and pads lie 16 bytes apart. Pad 0x10 of
    // group 5 is at 0x0800 and pad 0x15 is 5 * 16 bytes on, at 0x0850.
    const Case cases[] = {
        {kCpuDetectPad, 0xE06D0800, 0x6D, 0x0800},
        {kSysDetectPad, 0xE06B0960, 0x6B, 0x0960},
        {0x08050015, 0xE06D0850, 0x6D, 0x0850},
        {0x00000000, 0xE06E0700, 0x6E, 0x0700},
        {0x0813000D, 0xE06909F0, 0x69, 0x09F0},  // last group, last pad
        {0x080C0053, 0xE06B0F40, 0x6B, 0x0F40},  // group 12, pad 83
        {0x08140000, 0, 0, 0},                   // group 20
        {0x08050018, 0, 0, 0},                   // group 5 has 24 pads
        {0x08FF0001, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pad);
        // The checks below count traces and log entries, so those of the previous row must go
        // first.
        ClearSeen();
        EXPECT_EQ(PchGpioPadToMmioAddress(c.pad), c.address);
        if (c.address) {
            ASSERT_EQ(lines().size(), 1u);
            EXPECT_EQ(lines()[0], AddressLine(c.pad, c.pid, c.offset));
            EXPECT_EQ(sim::PchGpio::Dw0Address(c.pad), c.address);  // the chipset agrees
        } else {
            // A rejected pad returns 0 and leaves no trace.
            EXPECT_TRUE(lines().empty());
        }
        // The lookup is pure arithmetic: even a valid pad causes no board access.
        EXPECT_TRUE(board().log.empty());
    }
}

TEST_F(PchPads, ModeCodes) {
    struct Case {
        uint32_t dw0;
        uint8_t code;
    };
    // Bits 8 and 9 decide the code. The value 2 gives 0x10 plus bit 0, so 0x0201 becomes 0x11;
    // other values are the code themselves, and bit 0 is ignored, so 0x0301 gives 0x03.
    const Case cases[] = {
        {0x0201, 0x11}, {0x0200, 0x10}, {0x0100, 0x01}, {0x0102, 0x01},     {0x0300, 0x03},
        {0x0301, 0x03}, {0x0000, 0x00}, {0x0003, 0x00}, {0x44000201, 0x11}, {0xFFFF0100, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dw0);
        pads().SetDw0(kSysDetectPad, c.dw0);
        board().log.clear();
        EXPECT_EQ(PchGpioGetMode(kSysDetectPad), c.code);
        ASSERT_EQ(board().Entries(sim::Op::Map).size(), 1u);  // one 16-bit read
    }
}

TEST_F(PchPads, SetOutputAndSetInput) {
    struct Case {
        const char* what;
        uint32_t before;
        int level;  // -1: SetInput
        uint32_t after;
        size_t traces, maps;
    };
    // Output sets bits 8 and 9 to 2 and bit 0 to the level; input sets them to 1 and keeps bit 0.
    // All other bits survive: 0x0102 driven high becomes 0x0203, with bit 1 intact.
    const Case cases[] = {
        {"output high from input", 0x0102, 1, 0x0203, 4, 4},
        {"output low", 0x0203, 0, 0x0202, 4, 4},
        {"any non-zero level is high", 0x0300, 7, 0x0201, 4, 4},
        {"input from output", 0x0201, -1, 0x0101, 2, 2},
        {"input keeps the upper bits", 0x4400FE03, -1, 0x4400FD03, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pads().SetDw0(kCpuDetectPad, c.before);
        ClearSeen();
        if (c.level < 0)
            PchGpioSetInput(kCpuDetectPad);
        else
            PchGpioSetOutput(kCpuDetectPad, uint8_t(c.level));
        EXPECT_EQ(pads().Dw0(kCpuDetectPad), c.after);
        // Each mapping comes with its own address trace, hence equal counts.
        EXPECT_EQ(lines().size(), c.traces);
        for (const std::string& l : lines()) EXPECT_EQ(l, AddressLine(kCpuDetectPad, 0x6D, 0x0800));
        EXPECT_EQ(board().Entries(sim::Op::Map).size(), c.maps);
    }
}

TEST_F(PchPads, GetInputReadsTheSampledLevel) {
    pads().SetDw0(kSysDetectPad, 0x0100);
    EXPECT_EQ(PchGpioGetInput(kSysDetectPad), 0);
    pads().SetInputLevel(kSysDetectPad, true);
    EXPECT_EQ(PchGpioGetInput(kSysDetectPad), 1);
    pads().SetDw0(kSysDetectPad, 0x0101);  // the output level is not the input
    EXPECT_EQ(PchGpioGetInput(kSysDetectPad), 0);
}

TEST_F(PchPads, PadsOutsideTheTableAreLeftAlone) {
    // Each is the first value past a limit: group 20 after 19, pad 24 of group 5, pad 84 of group
    // 12.
    const uint32_t pads_out[] = {0x08140000, 0x08050018, 0x080C0054};
    for (uint32_t pad : pads_out) {
        SCOPED_TRACE(pad);
        ClearSeen();
        PchGpioSetInput(pad);
        PchGpioSetOutput(pad, 1);
        // 0 is also a valid low level, so only the mode code tells a caller that the pad is
        // unknown.
        EXPECT_EQ(PchGpioGetInput(pad), 0);
        EXPECT_EQ(PchGpioGetMode(pad), PCH_GPIO_MODE_UNKNOWN);
        EXPECT_TRUE(board().log.empty()) << "no mapping at all";
    }
}

TEST_F(PchPads, AFailedMappingWritesNothing) {
    pads().SetDw0(kCpuDetectPad, 0x0102);
    board().map_fault = [](uint64_t, uint32_t) { return true; };
    PchGpioSetOutput(kCpuDetectPad, 1);
    PchGpioSetInput(kCpuDetectPad);
    EXPECT_EQ(PchGpioGetInput(kCpuDetectPad), 0);
    EXPECT_EQ(PchGpioGetMode(kCpuDetectPad), PCH_GPIO_MODE_UNKNOWN);
    board().map_fault = nullptr;
    // Had both writes landed, the pad would hold 0x0103: 0x0203 after the output, then back to
    // input.
    EXPECT_EQ(pads().Dw0(kCpuDetectPad), 0x0102u);
    EXPECT_EQ(board().maps_made, board().unmaps);
}

}  // namespace
