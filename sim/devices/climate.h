// The living board: how the readings in the sensor window move with time.
// The embedded controller refreshes its window from this model before every
// read, so successive readings change with the board's virtual clock, and
// only with it: the same clock gives the same readings.
//
// The model, stepped every kClimateStepMs of virtual time:
//   load       a workload cycle of kLoadCycleMs: idle, a busy stretch, a
//              medium stretch (fractions in thousandths), the same every cycle
//   heat       each temperature approaches its target with its own time
//              constant; the CPU's target rises with the load and falls with
//              the CPU fan's speed; package follows the CPU, VRM the load,
//              the board slowly both
//   fans       each header's speed approaches what its control asks:
//              smart mode (the hardware monitor's reset state) a duty from
//              the CPU temperature (30 % at 40 C up to 100 % at 80 C),
//              manual mode the duty register; the low-speed switch of the
//              CPU and chassis headers holds them at 60 %. A tachometer
//              reads a few rpm off from one step to the next.
//   vcore      droops with the load
//
// Fan control registers of the Super I/O hardware monitor, in each fan's
// bank (bank select 0x4E as for every bank register):
//   0x02  control mode: 0 smart (follows the CPU temperature), 1 manual
//   0x03  manual duty, 0..255
// The low-speed switches: logical device 0x0D register 0xE1, bit 1 the CPU
// header, bit 0 the chassis header.
#pragma once

#include <stdint.h>

#include "devices/sensor_window.h"
#include "sim/board.h"
#include "sim/state_io.h"

namespace sim {

constexpr uint32_t kClimateStepMs = 100;
constexpr uint32_t kLoadCycleMs = 90000;

namespace climate {
constexpr uint8_t kHwmFanControlMode = 0x02;
constexpr uint8_t kFanModeSmart = 0x00;
constexpr uint8_t kFanModeManual = 0x01;
constexpr uint8_t kHwmFanDuty = 0x03;
constexpr uint8_t kFanSwitchDevice = 0x0D;
constexpr uint8_t kFanSwitchRegister = 0xE1;
}  // namespace climate

// One fan header: where its tachometer reads in the window, its bank in the
// hardware monitor, its low-speed switch bit (0: none) and its full speed.
struct ClimateFan {
    uint8_t window_offset;
    uint8_t hwm_bank;
    uint8_t switch_bit;
    uint32_t max_rpm;
};
constexpr ClimateFan kClimateFans[] = {
    {kSensorCpuFan, 0x02, 0x02, 2400},
    {kSensorChassisFan, 0x01, 0x01, 1800},
    {kSensorPump, 0x0A, 0x00, 3600},
};
constexpr int kClimateFanCount = sizeof kClimateFans / sizeof kClimateFans[0];

class Climate {
public:
    // Starts from the readings the window holds now.
    Climate(Board& board, SensorWindow& window);

    // Steps the model up to now (virtual milliseconds) and writes the
    // readings into the window.
    void Advance(uint32_t now);
    // The workload at a time, in thousandths.
    static uint32_t LoadAt(uint32_t now);

    // Temperatures in thousandths of a degree Celsius, fan speeds in rpm.
    int32_t cpu_mc = 0, package_mc = 0, board_mc = 0, vrm_mc = 0;
    int32_t fan_rpm[kClimateFanCount] = {};
    uint32_t vcore_idle_mv = 0;
    uint32_t stepped_to = 0;  // the virtual time the model has reached

    void SaveState(StateWriter& out) const;
    bool LoadState(StateReader& in);

private:
    void Step(uint32_t at);
    uint32_t FanTarget(int fan) const;
    void Publish(uint32_t at);

    Board* board_;
    SensorWindow* window_;
};

// Makes the board's sensor window a living one (installing the window when
// missing); the climate already there when installed again.
Climate* InstallClimate(Board& board);
Climate* FindClimate(Board& board);

}  // namespace sim
