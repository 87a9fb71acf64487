// Test-side client of the simulated firmware services: buffers in simulated
// memory and the SMIs that a module would raise, without the module.
#pragma once

#include <cstring>
#include <vector>

#include "sim/board.h"
#include "sim/le_bytes.h"

namespace simtest {

using sim::Get32;
using sim::Put32;

// A block of simulated physical memory with a pointer to its bytes.
struct PhysBlock {
    uint64_t phys = 0;
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
};

inline PhysBlock Alloc(sim::Board& b, uint32_t size) {
    PhysBlock blk;
    PRYM_HANDLE h = 0;
    blk.phys = b.Allocate(size, &h);
    blk.bytes = b.Phys(blk.phys, size);
    blk.size = size;
    return blk;
}

// Raises SMI `value` on port 0xB2 with words 1 and 2 = address (low, high)
// and word 4 = word4.
inline void RaiseSmi(sim::Board& b, uint8_t value, uint64_t address, uint32_t word4 = 0) {
    SMI_REG_BLOCK regs = {};
    regs.word[1] = uint32_t(address);
    regs.word[2] = uint32_t(address >> 32);
    regs.word[4] = word4;
    b.PortOutWithRegs(0xB2, value, 1, regs);
}

// A flash-service client: a 17-byte request block and a 0x20000-byte data buffer.
struct FlashClient {
    sim::Board& b;
    PhysBlock request;
    PhysBlock data;
    explicit FlashClient(sim::Board& board) : b(board), request(Alloc(board, 17)), data(Alloc(board, 0x20000)) {}

    // Fills the request and raises the command; answers the error byte.
    uint8_t Send(uint8_t command, uint32_t offset = 0, uint32_t count = 0, uint32_t high = 0,
                 uint8_t preset_error = 0xEE) {
        Put32(request.bytes + 0, uint32_t(data.phys));
        Put32(request.bytes + 4, high);
        Put32(request.bytes + 8, offset);
        Put32(request.bytes + 12, count);
        request.bytes[16] = preset_error;
        SMI_REG_BLOCK regs = {};
        regs.word[1] = uint32_t(request.phys);
        b.PortOutWithRegs(0xB2, command, 1, regs);
        return request.bytes[16];
    }
    uint8_t Write(uint32_t offset, const std::vector<uint8_t>& bytes, uint32_t high = 0) {
        std::memcpy(data.bytes, bytes.data(), bytes.size());
        return Send(0x23, offset, uint32_t(bytes.size()), high);
    }
};

}  // namespace simtest
