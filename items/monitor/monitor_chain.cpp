// Hardware monitor: the init chain of group 0x06, in registration order.
// Add an item as one row (and its variable) in its place in the chain.
#include "items/monitor/monitor_items.h"
#include "plugin/chains.h"

// As globals these start out null; each one is named by its row in kChainMonitor.
C_CONST_ITEM* MonitorGroupHeader;
C_HWM_TEMPERATURE_ITEM* MonitorCpuTemperature;
C_HWM_TEMPERATURE_ITEM* MonitorPackageTemperature;
C_HWM_TEMPERATURE_ITEM* MonitorBoardTemperature;
C_HWM_TEMPERATURE_ITEM* MonitorVrmTemperature;
C_HWM_FAN_ITEM* MonitorCpuFan;
C_HWM_FAN_ITEM* MonitorChassisFan;
C_HWM_FAN_ITEM* MonitorPump;
C_HWM_VOLTAGE_ITEM* MonitorVcore;
C_HWM_VOLTAGE_ITEM* Monitor12V;
C_HWM_VOLTAGE_ITEM* Monitor5V;
C_HWM_VOLTAGE_ITEM* Monitor3V3;
C_HWM_VOLTAGE_ITEM* MonitorVccMc;

namespace {

// A reading's descriptor: Step 1, the display range Low..High that Min and
// Count span.
constexpr ItemDesc Reading(uint32_t id, const char* name, int32_t value, int32_t min, int32_t count) {
    // With Step 1, count includes both ends of the range, hence the minus one in High: the CPU
    // row's 350 and 701 give 350..1050, or 35.0 to 105.0 degrees. The results equal LowLimit and
    // HighLimit in HWM_SENSOR_TABLE, so change both together.
    return ItemDesc(id)
        .Name(name)
        .Flags(ITEM_FLAG_READING)
        .Value(value)
        .Min(min)
        .Step(1)
        .Count(count)
        .Low(min)
        .High(min + count - 1);
}

}  // namespace

// Each Id needs a record in HWM_SENSOR_TABLE, or the constructor finds no register; a temperature
// item would then never set a status. The Min given for a fan is not final: C_HWM_FAN_ITEM
// replaces it with 200 and then with the firmware's setting if that is within the fan's limit, so
// a setting of 5 gives (5 + 1) * 100 = 600 rpm. Low and High keep the row's values.
// PLUGIN_CHAIN_END must stay last.
constexpr ItemStep kChainMonitor[] = {
    PLUGIN_GROUP_HEADER(MonitorGroupHeader, 0x06, 3),
    PLUGIN_ITEM(MonitorCpuTemperature, C_HWM_TEMPERATURE_ITEM, Reading(HWM_ID_CPU_TEMPERATURE, "CPU", 750, 350, 701)),
    PLUGIN_ITEM(MonitorPackageTemperature, C_HWM_TEMPERATURE_ITEM,
                Reading(HWM_ID_PACKAGE_TEMPERATURE, "CPU Package", 1500, 350, 1451)),
    PLUGIN_ITEM(MonitorBoardTemperature, C_HWM_TEMPERATURE_ITEM,
                Reading(HWM_ID_BOARD_TEMPERATURE, "MotherBoard", 600, 350, 551)),
    PLUGIN_ITEM(MonitorVrmTemperature, C_HWM_TEMPERATURE_ITEM,
                Reading(HWM_ID_VRM_TEMPERATURE, "VRM Thermistor", 1100, 0, 1401)),
    PLUGIN_ITEM(MonitorCpuFan, C_HWM_FAN_ITEM, Reading(HWM_ID_CPU_FAN, "CPU Fan", 0, 200, 7001)),
    PLUGIN_ITEM(MonitorChassisFan, C_HWM_FAN_ITEM, Reading(HWM_ID_CHASSIS_FAN, "Chassis Fan", 0, 200, 7001)),
    PLUGIN_ITEM(MonitorPump, C_HWM_FAN_ITEM, Reading(HWM_ID_PUMP, "AIO Pump", 0, 0, 7201)),
    PLUGIN_ITEM(MonitorVcore, C_HWM_VOLTAGE_ITEM, Reading(HWM_ID_VCORE, "CPU Core Voltage", 0, 0, 1701)),
    PLUGIN_ITEM(Monitor12V, C_HWM_VOLTAGE_ITEM, Reading(HWM_ID_12V, "+12V", 0, 10800, 2401)),
    PLUGIN_ITEM(Monitor5V, C_HWM_VOLTAGE_ITEM, Reading(HWM_ID_5V, "+5V", 0, 4500, 1001)),
    PLUGIN_ITEM(Monitor3V3, C_HWM_VOLTAGE_ITEM, Reading(HWM_ID_3V3, "+3.3V", 0, 2970, 661)),
    PLUGIN_ITEM(MonitorVccMc, C_HWM_VOLTAGE_ITEM, Reading(HWM_ID_VCCMC, "Memory Controller Voltage", 0, 1000, 1001)),
    PLUGIN_CHAIN_END,
};
