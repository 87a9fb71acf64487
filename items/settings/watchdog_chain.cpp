// Watchdog: the init chain of group 0x11, in registration order.
// Add an item as one row (and its variable) in its place in the chain.
#include "plugin/chains.h"

C_CONST_ITEM* WatchdogGroupHeader;  // 0x110600A0

constexpr ItemStep kChainWatchdog[] = {
    PLUGIN_GROUP_HEADER(WatchdogGroupHeader, 0x11, 0),
    PLUGIN_CHAIN_END,
};
