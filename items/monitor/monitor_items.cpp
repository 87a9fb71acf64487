#include "items/monitor/monitor_items.h"

#include "platform/acpi.h"
#include "platform/hw.h"
#include "platform/mailbox.h"
#include "plugin/variables.h"

// ---- the board's sensors ----
//                 Id                          Low    High  Bank  Offset               Vref  R1     R2    Method
const HWM_SENSOR HWM_SENSOR_TABLE[HWM_SENSOR_COUNT] = {
    {HWM_ID_CPU_TEMPERATURE, 350, 1050, 0, SENSOR_CPU_TEMP, 0, 0, 0, HWM_METHOD_SENSOR_WINDOW},
    {HWM_ID_PACKAGE_TEMPERATURE, 350, 1800, 0, SENSOR_PACKAGE_TEMP, 0, 0, 0, HWM_METHOD_SENSOR_WINDOW},
    {HWM_ID_BOARD_TEMPERATURE, 350, 900, 0, SENSOR_BOARD_TEMP, 0, 0, 0, HWM_METHOD_SENSOR_WINDOW},
    {HWM_ID_VRM_TEMPERATURE, 0, 1400, 0, SENSOR_VRM_TEMP, 0, 0, 0, HWM_METHOD_SENSOR_WINDOW},
    {HWM_ID_CPU_FAN, 200, 7200, 0, SENSOR_CPU_FAN, 0, 0, 0, HWM_METHOD_SENSOR_WINDOW},
    {HWM_ID_CHASSIS_FAN, 200, 7200, 0, SENSOR_CHASSIS_FAN, 0, 0, 0, HWM_METHOD_SENSOR_WINDOW},
    {HWM_ID_PUMP, 0, 7200, 0, SENSOR_PUMP, 0, 0, 0, HWM_METHOD_SENSOR_WINDOW},
    {HWM_ID_VCORE, 0, 1700, 0, SENSOR_VCORE, 0, 100, 909, HWM_METHOD_SENSOR_WINDOW},
    {HWM_ID_12V, 10800, 13200, 0, SENSOR_12V, 0, 11000, 1000, HWM_METHOD_SENSOR_WINDOW},
    {HWM_ID_5V, 4500, 5500, 0, SENSOR_5V, 0, 12000, 3000, HWM_METHOD_SENSOR_WINDOW},
    {HWM_ID_3V3, 2970, 3630, 0, SENSOR_3V3, 0, 0, 0, HWM_METHOD_SENSOR_WINDOW},
    {HWM_ID_VCCMC, 1000, 2000, 0, SENSOR_VCCMC, 0, 0, 0, HWM_METHOD_SENSOR_WINDOW},
    // Unpopulated sensor places.
    {HWM_ID_NONE, 0, 0, 0, 0, 0, 0, 0, 0},
    {HWM_ID_NONE, 0, 0, 0, 0, 0, 0, 0, 0},
};

const HWM_SENSOR* FindHwmSensor(uint32_t id) {
    for (const HWM_SENSOR& sensor : HWM_SENSOR_TABLE)
        if (sensor.Id == id) return &sensor;
    return nullptr;
}

namespace {

// Each fan's block of "VexaWispSetupData" holds its lowest speed setting.
constexpr int32_t FAN_DEFAULT_MIN_RPM = 200;
struct FanMinimum {
    uint32_t id;
    uint32_t block;
};
constexpr FanMinimum kFanMinimum[] = {
    {HWM_ID_CPU_FAN, 0},
    {HWM_ID_CHASSIS_FAN, 1},
    {HWM_ID_PUMP, 2},
};

uint8_t ReadSensor(uint8_t offset) { return ReadPortByte(uint16_t(SENSOR_WINDOW_BASE + offset)); }

uint32_t AdcStepMillivolts(uint8_t offset) {
    for (uint8_t channel : SENSOR_ADC_16MV_CHANNELS)
        if (channel == offset) return SENSOR_ADC_WIDE_STEP_MV;
    return SENSOR_ADC_STEP_MV;
}

}  // namespace

// ---- temperatures ----

C_HWM_TEMPERATURE_ITEM::C_HWM_TEMPERATURE_ITEM(const ITEM_INFO& info) : C_ITEM(info), windowOffset(0), method(0) {
    if (const HWM_SENSOR* sensor = FindHwmSensor(info.Id)) {
        windowOffset = sensor->WindowOffset;
        method = sensor->Method;
    }
}

void C_HWM_TEMPERATURE_ITEM::GetItem(ITEM_STATUS* status) {
    if (!AcquireGlobalLock(GLOBAL_LOCK_TRIES)) return;
    if (method == HWM_METHOD_SENSOR_WINDOW) {
        status->value = int32_t(int8_t(ReadSensor(windowOffset))) * 10;
        status->Status = ITEM_STATUS_OK;
    }
    ReleaseGlobalLock();
}

// ---- fans ----

C_HWM_FAN_ITEM::C_HWM_FAN_ITEM(const ITEM_INFO& info) : C_ITEM(info), highOffset(0), lowOffset(0), method(0) {
    const HWM_SENSOR* sensor = FindHwmSensor(info.Id);
    if (sensor) {
        highOffset = sensor->WindowOffset;
        lowOffset = uint8_t(sensor->WindowOffset + 1);
        method = sensor->Method;
    }
    this->info.Min = FAN_DEFAULT_MIN_RPM;
    for (const FanMinimum& fan : kFanMinimum) {
        if (fan.id != info.Id) continue;
        // A one-byte field: the firmware's answer may carry other bytes above it.
        uint8_t setting = uint8_t(GetFirmwareVariable(WISP_SETUP_BINDING.name, *WISP_SETUP_BINDING.guid,
                                                      WISP_FAN_BLOCK(fan.block) + WISP_FAN_MIN_SPEED, 1));
        int32_t min = setting == 0 ? 0 : (int32_t(setting) + 1) * 100;
        // A lowest speed above the fan's top speed (the sensor's HighLimit, the
        // High of its descriptor) is corrupt setup data: the default stays.
        if (!sensor || uint64_t(min) <= sensor->HighLimit) this->info.Min = min;
    }
}

void C_HWM_FAN_ITEM::GetItem(ITEM_STATUS* status) {
    if (!AcquireGlobalLock(GLOBAL_LOCK_TRIES)) return;
    uint32_t rpm = 0;
    if (method == HWM_METHOD_SENSOR_WINDOW) {
        uint32_t high = ReadSensor(highOffset);
        rpm = high << 8 | ReadSensor(lowOffset);
    }
    status->value = rpm > SENSOR_FAN_STOPPED_RPM ? int32_t(rpm) : 0;
    status->Status = ITEM_STATUS_OK;
    ReleaseGlobalLock();
}

// ---- voltages ----

C_HWM_VOLTAGE_ITEM::C_HWM_VOLTAGE_ITEM(const ITEM_INFO& info)
    : C_ITEM(info), windowOffset(0), method(0), vref(0), r1(0), r2(0) {
    if (const HWM_SENSOR* sensor = FindHwmSensor(info.Id)) {
        windowOffset = sensor->WindowOffset;
        method = sensor->Method;
        vref = uint32_t(sensor->Vref);
        r1 = uint32_t(sensor->R1);
        r2 = uint32_t(sensor->R2);
    }
}

void C_HWM_VOLTAGE_ITEM::GetItem(ITEM_STATUS* status) {
    if (!AcquireGlobalLock(GLOBAL_LOCK_TRIES)) return;
    uint32_t raw = ReadSensor(windowOffset);
    // The core rail's ADC reads 0 below its first step; it is never off while we run.
    if (info.Id == HWM_ID_VCORE && raw == 0) raw = 1;
    uint32_t mv = raw * AdcStepMillivolts(windowOffset);
    // A rail without a divider (and, defensively, a record with R2 = 0, which
    // would divide by zero) reads the input voltage itself.
    uint32_t value = mv;
    if (r2 != 0) {
        value = (r1 + r2) * mv / r2 - vref * r1 / r2;
        uint32_t remainder = ((r1 + r2) * mv - vref * r1) % r2;
        if (remainder >= (r2 >> 1)) value += 1;
    }
    status->value = int32_t(value);
    status->Status = ITEM_STATUS_OK;
    ReleaseGlobalLock();
}
