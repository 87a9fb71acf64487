// The embedded controller's sensor window at I/O 0x0A00.
#include "devices/sensor_window.h"

#include <memory>

#include "firmware/model_registry.h"

namespace sim {

// Holds the embedded controller's readings as raw register bytes and serves them to the host over
// I/O ports. The constructor turns the configured temperatures, fan speeds and voltages into their
// register encodings through the same setters that tests use. Port reads go through In, which lets
// the refresh hook update the bytes first, while port writes only raise a counter. The setters
// store straight into regs_, so they work although the host's side is read only.
SensorWindow::SensorWindow(const SensorWindowConfig& config) {
    SetTemperature(kSensorCpuTemp, config.cpu_temp);
    SetTemperature(kSensorPackageTemp, config.package_temp);
    SetTemperature(kSensorBoardTemp, config.board_temp);
    SetTemperature(kSensorVrmTemp, config.vrm_temp);
    SetFanRpm(kSensorCpuFan, config.cpu_fan);
    SetFanRpm(kSensorChassisFan, config.chassis_fan);
    SetFanRpm(kSensorPump, config.pump);
    SetInputMillivolts(kSensorVcore, config.vcore_mv);
    SetInputMillivolts(kSensor12V, config.v12_mv);
    SetInputMillivolts(kSensor5V, config.v5_mv);
    SetInputMillivolts(kSensor3V3, config.v3v3_mv);
    SetInputMillivolts(kSensorVccMc, config.vccmc_mv);
}

uint32_t SensorWindow::In(uint16_t port, uint32_t size) {
    uint8_t offset = uint8_t(port - kSensorWindowBase);
    ++reads[offset];
    // Runs before the registers are sampled, so this very read already returns what the hook
    // stored.
    if (refresh) refresh();
    if (size == 1) return regs_[offset];
    // A dword read takes four consecutive registers, little-endian, within the window.
    uint32_t value = 0;
    // The bound cuts a read at the window's end: a dword at offset 0xFE takes two registers and
    // leaves the upper 16 bits zero.
    for (uint32_t i = 0; i < 4 && offset + i < kSensorWindowSize; ++i) value |= uint32_t(regs_[offset + i]) << (8 * i);
    return value;
}

void SensorWindow::Out(uint16_t, uint32_t, uint32_t) { ++writes; }

void SensorWindow::SetFanRpm(uint8_t offset, uint16_t rpm) {
    regs_[offset] = uint8_t(rpm >> 8);
    // The cast wraps the index, so offset 0xFF stays inside the array. 1250 rpm is 0x04E2, stored
    // as 0x04 and then 0xE2.
    regs_[uint8_t(offset + 1)] = uint8_t(rpm);
}

uint32_t SensorWindow::StepMillivolts(uint8_t offset) {
    for (uint8_t channel : kSensor16mVChannels)
        if (channel == offset) return 16;
    return 8;
}

void SensorWindow::SetInputMillivolts(uint8_t offset, uint32_t mv) {
    uint32_t step = StepMillivolts(offset);
    // Half a step is added so the division rounds to nearest: 1085 mV at 8 mV per step gives 1089
    // / 8 = 136.
    uint32_t raw = (mv + step / 2) / step;
    regs_[offset] = uint8_t(raw > 0xFF ? 0xFF : raw);
}

SensorWindow* FindSensorWindow(Board& board) { return board.Find<SensorWindow>(); }

SensorWindow* InstallSensorWindow(Board& board) {
    if (SensorWindow* existing = board.Find<SensorWindow>()) return existing;
    return InstallSensorWindow(board, SensorWindowConfig());
}

SensorWindow* InstallSensorWindow(Board& board, const SensorWindowConfig& config) {
    return ConfigureModel<SensorWindow>(
        board,
        [&board](SensorWindow* window) { board.AttachPorts(kSensorWindowBase, kSensorWindowSize, window, window); },
        config);
}

}  // namespace sim
