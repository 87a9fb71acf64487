// The flash sequence: the regions rewritten in a fixed order from the image
// inside the capsule, only 4 KiB blocks that differ, each written block
// verified and retried; the installed BSA_ data and FV_BACKUP records carried
// over; FV_US_MAIN valid again only once everything else is written. Run as a
// validation pass it writes nothing and counts the blocks.
#include "flashmod/sequence.h"

#include "flashmod/exports.h"
#include "flashmod/flash_service.h"
#include "flashmod/module_state.h"
#include "flashmod/region_map.h"
#include "flashmod/variable_service.h"
#include "platform/bytes.h"

namespace flashmod {

namespace {

SequenceReport g_report;

// POST codes of the steps.
constexpr uint8_t POST_START = 0xF0;
constexpr uint8_t POST_US_MAIN = 0xFE;
constexpr uint8_t POST_BB = 0xF1;
constexpr uint8_t POST_FSP = 0xF2;
constexpr uint8_t POST_BB_WRAPPER = 0xF3;
constexpr uint8_t POST_DATA = 0xF4;
constexpr uint8_t POST_MR_ROM = 0xF5;
constexpr uint8_t POST_MAIN = 0xF8;
constexpr uint8_t POST_RECORD_BLOCK = 0xE1;
constexpr uint8_t POST_WHOLE_BACKUP = 0xE2;
constexpr uint8_t POST_RESERVED = 0xF9;
constexpr uint8_t POST_NVRAM_BACKUP = 0xFA;
constexpr uint8_t POST_NVRAM = 0xFB;
constexpr uint8_t POST_SIGNATURE = 0xFC;
constexpr uint8_t POST_END = 0xFF;

// CMOS 0x6E holds 0x5A while regions are being rewritten.
constexpr uint8_t kCmosUpdateMarker = 0x6E;
constexpr uint8_t kUpdateInProgress = 0x5A;

// "FTMActiveFlag" {4034591C-48EA-4CDC-864F-E7CB61CFD0F2}, set to 1 after an update.
constexpr uint8_t kFtmGuid[16] = {0x1C, 0x59, 0x34, 0x40, 0xEA, 0x48, 0xDC, 0x4C,
                                  0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2};
constexpr uint32_t kFtmAttributes = 7;  // non-volatile, boot-service and runtime access

void post(uint8_t code) { SetPortVal(kPostPort, code, 1); }

void cmos_write(uint8_t index, uint8_t value) {
    SetPortVal(kCmosIndexPort, index, 1);
    SetPortVal(kCmosDataPort, value, 1);
}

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

void erase_area(const char* name) {
    const FLASH_REGION* r = find_region(name);
    if (!r) return;
    for (uint32_t pos = 0; pos < r->size; pos += kBlockSize) {
        const uint32_t n = r->size - pos < kBlockSize ? r->size - pos : kBlockSize;
        if (erase_failed(r->offset + pos, n)) note_failed_block(r->offset + pos);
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
    const uint32_t target = ZUVO_block_count - block_count(size);
    while (ZUVO_block_count > target) {
        report_progress();
        --ZUVO_block_count;
    }
    report_progress();
}

void write_region_verified(uint32_t offset, const uint8_t* source, uint32_t length) {
    if (validating()) {
        ZUVO_block_count += block_count(length);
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
                --ZUVO_block_count;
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
            ++ZUVO_block_count;
        }
        if (failed) note_failed_block(offset + pos);
    }
}

void update_region(uint8_t* image, const char* name) {
    const FLASH_REGION* r = find_region(name);
    if (!r) return;
    if (validating()) {
        ZUVO_block_count += block_count(r->size);
        return;
    }
    const uint8_t* flash = flash_window();
    if (!flash) return;
    if (same(image + r->offset, flash + r->offset, r->size))
        skip_region(r->size);
    else
        write_region_verified(r->offset, image + r->offset, r->size);
}

void keep_bsa_record(uint8_t* image) {
    if (validating()) return;
    const FLASH_REGION* r = find_region("FV_US_MAIN");
    const uint8_t* flash = flash_window();
    if (!r || !flash) return;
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

    const uint8_t* flash = flash_window();
    if (!flash) return false;
    const uint8_t* installed = flash + kRecordBlockOffset;
    PhysBuffer scratch = {};
    if (!alloc_and_map(&scratch, kRecordBlockSize)) return false;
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
    const FLASH_REGION* r = find_region("FV_US_MAIN");
    if (!r) return;
    StoreDword(image + r->offset + kFvSignatureOffset, valid ? kFvSignature : kFvInvalidSignature);
}

void write_us_main_signature(const uint8_t* image) {
    if (validating()) {
        ++ZUVO_block_count;
        return;
    }
    const FLASH_REGION* r = find_region("FV_US_MAIN");
    if (!r) return;
    const uint32_t at = r->offset + kFvSignatureOffset;
    bool failed = write_failed(at, 4, image + at);
    const uint8_t* flash = flash_window();
    if (flash && !same(flash + at, image + at, 4)) {
        ++g_report.unverified_blocks;
        failed = true;
    }
    if (failed) note_failed_block(at);
}

uint32_t run_flash_sequence(uint8_t* image) {
    g_report = SequenceReport{};
    const uint32_t flags = g_module.flags;
    const bool pass = validating();
    const bool partial = (flags & UPD_PARTIAL) != 0;
    const bool replace_us_main = (flags & UPD_REPLACE_US_MAIN) != 0;
    const bool whole_backup = (flags & UPD_WHOLE_FV_BACKUP) != 0;
    const bool clear_nvram = (flags & UPD_CLEAR_NVRAM) != 0;

    set_message(MSG_IMAGE_OUTDATED);
    post(POST_START);
    flash_enable();
    if (clear_nvram && flash_clear_nv() != 0) g_report.clear_nv_failed = true;
    if (!partial && !pass) {
        erase_area("NVRAM");
        erase_area("NVRAM_BACKUP");
    }
    if (!replace_us_main) keep_bsa_record(image);
    cmos_write(kCmosUpdateMarker, kUpdateInProgress);

    if (!partial || replace_us_main) {
        post(POST_US_MAIN);
        set_us_main_signature(image, false);
        update_region(image, "FV_US_MAIN");
        set_us_main_signature(image, true);
    }
    if (!partial) {
        post(POST_BB);
        update_region(image, "FV_BB");
        post(POST_FSP);
        update_region(image, "FV_FSP_S");
        update_region(image, "FV_FSP_M");
        update_region(image, "FV_FSP_T");
        post(POST_BB_WRAPPER);
        update_region(image, "FV_BB_AFTER_MEMORY_WRAPPER");
        post(POST_DATA);
        update_region(image, "FV_DATA");
        post(POST_MR_ROM);
        update_region(image, "FV_US_MR_ROM");
        post(POST_MAIN);
        update_region(image, "FV_MAIN");
    }
    if (!whole_backup && merge_sicf_record(image)) {
        post(POST_RECORD_BLOCK);
        flash_set_high_word(kRecordBlockHighWord);
        write_region_verified(kRecordBlockOffset, image + kRecordBlockOffset, kRecordBlockSize);
        flash_set_high_word(0);
    }
    if (whole_backup) {
        post(POST_WHOLE_BACKUP);
        update_region(image, "FV_BACKUP");
    }
    if (!partial) {
        post(POST_RESERVED);
        update_region(image, "FV_RESERVED");
    }
    if (!partial || clear_nvram) {
        post(POST_NVRAM_BACKUP);
        update_region(image, "NVRAM_BACKUP");
        post(POST_NVRAM);
        update_region(image, "NVRAM");
    }
    if (!partial || replace_us_main) {
        post(POST_SIGNATURE);
        write_us_main_signature(image);
    }
    if (!pass) ZUVO_block_count = 0;
    flash_disable();
    post(POST_END);
    cmos_write(kCmosUpdateMarker, 0);

    const bool failed = !pass && (g_report.failed_blocks != 0 || g_report.clear_nv_failed);
    if (failed)
        store_failure_message();
    else
        set_message(MSG_UPDATE_COMPLETED);
    if (!pass && (flags & UPD_SET_FTM_FLAG)) set_ftm_flag();
    return failed ? ERR_FLASH_FAILED : STATUS_OK;
}

}  // namespace flashmod
