// The progress bar of an update: blocks done of the total, the phase
// (compare, erase, write, verify), the region, the flash offset, the time
// spent and an estimate of what is left. It stops where a fault stopped the
// sequence (the flash requests no longer reaching the flash).
#pragma once

#include <stdint.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/image_records.h"
#include "tools/zuvoflash/link.h"

namespace zuvoflash {

class Progress {
public:
    void Bind(const uint32_t* block_count, SimApi* sim) {
        block_count_ = block_count;
        sim_ = sim;
    }
    void Start(uint32_t total, const tools::UpdateScope& scope);
    void Record(const FLASH_PROGRESS& r);
    void Finish();

    uint64_t records() const { return records_; }
    // The flash requests that reached the flash so far (the board's count).
    uint32_t FlashRequests() const;
    // Whether a fault stopped the flash requests during the sequence.
    bool stopped() const { return stopped_; }
    // "23 % (block 640 of 2773, erase in FV_BB at 0xF12000)"
    std::string Where() const;
    // Runs after every record (the interrupt handling of the update).
    std::function<void()> on_record;

private:
    void Show(bool force);
    uint32_t Done() const;
    const char* RegionByCount(uint32_t done) const;

    const uint32_t* block_count_ = nullptr;
    SimApi* sim_ = nullptr;
    bool tty_ = false;
    uint32_t total_ = 0;
    int shown_ = -1;
    uint64_t records_ = 0;
    uint32_t ignored_at_start_ = 0;
    bool stopped_ = false;
    std::string phase_ = "start";
    std::string region_;
    uint32_t offset_ = 0;
    FLASH_PROGRESS last_ = {};
    uint32_t last_write_offset_ = 0xFFFFFFFF;
    std::vector<std::pair<const char*, uint32_t>> order_;  // region and blocks, in update order
    std::chrono::steady_clock::time_point start_;
};

}  // namespace zuvoflash
