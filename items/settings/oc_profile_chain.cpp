// Overclocking profile: the init chain of group 0x09, in registration order.
// Add an item as one row (and its variable) in its place in the chain.
#include "plugin/chains.h"

C_CONST_ITEM* OcProfileGroupHeader;  // 0x090600A0

constexpr ItemStep kChainOcProfile[] = {
    PLUGIN_GROUP_HEADER(OcProfileGroupHeader, 0x09, 1),
    PLUGIN_CHAIN_END,
};
