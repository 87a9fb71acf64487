// Power management, ASPM and hot plug: the init chain of group 0x0B, in registration order.
// Add an item as one row (and its variable) in its place in the chain.
#include "plugin/chains.h"

C_CONST_ITEM* PowerGroupHeader;  // 0x0B0600A0

constexpr ItemStep kChainPower[] = {
    PLUGIN_GROUP_HEADER(PowerGroupHeader, 0x0B, 3),
    PLUGIN_CHAIN_END,
};
