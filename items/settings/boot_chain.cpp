// Boot: the init chain of group 0x10, in registration order.
// Add an item as one row (and its variable) in its place in the chain.
#include "plugin/chains.h"

C_CONST_ITEM* BootGroupHeader;  // 0x100600A0

constexpr ItemStep kChainBoot[] = {
    PLUGIN_GROUP_HEADER(BootGroupHeader, 0x10, 0),
    PLUGIN_CHAIN_END,
};
