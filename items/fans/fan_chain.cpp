// Fan control: the init chain of group 0x04, in registration order.
// Add an item as one row (and its variable) in its place in the chain.
#include "items/fans/fan_header.h"
#include "items/fans/fan_mode_items.h"
#include "items/fans/fan_sources.h"
#include "plugin/backing_store.h"
#include "plugin/chains.h"

C_CONST_ITEM* FanGroupHeader;              // 0x040600A0
C_NVRAM_ITEM* FanCpuControl;               // 0x04070010
C_NVRAM_ITEM* FanSysControl;               // 0x04070070
C_NVRAM_ITEM* FanAux3Control;              // 0x04070060
C_FAN_AUTO_DETECT_ITEM* FanCpuMode;        // 0x04060018
C_FAN_AUTO_DETECT_ITEM* FanSysMode;        // 0x04070078
C_FAN_AUTO_DETECT_ITEM* FanAux3Mode;       // 0x04070068
C_FAN_EQ_MODE_ITEM* FanCpuLowSpeedSwitch;  // 0x040D001D
C_FAN_EQ_MODE_ITEM* FanSysLowSpeedSwitch;  // 0x040D007D

namespace {
// The mode and switch items are flagged for the host as hardware-driven.
// Control-mode setting: one byte of each header's block.
constexpr uint32_t kControlSize = 1;
}  // namespace

// The source list of one fan: a support object in its own variable.
#define FAN_SOURCE_LIST_ROW(fan) PLUGIN_SUPPORT(FanSourceLists[fan], C_FAN_SOURCE_LIST, FAN_SOURCE_LIST_ID + (fan))

constexpr ItemStep kChainFans[] = {
    PLUGIN_GROUP_HEADER(FanGroupHeader, 0x04, 24),
    PLUGIN_ITEM(FanCpuControl, C_NVRAM_ITEM, ItemDesc(0x04070010).Name("CPU Fan").Step(1).Count(2), WISP_SETUP_BINDING,
                kControlSize, WISP_FAN_BLOCK(0) + WISP_FAN_CONTROL),
    PLUGIN_ITEM(FanSysControl, C_NVRAM_ITEM, ItemDesc(0x04070070).Name("SYS Fan").Step(1).Count(2), WISP_SETUP_BINDING,
                kControlSize, WISP_FAN_BLOCK(1) + WISP_FAN_CONTROL),
    PLUGIN_ITEM(FanAux3Control, C_NVRAM_ITEM, ItemDesc(0x04070060).Name("AUX3 Fan").Step(1).Count(2),
                WISP_SETUP_BINDING, kControlSize, WISP_FAN_BLOCK(2) + WISP_FAN_CONTROL),
    PLUGIN_ITEM(FanCpuMode, C_FAN_AUTO_DETECT_ITEM,
                ItemDesc(0x04060018).Name("CPU fan PWM-DC").Flags(ITEM_FLAG_HARDWARE)),
    PLUGIN_ITEM(FanSysMode, C_FAN_AUTO_DETECT_ITEM,
                ItemDesc(0x04070078).Name("SYS fan PWM-DC").Flags(ITEM_FLAG_HARDWARE)),
    PLUGIN_ITEM(FanAux3Mode, C_FAN_AUTO_DETECT_ITEM,
                ItemDesc(0x04070068).Name("AUX3 fan PWM-DC").Flags(ITEM_FLAG_HARDWARE)),
    PLUGIN_ITEM(FanCpuLowSpeedSwitch, C_FAN_EQ_MODE_ITEM,
                ItemDesc(0x040D001D).Name("CPU Fan Low Speed Control Switch").Flags(ITEM_FLAG_HARDWARE)),
    PLUGIN_ITEM(FanSysLowSpeedSwitch, C_FAN_EQ_MODE_ITEM,
                ItemDesc(0x040D007D).Name("SYS Fan Low Speed Control Switch").Flags(ITEM_FLAG_HARDWARE)),
    // ---- temperature sources ----
    PLUGIN_ITEM(FanSioSource, C_SIO_FAN_SOURCE_ITEM,
                ItemDesc(0x04060022).Name("SIO Fan Source").Flags(ITEM_FLAG_HARDWARE)),
    PLUGIN_ITEM(FanMultiSource, C_FAN_MULTI_SOURCE_ITEM,
                ItemDesc(0x040D002B).Name("WISP Multi Source Switch").Flags(ITEM_FLAG_HARDWARE)),
    FAN_SOURCE_LIST_ROW(0),
    FAN_SOURCE_LIST_ROW(1),
    FAN_SOURCE_LIST_ROW(2),
    FAN_SOURCE_LIST_ROW(3),
    FAN_SOURCE_LIST_ROW(4),
    FAN_SOURCE_LIST_ROW(5),
    FAN_SOURCE_LIST_ROW(6),
    FAN_SOURCE_LIST_ROW(7),
    FAN_SOURCE_LIST_ROW(8),
    FAN_SOURCE_LIST_ROW(9),
    FAN_SOURCE_LIST_ROW(10),
    FAN_SOURCE_LIST_ROW(11),
    FAN_SOURCE_LIST_ROW(12),
    FAN_SOURCE_LIST_ROW(13),
    FAN_SOURCE_LIST_ROW(14),
    FAN_SOURCE_LIST_ROW(15),
    PLUGIN_ITEM(FanGpuTemperature, C_EXTERNAL_TEMPERATURE_ITEM,
                ItemDesc(FAN_ID_GPU_TEMPERATURE).Name("GPU Temperature").Flags(ITEM_FLAG_HARDWARE)),
    PLUGIN_ITEM(FanDramTemperature, C_EXTERNAL_TEMPERATURE_ITEM,
                ItemDesc(FAN_ID_DRAM_TEMPERATURE).Name("DRAM Temperature").Flags(ITEM_FLAG_HARDWARE)),
    PLUGIN_CHAIN_END,
};
