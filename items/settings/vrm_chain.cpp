// CPU voltage regulator settings: the init chain of group 0x0E, in registration order.
// Add an item as one row (and its variable) in its place in the chain.
#include "plugin/chains.h"

C_CONST_ITEM* VrmGroupHeader;  // 0x0E0600A0

constexpr ItemStep kChainVrm[] = {
    PLUGIN_GROUP_HEADER(VrmGroupHeader, 0x0E, 3),
    PLUGIN_CHAIN_END,
};
