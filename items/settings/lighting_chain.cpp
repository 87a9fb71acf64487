// Lighting: the init chain of group 0x13, in registration order. The group
// has no header item. Add an item as one row (and its variable) in its place
// in the chain.
#include "plugin/chains.h"

constexpr ItemStep kChainLighting[] = {
    PLUGIN_CHAIN_END,
};
