// CPU and memory tuning: the init chain of group 0x03, in registration order.
// Add an item as one row (and its variable) in its place in the chain.
#include "plugin/chains.h"

C_CONST_ITEM* TuningGroupHeader;  // 0x030600A0

constexpr ItemStep kChainTuning[] = {
    PLUGIN_GROUP_HEADER(TuningGroupHeader, 0x03, 0),
    PLUGIN_CHAIN_END,
};
