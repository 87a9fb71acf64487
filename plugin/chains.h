// The twelve init chains that DllMain runs at process attach, in this order:
//   1 group 0x00   2 group 0x03   3 group 0x04   4 (no steps)
//   5 group 0x06   6 group 0x09   7 group 0x0B   8 group 0x0E
//   9 group 0x10  10 group 0x11  11 group 0x13  12 (no steps)
// The order is load-bearing: constructors read objects built by earlier
// chains through their variables. Each group's chain lives beside its items.
#pragma once

#include "plugin/init_chain.h"

extern const ItemStep kChainGeneral[];    // 0x00, plugin/general_items.cpp
extern const ItemStep kChainTuning[];     // 0x03, items/tuning/
extern const ItemStep kChainFans[];       // 0x04, items/fans/
extern const ItemStep kChainMonitor[];    // 0x06, items/monitor/
extern const ItemStep kChainOcProfile[];  // 0x09, items/settings/
extern const ItemStep kChainPower[];      // 0x0B, items/settings/
extern const ItemStep kChainVrm[];        // 0x0E, items/settings/
extern const ItemStep kChainBoot[];       // 0x10, items/settings/
extern const ItemStep kChainWatchdog[];   // 0x11, items/settings/
extern const ItemStep kChainLighting[];   // 0x13, items/settings/

#define PLUGIN_INIT_CHAIN_COUNT 12

// The chains in the order DllMain runs them.
extern const ItemStep* const kInitChains[PLUGIN_INIT_CHAIN_COUNT];

// Builds and registers every item: the twelve chains in order.
void RunInitChains();

#ifdef PLUGIN_TEST_HOOKS
// Native tests only: zero the arena and every item variable, so that a test
// can run process attach again on a fresh simulated board.
void PluginResetForTest();
#endif
