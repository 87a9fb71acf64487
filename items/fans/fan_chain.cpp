// Fan control: the init chain of group 0x04, in registration order.
// Add an item as one row (and its variable) in its place in the chain.
#include "items/fans/fan_sources.h"
#include "plugin/chains.h"

C_CONST_ITEM* FanGroupHeader;  // 0x040600A0

// The source list of one fan: a support object in its own variable.
#define FAN_SOURCE_LIST_ROW(fan) \
    PLUGIN_SUPPORT(FanSourceLists[fan], C_FAN_SOURCE_LIST, FAN_SOURCE_LIST_ID + (fan))

constexpr ItemStep kChainFans[] = {
    PLUGIN_GROUP_HEADER(FanGroupHeader, 0x04, 24),
    // Temperature sources.
    PLUGIN_ITEM(FanSioSource, C_SIO_FAN_SOURCE_ITEM, ItemDesc(0x04060022).Name("SIO Fan Source").Flags(0x08000000)),
    PLUGIN_ITEM(FanMultiSource, C_FAN_MULTI_SOURCE_ITEM,
                ItemDesc(0x040D002B).Name("WISP Multi Source Switch").Flags(0x08000000)),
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
                ItemDesc(FAN_ID_GPU_TEMPERATURE).Name("GPU Temperature").Flags(0x08000000)),
    PLUGIN_ITEM(FanDramTemperature, C_EXTERNAL_TEMPERATURE_ITEM,
                ItemDesc(FAN_ID_DRAM_TEMPERATURE).Name("DRAM Temperature").Flags(0x08000000)),
    PLUGIN_CHAIN_END,
};
