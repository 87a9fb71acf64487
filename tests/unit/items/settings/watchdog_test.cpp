// Group 0x11 on the default board: "Watch Dog Timer" writes as effects on the
// Super I/O chip's watchdog registers.
#include <vector>

#include "devices/superio_watchdog.h"
#include "support/case_table.h"
#include "support/settings_fixture.h"

namespace {

constexpr uint32_t kWatchdog = 0x11060007;

namespace wd = sim::watchdog;

class WatchdogTest : public SettingsTest {
protected:
    sim::SuperIoChip& chip() { return *sim::FindSuperIo(board()); }
    sim::WatchdogState state() { return sim::ReadWatchdog(chip()); }
};

struct WritesArmOrStopTheTimerCase {
    const char* what;
    int32_t value;
    uint32_t operation;
    uint8_t control_before, activate_before;
    uint8_t control, activate, counter;
};
const WritesArmOrStopTheTimerCase kWritesArmOrStopTheTimerCases[] = {
    {"0 stops it", 0, ITEM_OP_STORE, 0xFF, 0xFF, 0xE7, 0xEF, 0},
    {"0 on cleared registers", 0, 0, 0x00, 0x02, 0x00, 0x02, 0},
    {"5 arms it", 5, ITEM_OP_APPLY, 0x00, 0x02, 0x08, 0x12, 5},
    {"5 clears bit 4 of the control", 5, 0, 0x10, 0x80, 0x08, 0x90, 5},
    {"0x105 is 5", 0x105, ITEM_OP_STORE | ITEM_OP_APPLY, 0xFF, 0x00, 0xEF, 0x10, 5},
    {"0x100 is 0", 0x100, ITEM_OP_STORE, 0x08, 0x10, 0x00, 0x00, 0},
    {"255", 255, 0, 0x41, 0x41, 0x49, 0x51, 255},
};
class WritesArmOrStopTheTimer : public WatchdogTest,
                                public ::testing::WithParamInterface<WritesArmOrStopTheTimerCase> {};

TEST_P(WritesArmOrStopTheTimer, Case) {
    const WritesArmOrStopTheTimerCase& c = GetParam();
    Attach();
    chip().SetRegister(wd::kControlDevice, wd::kControlRegister, c.control_before);
    chip().SetRegister(wd::kTimerDevice, wd::kActivateRegister, c.activate_before);
    chip().SetRegister(wd::kTimerDevice, wd::kCounterRegister, 0x77);
    chip().config_writes.clear();

    ITEM_STATUS s = Write(kWatchdog, c.value, c.operation);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(chip().Register(wd::kControlDevice, wd::kControlRegister), c.control);
    EXPECT_EQ(chip().Register(wd::kTimerDevice, wd::kActivateRegister), c.activate);
    EXPECT_EQ(chip().Register(wd::kTimerDevice, wd::kCounterRegister), c.counter);
    // What the chip makes of it: armed exactly when the value's low byte is not 0.
    EXPECT_EQ(state().armed(), c.counter != 0);
    EXPECT_FALSE(state().minutes);
    // Three register writes in this order, each in a transaction of its
    // own that left configuration mode again.
    const std::vector<sim::SuperIoChip::ConfigWrite>& w = chip().config_writes;
    std::vector<uint32_t> writes;
    for (const auto& x : w)
        if (x.reg != 0x07) writes.push_back(uint32_t(x.device) << 16 | uint32_t(x.reg) << 8 | x.value);
    const std::vector<uint32_t> expected = {0x0DF000u | c.control, 0x083000u | c.activate, 0x08F900u | c.counter};
    EXPECT_EQ(writes, expected);
    EXPECT_FALSE(chip().in_config_mode());
}
INSTANTIATE_TEST_SUITE_P(Cases, WritesArmOrStopTheTimer, ::testing::ValuesIn(kWritesArmOrStopTheTimerCases),
                         CaseName());

// A driver that lets no port access through: the counter does not read back
// the value written (the floating bus reads 0xFF), so the write fails, for
// arming and for stopping alike; the chip is left as it was.
TEST_F(WatchdogTest, AWriteTheChipNeverTookFails) {
    Attach();
    chip().SetRegister(wd::kTimerDevice, wd::kCounterRegister, 0x77);
    for (int32_t value : {0, 1, 5, 0x100, 254}) {
        SCOPED_TRACE(value);
        board().driver_refuses = true;
        ITEM_STATUS s = Write(kWatchdog, value, ITEM_OP_STORE | ITEM_OP_APPLY);
        board().driver_refuses = false;
        EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
        EXPECT_EQ(chip().Register(wd::kTimerDevice, wd::kCounterRegister), 0x77);
    }
    // With the driver back, the same write goes through.
    EXPECT_EQ(Write(kWatchdog, 5, 0).Status, ITEM_STATUS_OK);
    EXPECT_EQ(chip().Register(wd::kTimerDevice, wd::kCounterRegister), 5);
}

TEST_F(WatchdogTest, NoReadNoLock) {
    Attach();
    ITEM_INFO info = Info(kWatchdog);
    EXPECT_STREQ(info.Name, "Watch Dog Timer");
    EXPECT_EQ(info.Flags, 0x08000000u);
    EXPECT_EQ(info.Count, 0);
    EXPECT_EQ(Read(kWatchdog).Status, ITEM_STATUS_UNSUPPORTED);
    // A firmware holding the global lock does not stop a write.
    acpi().HoldLock(0xFFFFFFFF);
    EXPECT_EQ(Write(kWatchdog, 9, 0).Status, ITEM_STATUS_OK);
    EXPECT_EQ(chip().Register(wd::kTimerDevice, wd::kCounterRegister), 9);
}

}  // namespace
