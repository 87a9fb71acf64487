// The object arena: one static, zero-filled 4 MiB block from which every item
// and support object is carved, end to end, with no header and no alignment
// gap. Nothing is ever freed. Once a request has not fitted, every later
// request fails as well.
#pragma once

#include <stdint.h>

#define ARENA_SIZE 0x400000u

// n bytes of zeroed memory, or null when they do not fit.
void* ArenaAllocate(uint32_t n);
// Bytes handed out so far (or the sticky overflow mark once a request failed).
uint32_t ArenaUsed();

#ifdef PLUGIN_TEST_HOOKS
// Native tests only: forget every object and zero the block again, as if the
// DLL had just been loaded.
void ArenaResetForTest();
#endif
