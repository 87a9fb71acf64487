/*
 * Works directly on the exported ZUVO_block_count, so a reader of the export sees each change.
 */
#include "flashmod/block_count.h"

#include "flashmod/module_state.h"

namespace flashmod {

void blocks_reset() { ZUVO_block_count = 0; }
void blocks_add(uint32_t n) { ZUVO_block_count += n; }
void block_done() { --ZUVO_block_count; }
uint32_t blocks_left() { return ZUVO_block_count; }

}  // namespace flashmod
