// Fan control: the init chain of group 0x04, in registration order.
// Add an item as one row (and its variable) in its place in the chain.
#include "plugin/chains.h"

C_CONST_ITEM* FanGroupHeader;  // 0x040600A0

constexpr ItemStep kChainFans[] = {
    PLUGIN_GROUP_HEADER(FanGroupHeader, 0x04, 24),
    PLUGIN_CHAIN_END,
};
