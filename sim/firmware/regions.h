// A region of simulated memory that a firmware or device model can install
// more than once on the same board (regions must not overlap).
#pragma once

#include <stdint.h>

#include <algorithm>
#include <string>

#include "sim/board.h"

namespace sim {

// The region at exactly base holding at least size bytes, filled with fill:
// the one already there, or a new one.
inline Region& EnsureRegion(Board& board, uint64_t base, uint64_t size, const std::string& name,
                            uint8_t fill = 0) {
    Region* r = board.FindRegion(base, size);
    if (!r || r->base != base) r = &board.AddRegion(base, size, name);
    std::fill(r->bytes.begin(), r->bytes.end(), fill);
    return *r;
}

}  // namespace sim
