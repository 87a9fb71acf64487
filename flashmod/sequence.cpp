// The flash sequence: the regions rewritten in a fixed order from the image
// inside the capsule, only 4 KiB blocks that differ, each written block
// verified and retried; the installed BSA_ data and FV_BACKUP records carried
// over; FV_US_MAIN valid again only once everything else is written. Run as a
// validation pass it writes nothing and counts the blocks.
#include "flashmod/sequence.h"

#include "flashmod/block_count.h"
#include "flashmod/exports.h"
#include "flashmod/flash_service.h"
#include "flashmod/module_state.h"
#include "flashmod/region_map.h"
#include "flashmod/variable_service.h"
#include "platform/bytes.h"
#include "platform/cmos.h"

namespace flashmod {

namespace {

SequenceReport g_report;

// "FTMActiveFlag" {4034591C-48EA-4CDC-864F-E7CB61CFD0F2}, set to 1 after an update.
constexpr uint8_t kFtmGuid[16] = {0x1C, 0x59, 0x34, 0x40, 0xEA, 0x48, 0xDC, 0x4C,
                                  0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2};
constexpr uint32_t kFtmAttributes = 7;  // non-volatile, boot-service and runtime access

bool same(const uint8_t* a, const uint8_t* b, uint32_t n) { return n == 0 || CompareBytes(a, b, n) == 0; }

// Records a failed block once (among the offsets kept; past them every
// failure counts).
void note_failed_block(uint32_t offset) {
    const uint32_t block = offset & ~(kBlockSize - 1);
    const uint32_t kept = g_report.failed_blocks < kMaxFailedBlocks ? g_report.failed_blocks : kMaxFailedBlocks;
    for (uint32_t i = 0; i < kept; ++i)
        if (g_report.failed_offsets[i] == block) return;
    if (g_report.failed_blocks < kMaxFailedBlocks) g_report.failed_offsets[g_report.failed_blocks] = block;
    ++g_report.failed_blocks;
}

// Erase and write with their error bytes counted; true when the request
// reported an error.
bool erase_failed(uint32_t offset, uint32_t count) {
    if (flash_erase(offset, count) == 0) return false;
    ++g_report.erase_errors;
    return true;
}
bool write_failed(uint32_t offset, uint32_t count, const uint8_t* source) {
    if (flash_write(offset, count, source) == 0) return false;
    ++g_report.write_errors;
    return true;
}

// How many leading bytes of the first chunk of an area a verification leaves
// out: a volume header that the firmware may adjust, with its extended header
// and the bytes after it. The extended header counts only when it lies inside
// the area; the result never exceeds the chunk.
uint32_t verify_skip(const uint8_t* source, uint32_t chunk, uint32_t area_length) {
    if (chunk < kFvSignatureOffset + 4 || LoadDword(source + kFvSignatureOffset) != kFvSignature) return 0;
    if (chunk < kFvExtHeaderOffset + 2) return chunk;
    const uint32_t header = LoadWord(source + kFvHeaderLengthOffset);
    const uint32_t ext_offset = LoadWord(source + kFvExtHeaderOffset);
    uint32_t ext_size = 0;
    if (ext_offset != 0 && uint64_t(ext_offset) + kFvExtHeaderSizeOffset + 4 <= area_length)
        ext_size = LoadDword(source + ext_offset + kFvExtHeaderSizeOffset);
    const uint64_t skip = uint64_t(header) + ext_size + kFvVerifySlack;
    return skip < chunk ? uint32_t(skip) : chunk;
}

// Appends the decimal or hexadecimal form of v to the message being built.
struct Text {
    char bytes[kMessageSize];
    uint32_t length;
    void add(const char* s) {
        while (*s && length + 1 < kMessageSize) bytes[length++] = *s++;
        bytes[length] = 0;
    }
    void add_decimal(uint32_t v) {
        char digits[11];
        uint32_t n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        char s[12];
        for (uint32_t i = 0; i < n; ++i) s[i] = digits[n - 1 - i];
        s[n] = 0;
        add(s);
    }
    void add_hex(uint32_t v) {
        char s[11] = {'0', 'x'};
        for (int i = 0; i < 8; ++i) s[2 + i] = "0123456789ABCDEF"[(v >> (28 - 4 * i)) & 15];
        s[10] = 0;
        add(s);
    }
};

void store_failure_message() {
    Text t = {};
    t.add("BIOS update failed: ");
    if (g_report.failed_blocks == 0) {
        t.add("the request to clear NVRAM was not carried out.");
        set_message(t.bytes);
        return;
    }
    t.add_decimal(g_report.failed_blocks);
    t.add(g_report.failed_blocks == 1 ? " block" : " blocks");
    t.add(" not written correctly, first at ");
    t.add_hex(g_report.failed_offsets[0]);
    t.add(".");
    set_message(t.bytes);
}

void erase_area(RegionId id) {
    const FLASH_REGION& r = region(id);
    for (uint32_t pos = 0; pos < r.size; pos += kBlockSize) {
        const uint32_t n = r.size - pos < kBlockSize ? r.size - pos : kBlockSize;
        if (erase_failed(r.offset + pos, n)) note_failed_block(r.offset + pos);
    }
}

void set_ftm_flag() {
    if (setup_variable_service()) {
        const uint8_t one = 1;
        set_variable(u"FTMActiveFlag", kFtmGuid, kFtmAttributes, 1, &one);
    }
    release_variable_service();
}

}  // namespace

const SequenceReport& last_sequence_report() { return g_report; }

void skip_region(uint32_t size) {
    const uint32_t target = blocks_left() - block_count(size);
    while (blocks_left() > target) {
        report_progress();
        block_done();
    }
    report_progress();
}

void write_region_verified(uint32_t offset, const uint8_t* source, uint32_t length) {
    if (validating()) {
        blocks_add(block_count(length));
        return;
    }
    const uint8_t* flash = flash_window();
    if (!flash || !source) return;
    for (uint32_t pos = 0; pos < length; pos += kBlockSize) {
        const uint32_t remaining = length - pos;
        const uint32_t chunk = remaining < kBlockSize ? remaining : kBlockSize;
        const uint8_t* src = source + pos;
        const uint8_t* installed = flash + offset + pos;
        const uint32_t skip = pos == 0 ? verify_skip(src, chunk, length) : 0;
        uint32_t retries = kWriteRetries;
        bool failed = false;
        for (;;) {
            // The final chunk of an area is always written.
            if (remaining > kBlockSize && same(installed, src, chunk)) {
                block_done();
                report_progress();
                break;
            }
            failed |= erase_failed(offset + pos, chunk);
            failed |= write_failed(offset + pos, chunk, src);
            if (same(installed + skip, src + skip, chunk - skip)) break;
            if (retries == 0) {
                ++g_report.unverified_blocks;
                failed = true;
                break;
            }
            --retries;
            blocks_add(1);
        }
        if (failed) note_failed_block(offset + pos);
    }
}

void update_region(uint8_t* image, RegionId id) {
    const FLASH_REGION& r = region(id);
    if (validating()) {
        blocks_add(block_count(r.size));
        return;
    }
    const uint8_t* flash = flash_window();
    if (!flash) return;
    if (same(image + r.offset, flash + r.offset, r.size))
        skip_region(r.size);
    else
        write_region_verified(r.offset, image + r.offset, r.size);
}

void keep_bsa_record(uint8_t* image) {
    if (validating()) return;
    const FLASH_REGION* r = &region(RegionId::FV_US_MAIN);
    const uint8_t* flash = flash_window();
    if (!flash) return;
    const uint8_t* installed_region = flash + r->offset;
    uint8_t* image_region = image + r->offset;
    const int32_t installed = FindPattern(installed_region, r->size, u"BSA_");
    const int32_t updated = FindPattern(image_region, r->size, u"BSA_");
    if (installed < 0 || updated < 0) return;
    // Both records, length fields and data, must lie inside FV_US_MAIN.
    if (uint32_t(installed) + kBsaHeaderSize > r->size || uint32_t(updated) + kBsaHeaderSize > r->size) return;
    const uint32_t length = LoadDword(installed_region + installed + 4);
    if (LoadDword(image_region + updated + 4) != length) return;
    if (uint64_t(installed) + kBsaHeaderSize + length > r->size ||
        uint64_t(updated) + kBsaHeaderSize + length > r->size)
        return;
    CopyBytes(image_region + updated + kBsaHeaderSize, installed_region + installed + kBsaHeaderSize, length);
}

bool merge_sicf_record(uint8_t* image) {
    uint8_t* block = image + kRecordBlockOffset;

    // The image's SICF record.
    uint32_t sicf = 0;
    uint64_t sicf_span = 0;
    for (uint32_t off = kRecordBlockHeader; off + kRecordHeader <= kRecordBlockSize;) {
        const uint32_t tag = LoadDword(block + off);
        if (tag == kRecordEndTag) break;
        const uint64_t span = record_span(LoadDword(block + off + 4));
        if (tag == kSicfTag) {
            sicf = off;
            sicf_span = span;
            break;
        }
        if (off + span > kRecordBlockSize) break;
        off += uint32_t(span);
    }
    if (sicf == 0) return false;
    if (sicf + sicf_span > kRecordBlockSize) return false;  // runs past the block

    // Without the flash window or a scratch buffer the merge cannot be made:
    // the installed block stays, and the update reports the block as not
    // written, since the image's SICF record never reached the flash.
    const uint8_t* flash = flash_window();
    PhysBuffer scratch = {};
    if (!flash || !alloc_and_map(&scratch, kRecordBlockSize)) {
        if (!validating()) note_failed_block(kRecordBlockOffset);
        return false;
    }
    const uint8_t* installed = flash + kRecordBlockOffset;
    uint8_t* merged = scratch.map.linear;
    FillBytes(merged, 0xFF, kRecordBlockSize);
    CopyBytes(merged, installed, kRecordBlockHeader);

    // The installed records other than SICF. A record whose length runs past
    // the block means the installed block cannot be taken apart safely: keep
    // it as it is.
    bool ok = true;
    uint32_t out = kRecordBlockHeader;
    for (uint32_t in = kRecordBlockHeader; in + kRecordHeader <= kRecordBlockSize;) {
        const uint32_t tag = LoadDword(installed + in);
        if (tag == kRecordEndTag) break;
        const uint64_t span = record_span(LoadDword(installed + in + 4));
        if (in + span > kRecordBlockSize) {
            ok = false;
            break;
        }
        if (tag != kSicfTag) {
            if (out + span > kRecordBlockSize) {
                ok = false;
                break;
            }
            CopyBytes(merged + out, installed + in, uint32_t(span));
            out += uint32_t(span);
        }
        in += uint32_t(span);
    }
    // The image's SICF record last; a merged block must fit in 0x4000 bytes.
    if (ok && out + sicf_span > kRecordBlockSize) ok = false;
    if (ok) {
        CopyBytes(merged + out, block + sicf, uint32_t(sicf_span));
        CopyBytes(block, merged, kRecordBlockSize);
    }
    release_buffer(&scratch);
    return ok;
}

void set_us_main_signature(uint8_t* image, bool valid) {
    if (validating()) return;
    StoreDword(image + region(RegionId::FV_US_MAIN).offset + kFvSignatureOffset,
               valid ? kFvSignature : kFvInvalidSignature);
}

void write_us_main_signature(const uint8_t* image) {
    if (validating()) {
        blocks_add(1);
        return;
    }
    const uint32_t at = region(RegionId::FV_US_MAIN).offset + kFvSignatureOffset;
    bool failed = write_failed(at, 4, image + at);
    const uint8_t* flash = flash_window();
    if (flash && !same(flash + at, image + at, 4)) {
        ++g_report.unverified_blocks;
        failed = true;
    }
    if (failed) note_failed_block(at);
}

namespace {

// When a step of the sequence runs, from the flags word.
enum class When : uint8_t {
    Full,                 // not UPD_PARTIAL
    FullOrReplaceUsMain,  // not UPD_PARTIAL, or UPD_REPLACE_US_MAIN
    FullOrClearNvram,     // not UPD_PARTIAL, or UPD_CLEAR_NVRAM
    RecordBlock,          // not UPD_WHOLE_FV_BACKUP, and the merge says the block is to be written
    WholeBackup,          // UPD_WHOLE_FV_BACKUP
};

enum class Work : uint8_t {
    Region,       // update_region
    UsMain,       // FV_US_MAIN with its signature invalid while it is written
    RecordBlock,  // the merged FV_BACKUP record block, written with the high-word flag
    PostOnly,     // a step this board's map has no region for
    Signature,    // the FV_US_MAIN signature, last
};

constexpr uint8_t kNoPost = 0;  // the step shares the POST code of the step before

struct Step {
    When when;
    uint8_t post;
    Work work;
    RegionId region;  // for Region and UsMain
};

// The regions in the order they are rewritten.
constexpr Step kSteps[] = {
    {When::FullOrReplaceUsMain, POST_US_MAIN, Work::UsMain, RegionId::FV_US_MAIN},
    {When::Full, POST_BB, Work::Region, RegionId::FV_BB},
    {When::Full, POST_FSP, Work::Region, RegionId::FV_FSP_S},
    {When::Full, kNoPost, Work::Region, RegionId::FV_FSP_M},
    {When::Full, kNoPost, Work::Region, RegionId::FV_FSP_T},
    {When::Full, POST_BB_WRAPPER, Work::Region, RegionId::FV_BB_AFTER_MEMORY_WRAPPER},
    {When::Full, POST_DATA, Work::Region, RegionId::FV_DATA},
    {When::Full, POST_MR_ROM, Work::Region, RegionId::FV_US_MR_ROM},
    {When::Full, POST_MAIN, Work::Region, RegionId::FV_MAIN},
    {When::RecordBlock, POST_RECORD_BLOCK, Work::RecordBlock, RegionId::FV_BACKUP},
    {When::WholeBackup, POST_WHOLE_BACKUP, Work::Region, RegionId::FV_BACKUP},
    // The reserved volume of other boards: its POST code, nothing to write.
    {When::Full, POST_RESERVED, Work::PostOnly, RegionId::Count},
    {When::FullOrClearNvram, POST_NVRAM_BACKUP, Work::Region, RegionId::NVRAM_BACKUP},
    {When::FullOrClearNvram, POST_NVRAM, Work::Region, RegionId::NVRAM},
    {When::FullOrReplaceUsMain, POST_SIGNATURE, Work::Signature, RegionId::FV_US_MAIN},
};

bool step_due(When when, uint32_t flags, uint8_t* image) {
    const bool partial = (flags & UPD_PARTIAL) != 0;
    const bool whole_backup = (flags & UPD_WHOLE_FV_BACKUP) != 0;
    switch (when) {
    case When::Full: return !partial;
    case When::FullOrReplaceUsMain: return !partial || (flags & UPD_REPLACE_US_MAIN);
    case When::FullOrClearNvram: return !partial || (flags & UPD_CLEAR_NVRAM);
    case When::RecordBlock: return !whole_backup && merge_sicf_record(image);
    case When::WholeBackup: return whole_backup;
    }
    return false;
}

void run_step(const Step& step, uint8_t* image) {
    switch (step.work) {
    case Work::Region: update_region(image, step.region); break;
    case Work::UsMain:
        set_us_main_signature(image, false);
        update_region(image, step.region);
        set_us_main_signature(image, true);
        break;
    case Work::RecordBlock:
        flash_set_high_word(kRecordBlockHighWord);
        write_region_verified(kRecordBlockOffset, image + kRecordBlockOffset, kRecordBlockSize);
        flash_set_high_word(0);
        break;
    case Work::PostOnly: break;
    case Work::Signature: write_us_main_signature(image); break;
    }
}

}  // namespace

uint32_t run_flash_sequence(uint8_t* image) {
    g_report = SequenceReport{};
    const uint32_t flags = g_module.flags;
    const bool pass = validating();

    set_message(MSG_IMAGE_OUTDATED);
    post(POST_START);
    flash_enable();
    if ((flags & UPD_CLEAR_NVRAM) && flash_clear_nv() != 0) g_report.clear_nv_failed = true;
    if (!(flags & UPD_PARTIAL) && !pass) {
        erase_area(RegionId::NVRAM);
        erase_area(RegionId::NVRAM_BACKUP);
    }
    if (!(flags & UPD_REPLACE_US_MAIN)) keep_bsa_record(image);
    WriteCmosByte(kCmosUpdateMarker, kUpdateInProgress);

    for (const Step& step : kSteps) {
        if (!step_due(step.when, flags, image)) continue;
        if (step.post != kNoPost) post(step.post);
        run_step(step, image);
    }

    if (!pass) blocks_reset();
    flash_disable();
    post(POST_END);
    WriteCmosByte(kCmosUpdateMarker, 0);

    const bool failed = !pass && (g_report.failed_blocks != 0 || g_report.clear_nv_failed);
    if (failed)
        store_failure_message();
    else
        set_message(MSG_UPDATE_COMPLETED);
    if (!pass && (flags & UPD_SET_FTM_FLAG)) set_ftm_flag();
    return failed ? ERR_FLASH_FAILED : STATUS_OK;
}

}  // namespace flashmod
