// CPU and memory tuning: the init chain of group 0x03, in registration order.
// The support objects come first: the constructors of the core select, ratio,
// L2 voltage and DRAM PMIC items read them.
#include "items/tuning/board_voltage.h"
#include "items/tuning/core_ratio.h"
#include "items/tuning/cpu_clock_items.h"
#include "items/tuning/internal_voltage.h"
#include "items/tuning/pmic.h"
#include "items/tuning/tuning_support.h"
#include "plugin/chains.h"
#include "plugin/variables.h"

C_CONST_ITEM* TuningGroupHeader;  // 0x030600A0

C_NVRAM_ITEM* ApPerfCoreDefaultRatio[TUNING_CORE_SLOTS];
C_NVRAM_ITEM* ApPerfCoreCount;
C_NVRAM_ITEM* ApEffCoreCount;
C_NVRAM_ITEM* ApEffCoreMinRatio;
C_NVRAM_ITEM* OcmrPerfRatioMode;
C_NVRAM_ITEM* OcmrPerfCoreRatio[TUNING_CORE_SLOTS];
C_NVRAM_ITEM* OcmrEffRatioMode;
C_NVRAM_ITEM* OcmrEffCoreRatio[TUNING_CORE_SLOTS];
C_NVRAM_ITEM* OcmrGraphicsRatio;
C_NVRAM_ITEM* OcmrCoreVrmVoltage;
C_NVRAM_ITEM* OcmrDramVoltageStep;

// One byte of the AP data or the settings variable.
#define AP_DATA_BYTE(var, id, offset) PLUGIN_SUPPORT(var, C_NVRAM_ITEM, id, OCMR_AP_DATA_BINDING, 1, offset)
#define OCMR_BYTE(var, id, offset) PLUGIN_SUPPORT(var, C_NVRAM_ITEM, id, OCMR_SETTINGS_BINDING, 1, offset)
// A board voltage item of its row.
#define BOARD_VOLTAGE(var, Class, row) PLUGIN_ITEM(var, Class, kBoardVoltageRows[row].desc, kBoardVoltageRows[row])
// A PMIC field item of its row.
#define PMIC_ITEM(var, row) PLUGIN_ITEM(var, C_PMIC_ITEM, kPmicRows[row].desc, kPmicRows[row], OcmrDramVoltageStep)

#define TUNING_CORE_RATIO(var, Class, row) PLUGIN_ITEM(var, Class, kCoreRatioRows[row].desc, kCoreRatioRows[row].kind)

#define TUNING_INTERNAL_VOLTAGE(var, row) \
    PLUGIN_ITEM(var, C_GROUP3_CPU_INTERNAL_VOLTAGE, kInternalVoltageRows[row].desc)

constexpr ItemStep kChainTuning[] = {
    PLUGIN_GROUP_HEADER(TuningGroupHeader, 0x03, 0),

    // AP data: default ratios of performance cores 0-7 (0x0300FF18 is not used),
    // the core counts and the lowest efficient-core ratio.
    AP_DATA_BYTE(ApPerfCoreDefaultRatio[0], 0x0300FF13, AP_DATA_PERF_CORE_DEFAULT_RATIO(0)),
    AP_DATA_BYTE(ApPerfCoreDefaultRatio[1], 0x0300FF14, AP_DATA_PERF_CORE_DEFAULT_RATIO(1)),
    AP_DATA_BYTE(ApPerfCoreDefaultRatio[2], 0x0300FF15, AP_DATA_PERF_CORE_DEFAULT_RATIO(2)),
    AP_DATA_BYTE(ApPerfCoreDefaultRatio[3], 0x0300FF16, AP_DATA_PERF_CORE_DEFAULT_RATIO(3)),
    AP_DATA_BYTE(ApPerfCoreDefaultRatio[4], 0x0300FF17, AP_DATA_PERF_CORE_DEFAULT_RATIO(4)),
    AP_DATA_BYTE(ApPerfCoreDefaultRatio[5], 0x0300FF19, AP_DATA_PERF_CORE_DEFAULT_RATIO(5)),
    AP_DATA_BYTE(ApPerfCoreDefaultRatio[6], 0x0300FF1A, AP_DATA_PERF_CORE_DEFAULT_RATIO(6)),
    AP_DATA_BYTE(ApPerfCoreDefaultRatio[7], 0x0300FF1B, AP_DATA_PERF_CORE_DEFAULT_RATIO(7)),
    AP_DATA_BYTE(ApPerfCoreCount, 0x0300FF20, AP_DATA_PERF_CORE_COUNT),
    AP_DATA_BYTE(ApEffCoreCount, 0x0300FF21, AP_DATA_EFF_CORE_COUNT),
    AP_DATA_BYTE(ApEffCoreMinRatio, 0x0300FF23, AP_DATA_EFF_CORE_MIN_RATIO),

    // Settings: the ratio modes and per-core ratios for the next boot, the
    // graphics ratio, the core VRM voltage and the DRAM voltage step.
    OCMR_BYTE(OcmrPerfRatioMode, 0x03FF0001, OCMR_PERF_RATIO_MODE),
    OCMR_BYTE(OcmrPerfCoreRatio[0], 0x03FF0002, OCMR_PERF_CORE_RATIO(0)),
    OCMR_BYTE(OcmrPerfCoreRatio[1], 0x03FF0003, OCMR_PERF_CORE_RATIO(1)),
    OCMR_BYTE(OcmrPerfCoreRatio[2], 0x03FF0004, OCMR_PERF_CORE_RATIO(2)),
    OCMR_BYTE(OcmrPerfCoreRatio[3], 0x03FF0005, OCMR_PERF_CORE_RATIO(3)),
    OCMR_BYTE(OcmrPerfCoreRatio[4], 0x03FF0006, OCMR_PERF_CORE_RATIO(4)),
    OCMR_BYTE(OcmrPerfCoreRatio[5], 0x03FF0007, OCMR_PERF_CORE_RATIO(5)),
    OCMR_BYTE(OcmrPerfCoreRatio[6], 0x03FF0008, OCMR_PERF_CORE_RATIO(6)),
    OCMR_BYTE(OcmrPerfCoreRatio[7], 0x03FF0009, OCMR_PERF_CORE_RATIO(7)),
    OCMR_BYTE(OcmrEffRatioMode, 0x03FF0011, OCMR_EFF_RATIO_MODE),
    OCMR_BYTE(OcmrEffCoreRatio[0], 0x03FF0012, OCMR_EFF_CORE_RATIO(0)),
    OCMR_BYTE(OcmrEffCoreRatio[1], 0x03FF0013, OCMR_EFF_CORE_RATIO(1)),
    OCMR_BYTE(OcmrEffCoreRatio[2], 0x03FF0014, OCMR_EFF_CORE_RATIO(2)),
    OCMR_BYTE(OcmrEffCoreRatio[3], 0x03FF0015, OCMR_EFF_CORE_RATIO(3)),
    OCMR_BYTE(OcmrEffCoreRatio[4], 0x03FF0016, OCMR_EFF_CORE_RATIO(4)),
    OCMR_BYTE(OcmrEffCoreRatio[5], 0x03FF0017, OCMR_EFF_CORE_RATIO(5)),
    OCMR_BYTE(OcmrEffCoreRatio[6], 0x03FF0018, OCMR_EFF_CORE_RATIO(6)),
    OCMR_BYTE(OcmrEffCoreRatio[7], 0x03FF0019, OCMR_EFF_CORE_RATIO(7)),
    OCMR_BYTE(OcmrGraphicsRatio, 0x03FF0050, OCMR_GRAPHICS_RATIO),
    OCMR_BYTE(OcmrCoreVrmVoltage, 0x03FF0090, OCMR_CORE_VRM_VOLTAGE),
    OCMR_BYTE(OcmrDramVoltageStep, 0x03FF0020, OCMR_DRAM_VOLTAGE_STEP),

    // ---- ratios, base clock and CPU internal voltages ----
    PLUGIN_ITEM(BclkFrequency, C_OCMR_ITEM_BCLK, kBclkDesc),
    PLUGIN_ITEM(GraphicsRatio, GT_RATIO_ITEM, kGraphicsRatioDesc),
    TUNING_CORE_RATIO(PerfCoreSelect, C_CORE_SELECT_ITEM, ROW_PERF_SELECT),
    TUNING_CORE_RATIO(EffCoreSelect, C_CORE_SELECT_ITEM, ROW_EFF_SELECT),
    TUNING_CORE_RATIO(DefaultPerfRatio, C_TURBO_RATIO_ITEM, ROW_DEFAULT_PERF_RATIO),
    TUNING_CORE_RATIO(PerfCoreRatio, C_TURBO_RATIO_ITEM, ROW_PERF_RATIO),
    TUNING_CORE_RATIO(EffCoreRatio, C_TURBO_RATIO_ITEM, ROW_EFF_RATIO),
    PLUGIN_ITEM(CacheRatio, C_RING_RATIO_ITEM, kCacheRatioDesc),
    PLUGIN_ITEM(AvxOffset, C_AVX_OFFSET_ITEM, kAvxOffsetDesc),
    TUNING_INTERNAL_VOLTAGE(CoreSvidVoltage, ROW_CORE_VOLTAGE),
    TUNING_INTERNAL_VOLTAGE(SystemAgentVoltage, ROW_SA_VOLTAGE),
    TUNING_INTERNAL_VOLTAGE(L2Voltage, ROW_L2_VOLTAGE),
    TUNING_INTERNAL_VOLTAGE(CacheSvidVoltage, ROW_CACHE_VOLTAGE),

    // ---- board voltage items ----
    BOARD_VOLTAGE(VrmCoreVoltage, C_VRM_VOLTAGE_ITEM, BV_CORE_VRM),
    BOARD_VOLTAGE(MemoryControllerVoltage, C_MISC_VOLTAGE, BV_MEMORY_CONTROLLER),
    BOARD_VOLTAGE(CpuInputVoltage, C_MISC_VOLTAGE, BV_CPU_INPUT),
    BOARD_VOLTAGE(Cpu18SmallRail, C_GPIO_VOLTAGE_ITEM, BV_CPU_18_SMALL),
    BOARD_VOLTAGE(PllTerminationVoltage, C_MISC_VOLTAGE, BV_PLL_TERMINATION),
    BOARD_VOLTAGE(PchCoreVoltage, C_GPIO_VOLTAGE_ITEM, BV_PCH_CORE),
    BOARD_VOLTAGE(Pch105PrimaryVoltage, C_GPIO_VOLTAGE_ITEM, BV_PCH_105_PRIMARY),
    BOARD_VOLTAGE(Pch18PrimaryVoltage, C_GPIO_VOLTAGE_ITEM, BV_PCH_18_PRIMARY),
    BOARD_VOLTAGE(VrmGraphicsVoltage, C_VRM_VOLTAGE_ITEM, BV_GRAPHICS_VRM),

    // ---- DRAM PMIC items; VDD and VDDQ take their step from the DRAM voltage step ----
    PMIC_ITEM(PmicSpdHubVldo, PMIC_SPD_HUB_VLDO),
    PMIC_ITEM(PmicSpdHubVddio, PMIC_SPD_HUB_VDDIO),
    PMIC_ITEM(PmicDramVdd, PMIC_DRAM_VDD),
    PMIC_ITEM(PmicDramVddq, PMIC_DRAM_VDDQ),
    PMIC_ITEM(PmicDramVpp, PMIC_DRAM_VPP),
    PMIC_ITEM(PmicVddFrequency, PMIC_VDD_FREQUENCY),
    PMIC_ITEM(PmicVddqFrequency, PMIC_VDDQ_FREQUENCY),
    PMIC_ITEM(PmicVppFrequency, PMIC_VPP_FREQUENCY),
    PMIC_ITEM(PmicCurrentCapability, PMIC_CURRENT_CAPABILITY),
    PLUGIN_ITEM(PmicExist, C_PMIC_SELECT_ITEM, kPmicExistDesc),
    PLUGIN_ITEM(PmicSelect, C_PMIC_SELECT_ITEM, kPmicSelectDesc),

    PLUGIN_CHAIN_END,
};
