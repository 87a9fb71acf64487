// Sensor window exports of the simulated PRYM.dll.
#include "sim/sensor_api.h"

#include "devices/sensor_window.h"

using sim::board;

namespace {

// Asks for the install on each call instead of keeping a pointer, so no export depends on an
// earlier set-up call.
sim::SensorWindow& Window() { return *sim::InstallSensorWindow(board()); }
// Keeps the low 8 bits, so offset 0x130 addresses byte 0x30.
uint8_t Offset(uint32_t offset) { return uint8_t(offset); }

}  // namespace

SIM_API void SIM_SENSOR_CDECL SimSensor_SetRaw(uint32_t offset, uint32_t value) {
    Window().SetRaw(Offset(offset), uint8_t(value));
}

SIM_API uint32_t SIM_SENSOR_CDECL SimSensor_GetRaw(uint32_t offset) { return Window().Raw(Offset(offset)); }

SIM_API void SIM_SENSOR_CDECL SimSensor_SetTemperature(uint32_t offset, int32_t celsius) {
    // Only -128..127 arrive unchanged; the cast turns 200 into -56.
    Window().SetTemperature(Offset(offset), int8_t(celsius));
}

SIM_API void SIM_SENSOR_CDECL SimSensor_SetFanRpm(uint32_t offset, uint32_t rpm) {
    // The speed is cut to 16 bits, so 65536 arrives as 0.
    Window().SetFanRpm(Offset(offset), uint16_t(rpm));
}

SIM_API void SIM_SENSOR_CDECL SimSensor_SetInputMillivolts(uint32_t offset, uint32_t mv) {
    Window().SetInputMillivolts(Offset(offset), mv);
}

// The count is kept per window offset, whereas SimSensor_Writes has one count for the whole
// window.
SIM_API uint32_t SIM_SENSOR_CDECL SimSensor_Reads(uint32_t offset) { return Window().reads[Offset(offset)]; }

SIM_API uint32_t SIM_SENSOR_CDECL SimSensor_Writes(void) { return Window().writes; }
