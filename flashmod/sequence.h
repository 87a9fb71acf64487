// The steps of the flash sequence (sequence.cpp), declared for the module's
// own callers and its tests. run_flash_sequence itself is in exports.h.
#pragma once

#include <stdint.h>

#include "flashmod/region_map.h"

namespace flashmod {

// Blocks whose erase or write reported an error byte (or was not answered),
// or that still differed after their retries, in the latest flash sequence. Cleared when a sequence
// starts; only the first kMaxFailedBlocks offsets are kept, the count goes on.
constexpr uint32_t kMaxFailedBlocks = 32;
struct SequenceReport {
    uint32_t failed_blocks;      // blocks that failed, each counted once
    uint32_t erase_errors;       // erase requests answered with an error byte
    uint32_t write_errors;       // write requests answered with an error byte
    uint32_t unverified_blocks;  // blocks still different after 20 retries
    bool clear_nv_failed;        // the ClearNV request was refused or not answered
    uint32_t failed_offsets[kMaxFailedBlocks];
};
const SequenceReport& last_sequence_report();

// Retries of one block after a failed verification.
constexpr uint32_t kWriteRetries = 20;

// Compares the image's region with the installed one and writes it when they
// differ (validating: counts its blocks).
void update_region(uint8_t* image, RegionId region);
// Counts down the blocks of an unchanged area of size bytes, with progress.
void skip_region(uint32_t size);
// Writes the changed 4 KiB blocks of an area and verifies them.
void write_region_verified(uint32_t offset, const uint8_t* source, uint32_t length);
// Carries the installed BSA_ data into the image when both records agree.
void keep_bsa_record(uint8_t* image);
// Merges the installed record block with the image's SICF record; true when
// the merged block (now in the image) is to be written.
bool merge_sicf_record(uint8_t* image);
void set_us_main_signature(uint8_t* image, bool valid);
void write_us_main_signature(const uint8_t* image);

}  // namespace flashmod
