/*
 * Keeps the init chains in one ordered table that process attach and the test reset both walk.
 */
#include "plugin/chains.h"

#include "plugin/arena.h"

namespace {
// A lone end row makes ChainHead return null, so the chain runs nothing.
constexpr ItemStep kChainEmpty[] = {PLUGIN_CHAIN_END};
}  // namespace

const ItemStep* const kInitChains[PLUGIN_INIT_CHAIN_COUNT] = {
    kChainGeneral, kChainTuning, kChainFans, kChainEmpty,    kChainMonitor,  kChainOcProfile,
    kChainPower,   kChainVrm,    kChainBoot, kChainWatchdog, kChainLighting, kChainEmpty,
};

void RunInitChains() {
    for (const ItemStep* chain : kInitChains) RunChain(chain);
}

#ifdef PLUGIN_TEST_HOOKS
void PluginResetForTest() {
    // The end row's forget is null, so the walk stops before it.
    for (const ItemStep* chain : kInitChains)
        for (const ItemStep* step = chain; step->kind != StepKind::End; ++step) step->forget();
    ArenaResetForTest();
}
#endif
