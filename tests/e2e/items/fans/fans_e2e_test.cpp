// End to end: the fan items of the plug-in DLL as shipped, in a Windows
// process. The board (firmware, Super I/O chip, chipset pads) is installed in
// the simulated PRYM.dll before the plug-in loads; the test then drives group
// 0x04 through the host callbacks the plug-in registered and looks at what
// reached the simulated hardware.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "refhost.h"
#include "sim/acpi_api.h"
#include "sim/flash_api.h"
#include "sim/superio_api.h"
#include "tests/support/fan_registrations.h"
#include "tests/support/host_items.h"

namespace {

HMODULE g_plugin;

class FansEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        SimBoard_Reset();
        SimAcpi_Install(0, 0);
        SimAcpi_FirmwareTableService(1);
        RefHostReset();
        g_plugin = LoadLibraryA(PLUGIN_DLL_PATH);
    }
};

SimSioState ChipState() {
    SimSioState s = {};
    s.size = sizeof s;
    EXPECT_EQ(SimSio_GetState(&s), 1);
    return s;
}

uint32_t MailboxRequests() {
    SimAcpiInfo info = {};
    info.size = sizeof info;
    EXPECT_EQ(SimAcpi_GetInfo(&info), 1);
    return info.mailbox_requests;
}

class Fans : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(g_plugin, nullptr) << "could not load " << PLUGIN_DLL_PATH << " (error " << GetLastError() << ")";
    }
    static ITEM_STATUS WriteSwitch(uint32_t id, uint8_t enable, uint8_t mode) {
        uint8_t request[2] = {enable, mode};
        ITEM_STATUS s = {};
        s.Buffer = request;
        s.BufferSize = sizeof request;
        EXPECT_TRUE(RefHostWrite(HostIndex(id), &s));
        s.Buffer = nullptr;
        return s;
    }
};

constexpr uint32_t kCpuSwitch = 0x040D001D, kSysSwitch = 0x040D007D;

TEST_F(Fans, GroupItemsRegisteredInChainOrderWithTheirDescriptors) {
    const uint32_t first = HostIndex(kFanRegistrations[0].id);
    uint32_t k = 0;
    for (const FanRegistration& c : kFanRegistrations) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(RefHostFind(c.id), int32_t(first + k++));
        uint32_t words[12];
        std::memset(words, 0xCC, sizeof words);
        ASSERT_TRUE(RefHostInfo(HostIndex(c.id), reinterpret_cast<ITEM_INFO*>(words)));
        const char* name = reinterpret_cast<const char*>(uintptr_t(words[1]));
        if (c.name) {
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(name, nullptr);
        }
        const uint32_t expected[10] = {
            c.id, words[1], c.flags, uint32_t(c.value), 0, uint32_t(c.step), uint32_t(c.count), 0, 0, 0};
        for (int w = 0; w < 10; ++w) EXPECT_EQ(words[w], expected[w]) << "word " << w;
        EXPECT_EQ(words[10], 0xCCCCCCCCu);
    }
    uint32_t in_group = 0;
    for (uint32_t i = 0; i < RefHostCount(); ++i) {
        ITEM_INFO info;
        RefHostInfo(i, &info);
        in_group += (info.Id >> 24) == 0x04;
    }
    EXPECT_EQ(in_group, kFanRegistrationCount);
}

// The seeded fan settings are all zero: automatic control with detected mode
// 0, so mode 2 for every header (the CPU fan reports it less one).
TEST_F(Fans, ModeItemsReadTheFirmwareSettingsThroughTheMailbox) {
    struct Case {
        uint32_t id;
        int32_t value;
    };
    const Case cases[] = {{0x04060018, 1}, {0x04070078, 2}, {0x04070068, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        uint32_t before = MailboxRequests();
        ITEM_STATUS s = HostRead(c.id);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, c.value);
        EXPECT_EQ(MailboxRequests(), before + 2) << "the detected mode and the control byte";
    }
}

TEST_F(Fans, SwitchReadsFollowTheDetectPads) {
    struct Case {
        uint32_t id, pad;
        uint32_t level;
    };
    const Case cases[] = {{kCpuSwitch, 0x08050010, 1},
                          {kCpuSwitch, 0x08050010, 0},
                          {kSysSwitch, 0x080B000D, 1},
                          {kSysSwitch, 0x080B000D, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " level " << c.level);
        ASSERT_EQ(SimPch_SetInputLevel(c.pad, c.level), 1);
        ITEM_STATUS s = HostRead(c.id);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(uint32_t(s.value), c.level);
    }
}

TEST_F(Fans, SwitchWritesReachTheSuperIoChip) {
    ASSERT_EQ(SimSio_WriteRegister(0x0D, 0xE1, 0x03), 1);
    SimSioState before = ChipState();
    // Chassis header, switch off, PWM: pin 50 driven high, pin 52 an input.
    ITEM_STATUS s = WriteSwitch(kSysSwitch, 0, 1);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.BufferSize, 18u);
    EXPECT_EQ(SimSio_ReadRegister(0x0D, 0xE1), 0x02u);
    EXPECT_EQ(SimSio_PinIsOutput(50), 1u);
    EXPECT_EQ(SimSio_PinLevel(50), 1u);
    EXPECT_EQ(SimSio_PinIsOutput(52), 0u);
    SimSioState after = ChipState();
    EXPECT_EQ(after.in_config_mode, 0u);
    // One switch transaction, eight for the output pin, six for the input pin.
    EXPECT_EQ(after.config_entries - before.config_entries, 15u);
    EXPECT_EQ(after.config_exits - before.config_exits, 15u);

    // Switch on: the bit comes back, the pins stay.
    s = WriteSwitch(kSysSwitch, 1, 0);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(SimSio_ReadRegister(0x0D, 0xE1), 0x03u);
    EXPECT_EQ(SimSio_PinLevel(50), 1u);

    // CPU header, switch off, DC: pins 71 and 3 driven low.
    s = WriteSwitch(kCpuSwitch, 0, 0);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(SimSio_ReadRegister(0x0D, 0xE1), 0x01u);
    EXPECT_EQ(SimSio_PinIsOutput(71), 1u);
    EXPECT_EQ(SimSio_PinLevel(71), 0u);
    EXPECT_EQ(SimSio_PinIsOutput(3), 1u);
    EXPECT_EQ(SimSio_PinLevel(3), 0u);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new FansEnvironment);
    return RUN_ALL_TESTS();
}
