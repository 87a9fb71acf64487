// The board's 16 MiB SPI flash and the firmware's SMI flash service.
//
// The flash array is one region of simulated physical memory at 0xFF000000, so
// a read through a mapped flash window sees the flash itself. It behaves like
// NOR flash: an erase sets whole 4 KiB blocks to 0xFF, a write can only clear
// bits (new = old & data), so a write over bytes that were not erased leaves
// the old zeros in place.
//
// The flash service answers the SMI values 0x20-0x24 on port 0xB2. Word 1 of
// the register block is the physical address of a 17-byte request:
//   +0  physical address of the data buffer, low 32 bits
//   +4  high word: 0, or 0x80000000 as a flag (the record-block write); the
//       data buffer is always addressed by the low 32 bits
//   +8  flash offset, +12 byte count, +16 error byte written by the firmware
// A read whose data buffer starts with "ClearNV\0" and whose count is 0 is the
// ClearNV request: the firmware marks its NVRAM variables to be cleared at the
// next start (and runs clear_store at once when that is set).
#pragma once

#include <stdint.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/state_io.h"

namespace sim {

namespace flash {

constexpr uint64_t kWindowBase = 0xFF000000u;
constexpr uint32_t kSize = 0x01000000u;
constexpr uint32_t kBlockSize = 0x1000;
constexpr uint32_t kBlockCount = kSize / kBlockSize;
constexpr uint32_t kRequestSize = 17;
constexpr uint32_t kHighWordFlag = 0x80000000u;

constexpr uint8_t kCmdEnable = 0x20;
constexpr uint8_t kCmdRead = 0x21;
constexpr uint8_t kCmdErase = 0x22;
constexpr uint8_t kCmdWrite = 0x23;
constexpr uint8_t kCmdDisable = 0x24;

// Error bytes the service writes into the request.
enum : uint8_t {
    kErrNone = 0x00,
    kErrNotEnabled = 0x01,   // erase or write while the flash is not enabled
    kErrRange = 0x02,        // offset/count outside the 16 MiB, or count 0 (erase, write)
    kErrBuffer = 0x03,       // the data buffer is not readable/writable memory
    kErrEraseFailed = 0x10,  // injected: the block did not erase
    kErrWriteFailed = 0x11,  // injected: the block did not program
};

}  // namespace flash

// Fault injection of the flash service.
struct FlashFaults {
    std::set<uint32_t> erase_error_blocks;  // erase reports kErrEraseFailed, block kept
    std::set<uint32_t> write_error_blocks;  // write reports kErrWriteFailed, nothing written
    // The write reports success, but the last byte written inside the block
    // comes out with its bits inverted, every time.
    std::set<uint32_t> never_verify_blocks;
    // Power cut: once this many flash requests have been handled, every later
    // request does nothing at all (the error byte is not written either).
    // Negative: no cut.
    int64_t power_cut_after = -1;
    // Commands (0x20-0x24) the firmware does not handle: the SMI returns with
    // the request untouched.
    std::set<uint8_t> unhandled;
};

// Counters of the flash service.
struct FlashCounters {
    uint64_t requests = 0;        // every flash-service SMI that was handled
    uint64_t by_command[5] = {};  // handled requests of 0x20..0x24 (ClearNV counts as read)
    uint64_t clear_nv = 0;        // ClearNV requests
    uint64_t blocks_erased = 0;   // 4 KiB blocks an erase touched successfully
    uint64_t blocks_written = 0;  // 4 KiB blocks a write touched successfully
    uint64_t bytes_written = 0;
    uint64_t flagged_writes = 0;  // writes carrying the 0x80000000 high word
    uint64_t errors = 0;          // requests answered with a nonzero error byte
    uint64_t ignored = 0;         // requests dropped (power cut, unhandled)

    uint64_t Handled(uint8_t command) const { return by_command[command - flash::kCmdEnable]; }
    // The requests that change the flash.
    uint64_t EraseWriteRequests() const { return Handled(flash::kCmdErase) + Handled(flash::kCmdWrite); }
};

// One request as the firmware saw it (requests after a power cut and
// unhandled ones included, marked as dropped).
struct FlashRequestRecord {
    uint8_t command;
    uint32_t buffer;
    uint32_t high_word;
    uint32_t offset;
    uint32_t count;
    uint8_t error;
    bool clear_nv;
    bool dropped;
};

class FlashModel {
public:
    explicit FlashModel(Board& board);

    // The flash array (the region behind the flash window).
    uint8_t* data() { return region_->bytes.data(); }
    const uint8_t* data() const { return region_->bytes.data(); }
    std::vector<uint8_t> Snapshot() const { return region_->bytes; }
    // Replaces the whole content (size must be 16 MiB; false otherwise).
    bool Load(const uint8_t* bytes, size_t size);
    void Fill(uint8_t value);
    // The flash persisted in a file: 16 MiB of raw bytes. Load fails (false,
    // content unchanged) when the file is missing or not 16 MiB long.
    bool LoadFile(const std::string& path, std::string* error = nullptr);
    bool SaveFile(const std::string& path, std::string* error = nullptr) const;

    // Block index of a flash offset and whether a block is all 0xFF.
    static uint32_t BlockOf(uint32_t offset) { return offset / flash::kBlockSize; }
    bool BlockErased(uint32_t block) const;

    FlashFaults faults;
    FlashCounters counters;
    std::vector<FlashRequestRecord> requests;
    bool enabled = false;        // between an enable and a disable request
    bool require_enable = true;  // erase and write need the flash enabled
    // ClearNV: requested for the next start; clear_store, when set, clears
    // the firmware's variables at once.
    bool clear_nv_pending = false;
    std::function<void()> clear_store;

    // True once a power cut has happened.
    bool power_lost() const {
        return faults.power_cut_after >= 0 && int64_t(counters.requests) >= faults.power_cut_after;
    }

    // The flash content and the service's enable and ClearNV state (faults,
    // counters and the request log belong to one run and are not kept).
    void SaveState(StateWriter& out) const;
    bool LoadState(StateReader& in);

    // The SMI handler (public for the tests of the model itself).
    void HandleSmi(uint8_t command, const SMI_REG_BLOCK& regs);

private:
    uint8_t Erase(uint32_t offset, uint32_t count);
    uint8_t Write(uint32_t offset, uint32_t count, const uint8_t* source);
    uint8_t Read(uint32_t offset, uint32_t count, uint8_t* dest);

    Board& board_;
    Region* region_;
};

// Adds the flash region and the flash-service SMI handlers to the board (once;
// a second call returns the model already there).
FlashModel* InstallFlash(Board& board);
// The flash model of the board, or null.
FlashModel* FindFlash(Board& board);

}  // namespace sim
