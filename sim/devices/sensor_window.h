// The board's sensor window: 256 byte-wide registers at I/O 0x0A00 that the
// embedded controller keeps filled with its latest readings (temperatures,
// fan tachometers, rail voltages). The host side can only read it; writes
// are counted and dropped.
//
// Register map of the window, as the embedded controller lays it out:
//   temperatures  one signed byte in degrees Celsius
//   fans          two bytes, high byte first, in revolutions per minute
//   voltages      one unsigned byte of the ADC input; one step is 16 mV on
//                 the channels in kSensor16mVChannels, 8 mV on the others
// Tests and tools set readings as raw bytes or through the setters below.
#pragma once

#include <stdint.h>

#include <functional>

#include "sim/board.h"
#include "sim/state_io.h"

namespace sim {

constexpr uint16_t kSensorWindowBase = 0x0A00;
constexpr uint16_t kSensorWindowSize = 0x100;

// ---- voltage inputs (ADC channels) ----
constexpr uint8_t kSensorVcore = 0x00;  // CPU core, through 100/909 divider
constexpr uint8_t kSensor5V = 0x01;     // +5V, through 12k/3k divider
constexpr uint8_t kSensor3V3 = 0x03;    // +3.3V, direct
constexpr uint8_t kSensor12V = 0x04;    // +12V, through 11k/1k divider
constexpr uint8_t kSensorVccMc = 0x0A;  // memory controller, direct
// ---- temperatures ----
constexpr uint8_t kSensorBoardTemp = 0x10;
constexpr uint8_t kSensorVrmTemp = 0x12;
constexpr uint8_t kSensorPackageTemp = 0x52;
constexpr uint8_t kSensorCpuTemp = 0x71;
// ---- fan tachometers (offset of the high byte; the low byte follows) ----
constexpr uint8_t kSensorChassisFan = 0x3A;
constexpr uint8_t kSensorCpuFan = 0x3C;
constexpr uint8_t kSensorPump = 0x44;

// ADC channels whose step is 16 mV.
constexpr uint8_t kSensor16mVChannels[] = {2, 3, 7, 8, 9, 10, 11, 16};

// Readings of a freshly powered board.
struct SensorWindowConfig {
    int8_t cpu_temp = 45, package_temp = 48, board_temp = 33, vrm_temp = 41;
    uint16_t cpu_fan = 1250, chassis_fan = 980, pump = 2400;
    // Voltages at the ADC inputs, in millivolts.
    uint32_t vcore_mv = 1080, v12_mv = 1000, v5_mv = 1000, v3v3_mv = 3296, vccmc_mv = 1200;
};

class SensorWindow : public PortDevice {
public:
    explicit SensorWindow(const SensorWindowConfig& config);

    uint32_t In(uint16_t port, uint32_t size) override;
    void Out(uint16_t port, uint32_t value, uint32_t size) override;

    uint8_t Raw(uint8_t offset) const { return regs_[offset]; }
    void SetRaw(uint8_t offset, uint8_t value) { regs_[offset] = value; }
    void SetTemperature(uint8_t offset, int8_t celsius) { regs_[offset] = uint8_t(celsius); }
    // Both tachometer bytes of the fan whose high byte is at offset.
    void SetFanRpm(uint8_t offset, uint16_t rpm);
    // The ADC byte for a voltage at the input of channel offset (millivolts),
    // rounded to the nearest step and held at 255.
    void SetInputMillivolts(uint8_t offset, uint32_t mv);
    // Millivolts per ADC step of the channel: 16 or 8.
    static uint32_t StepMillivolts(uint8_t offset);

    // Bytes read from the window, per register, and writes dropped.
    uint32_t reads[kSensorWindowSize] = {};
    uint32_t writes = 0;
    // The embedded controller's refresh before each read (the living board,
    // devices/climate.h); empty: the readings stay as set.
    std::function<void()> refresh;

    // The 256 registers, in a board state file (firmware/board_state.h).
    void SaveState(StateWriter& out) const { out.Raw(regs_, kSensorWindowSize); }
    bool LoadState(StateReader& in) {
        in.Raw(regs_, kSensorWindowSize);
        return in.Done();
    }

private:
    uint8_t regs_[kSensorWindowSize] = {};
};

// The board's window, attached at 0x0A00 (the existing one when installed again).
SensorWindow* InstallSensorWindow(Board& board);
SensorWindow* InstallSensorWindow(Board& board, const SensorWindowConfig& config);
SensorWindow* FindSensorWindow(Board& board);

}  // namespace sim
