// Hardware monitor: the init chain of group 0x06, in registration order.
// Add an item as one row (and its variable) in its place in the chain.
#include "plugin/chains.h"

C_CONST_ITEM* MonitorGroupHeader;  // 0x060600A0

constexpr ItemStep kChainMonitor[] = {
    PLUGIN_GROUP_HEADER(MonitorGroupHeader, 0x06, 3),
    PLUGIN_CHAIN_END,
};
