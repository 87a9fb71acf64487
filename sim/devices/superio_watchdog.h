// The Super I/O chip's watchdog timer, as a view over the chip's register
// files (sim/devices/superio_chip.h): which registers and bits the chip's
// datasheet gives it, and what they say together. The chip itself stores the
// registers; this view only names them, independently of the code that
// programs them.
#pragma once

#include <stdint.h>

#include "devices/superio_chip.h"

namespace sim {

namespace watchdog {
constexpr uint8_t kControlDevice = 0x0D;
constexpr uint8_t kControlRegister = 0xF0;
constexpr uint8_t kControlResetEnable = 0x08;  // bit 3: an expired timer resets the board
constexpr uint8_t kControlMode = 0x10;         // bit 4: count in minutes instead of seconds
constexpr uint8_t kTimerDevice = 0x08;
constexpr uint8_t kActivateRegister = 0x30;
constexpr uint8_t kActivateTimer = 0x10;    // bit 4: the timer runs
constexpr uint8_t kCounterRegister = 0xF9;  // time left; 0 stops the timer
}  // namespace watchdog

struct WatchdogState {
    bool reset_enabled;  // control bit 3
    bool minutes;        // control bit 4
    bool running;        // activation bit 4
    uint8_t counter;
    // Armed: it will reset the board when the counter runs out.
    bool armed() const { return reset_enabled && running && counter != 0; }
};

inline WatchdogState ReadWatchdog(const SuperIoChip& chip) {
    using namespace watchdog;
    uint8_t control = chip.Register(kControlDevice, kControlRegister);
    WatchdogState s;
    s.reset_enabled = (control & kControlResetEnable) != 0;
    s.minutes = (control & kControlMode) != 0;
    s.running = (chip.Register(kTimerDevice, kActivateRegister) & kActivateTimer) != 0;
    s.counter = chip.Register(kTimerDevice, kCounterRegister);
    return s;
}

}  // namespace sim
