// Hardware monitor (group 0x06): the board's live readings, each taken from
// the embedded controller's byte-wide sensor window at I/O 0x0A00 under the
// ACPI global lock. Temperatures in tenths of a degree Celsius, fan speeds in
// rpm, voltages in millivolts. None of them can be written.
//
// The HWM_SENSOR table gives each reading item its window register and its
// conversion; the constructors look their record up by Id.
#pragma once

#include <stdint.h>

#include "plugin/item.h"

// ---- the sensor window ----
constexpr uint16_t SENSOR_WINDOW_BASE = 0x0A00;
// Registers (offsets from SENSOR_WINDOW_BASE).
constexpr uint8_t SENSOR_VCORE = 0x00;       // ADC: CPU core voltage
constexpr uint8_t SENSOR_5V = 0x01;          // ADC: +5V
constexpr uint8_t SENSOR_3V3 = 0x03;         // ADC: +3.3V
constexpr uint8_t SENSOR_12V = 0x04;         // ADC: +12V
constexpr uint8_t SENSOR_VCCMC = 0x0A;       // ADC: memory controller voltage
constexpr uint8_t SENSOR_BOARD_TEMP = 0x10;  // signed degrees
constexpr uint8_t SENSOR_VRM_TEMP = 0x12;
constexpr uint8_t SENSOR_PACKAGE_TEMP = 0x52;
constexpr uint8_t SENSOR_CPU_TEMP = 0x71;
constexpr uint8_t SENSOR_CHASSIS_FAN = 0x3A;  // tachometer high byte, low byte at + 1
constexpr uint8_t SENSOR_CPU_FAN = 0x3C;
constexpr uint8_t SENSOR_PUMP = 0x44;
// ADC channels counted in 16 mV steps; the others in 8 mV steps.
constexpr uint8_t SENSOR_ADC_16MV_CHANNELS[] = {2, 3, 7, 8, 9, 10, 11, 16};
constexpr uint32_t SENSOR_ADC_STEP_MV = 8;
constexpr uint32_t SENSOR_ADC_WIDE_STEP_MV = 16;
// A tachometer count at or below this reads as a stopped fan.
constexpr uint32_t SENSOR_FAN_STOPPED_RPM = 164;

// HWM_SENSOR.Method
constexpr uint8_t HWM_METHOD_SENSOR_WINDOW = 1;

// ---- the items (their Ids are also the fan temperature sources) ----
constexpr uint32_t HWM_ID_CPU_TEMPERATURE = 0x06030012;      // "CPU"
constexpr uint32_t HWM_ID_PACKAGE_TEMPERATURE = 0x06030015;  // "CPU Package"
constexpr uint32_t HWM_ID_BOARD_TEMPERATURE = 0x06030014;    // "MotherBoard"
constexpr uint32_t HWM_ID_VRM_TEMPERATURE = 0x06030038;      // "VRM Thermistor"
constexpr uint32_t HWM_ID_CPU_FAN = 0x06040013;              // "CPU Fan"
constexpr uint32_t HWM_ID_CHASSIS_FAN = 0x06040073;          // "Chassis Fan"
constexpr uint32_t HWM_ID_PUMP = 0x060400A3;                 // "AIO Pump"
constexpr uint32_t HWM_ID_VCORE = 0x06020011;                // "CPU Core Voltage"
constexpr uint32_t HWM_ID_12V = 0x06020061;                  // "+12V"
constexpr uint32_t HWM_ID_5V = 0x06020062;                   // "+5V"
constexpr uint32_t HWM_ID_3V3 = 0x06020063;                  // "+3.3V"
constexpr uint32_t HWM_ID_VCCMC = 0x06020064;                // "Memory Controller Voltage"
// Id of a table record that serves no item.
constexpr uint32_t HWM_ID_NONE = 0xFFFFFFFF;

// One sensor of the board.
struct HWM_SENSOR {
    uint32_t Id;
    uint64_t LowLimit;  // nominal range, in the item's unit (a fan's HighLimit also bounds its Min)
    uint64_t HighLimit;
    uint8_t SensorBank;  // not used by the window reads
    uint8_t WindowOffset;
    // Voltage divider: reading = (R1 + R2) / R2 x input - Vref x R1 / R2.
    uint64_t Vref;
    uint64_t R1;
    uint64_t R2;
    uint8_t Method;  // HWM_METHOD_SENSOR_WINDOW, 0 for no reading
};
constexpr uint32_t HWM_SENSOR_COUNT = 14;
extern const HWM_SENSOR HWM_SENSOR_TABLE[HWM_SENSOR_COUNT];
// The first record for id, or null.
const HWM_SENSOR* FindHwmSensor(uint32_t id);

// A temperature register: the signed byte times ten.
class C_HWM_TEMPERATURE_ITEM : public C_ITEM {
public:
    explicit C_HWM_TEMPERATURE_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* status) override;

private:
    uint8_t windowOffset;
    uint8_t method;
};

// A fan tachometer: two bytes, high byte first, in rpm. Min comes from the
// fan's lowest speed setting in "VexaWispSetupData" when the plug-in loads;
// a setting that would put Min above High leaves the default 200.
class C_HWM_FAN_ITEM : public C_ITEM {
public:
    explicit C_HWM_FAN_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* status) override;

private:
    uint8_t highOffset;
    uint8_t lowOffset;
    uint8_t method;
};

// A rail voltage: the ADC byte in millivolts at the input, scaled up by the
// rail's divider and rounded half up.
class C_HWM_VOLTAGE_ITEM : public C_ITEM {
public:
    explicit C_HWM_VOLTAGE_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* status) override;

private:
    uint8_t windowOffset;
    uint8_t method;
    uint32_t vref;
    uint32_t r1;
    uint32_t r2;
};

extern C_CONST_ITEM* MonitorGroupHeader;                   // 0x060600A0
extern C_HWM_TEMPERATURE_ITEM* MonitorCpuTemperature;      // 0x06030012
extern C_HWM_TEMPERATURE_ITEM* MonitorPackageTemperature;  // 0x06030015
extern C_HWM_TEMPERATURE_ITEM* MonitorBoardTemperature;    // 0x06030014
extern C_HWM_TEMPERATURE_ITEM* MonitorVrmTemperature;      // 0x06030038
extern C_HWM_FAN_ITEM* MonitorCpuFan;                      // 0x06040013
extern C_HWM_FAN_ITEM* MonitorChassisFan;                  // 0x06040073
extern C_HWM_FAN_ITEM* MonitorPump;                        // 0x060400A3
extern C_HWM_VOLTAGE_ITEM* MonitorVcore;                   // 0x06020011
extern C_HWM_VOLTAGE_ITEM* Monitor12V;                     // 0x06020061
extern C_HWM_VOLTAGE_ITEM* Monitor5V;                      // 0x06020062
extern C_HWM_VOLTAGE_ITEM* Monitor3V3;                     // 0x06020063
extern C_HWM_VOLTAGE_ITEM* MonitorVccMc;                   // 0x06020064
