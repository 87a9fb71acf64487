// ZUVO_block_count, the 4 KiB flash blocks of an update: a validation pass
// adds up the blocks the update will process, the update counts them down as
// it skips or writes them. Every change to the count goes through here.
#pragma once

#include <stdint.h>

namespace flashmod {

// A validation call starts, or a completed flash sequence ends: 0.
void blocks_reset();
// n more blocks to process: counted by a validation pass, or a block that
// failed its verification and is written again.
void blocks_add(uint32_t n);
// One block done: found unchanged, skipped or written.
void block_done();
// The blocks still to process.
uint32_t blocks_left();

}  // namespace flashmod
