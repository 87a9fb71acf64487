// C exports of the simulated PRYM.dll for the sensor window at I/O 0x0A00:
// set the readings the embedded controller shows and see what was read. The
// window is installed with the board firmware (SimAcpi_Install); these calls
// install it on their own when it is not there yet.
#pragma once

#include <stdint.h>

#include "sim/api.h"

#if defined(_WIN32) && !defined(_WIN64)
#define SIM_SENSOR_CDECL __attribute__((cdecl))
#else
#define SIM_SENSOR_CDECL
#endif

// offset: register of the window (0x00-0xFF).
SIM_API void SIM_SENSOR_CDECL SimSensor_SetRaw(uint32_t offset, uint32_t value);
SIM_API uint32_t SIM_SENSOR_CDECL SimSensor_GetRaw(uint32_t offset);
// Degrees Celsius as the signed byte of a temperature register.
SIM_API void SIM_SENSOR_CDECL SimSensor_SetTemperature(uint32_t offset, int32_t celsius);
// Both bytes of a fan tachometer whose high byte is at offset.
SIM_API void SIM_SENSOR_CDECL SimSensor_SetFanRpm(uint32_t offset, uint32_t rpm);
// The ADC byte for millivolts at the input of a voltage channel.
SIM_API void SIM_SENSOR_CDECL SimSensor_SetInputMillivolts(uint32_t offset, uint32_t mv);
// Bytes read from one register since the window was installed.
SIM_API uint32_t SIM_SENSOR_CDECL SimSensor_Reads(uint32_t offset);
// Writes to the window (dropped) since it was installed.
SIM_API uint32_t SIM_SENSOR_CDECL SimSensor_Writes(void);
