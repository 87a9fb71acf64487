#include "plugin/arena.h"

namespace {

// Zero-filled by the loader (.bss); constructors rely on members they leave
// unset reading as 0.
alignas(16) uint8_t g_block[ARENA_SIZE];
uint32_t g_count;

}  // namespace

void* ArenaAllocate(uint32_t n) {
    // count = count + n, kept from wrapping past 2^32 so that a failed state
    // can never turn back into one that hands out memory beyond the block.
    if (g_count > ARENA_SIZE || n > ARENA_SIZE - g_count) {
        g_count = ARENA_SIZE + 1;
        return nullptr;
    }
    uint8_t* p = g_block + g_count;
    g_count += n;
    return p;
}

uint32_t ArenaUsed() { return g_count; }

#ifdef PLUGIN_TEST_HOOKS
void ArenaResetForTest() {
    uint32_t used = g_count > ARENA_SIZE ? ARENA_SIZE : g_count;
    for (uint32_t i = 0; i < used; ++i) g_block[i] = 0;
    g_count = 0;
}
#endif
