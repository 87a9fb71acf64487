// The records an update carries over from the installed firmware into the
// image it writes: the BSA_ data in FV_US_MAIN and the FV_BACKUP record block
// merged with the image's SICF record. Both the installed flash and the image
// are untrusted here.
//
// Input: four sections, each a 16-bit length and its bytes: a patch of the
// installed FV_US_MAIN and one of the image's (each after a 32-bit offset),
// the installed record block and the image's record block.
#include <vector>

#include "firmware/board_firmware.h"
#include "flashmod/exports.h"
#include "flashmod/flash_service.h"
#include "flashmod/region_map.h"
#include "flashmod/sequence.h"
#include "fuzz_support.h"
#include "sim/le_bytes.h"

namespace {

using sim::Get32;

using flashmod::kRecordBlockOffset;
using flashmod::kRecordBlockSize;

constexpr uint32_t kGuard = 0x1000;  // bytes around each area that must not change
constexpr uint8_t kImageFill = 0xA5;

// Walks a record block as the firmware lays it out; records end at the end
// tag or at the first record that would run past the block (*overrun).
struct Rec {
    uint32_t offset;
    uint32_t span;
    uint32_t tag;
};
std::vector<Rec> walk(const uint8_t* block, bool* overrun) {
    std::vector<Rec> out;
    *overrun = false;
    for (uint64_t off = flashmod::kRecordBlockHeader; off + flashmod::kRecordHeader <= kRecordBlockSize;) {
        const uint32_t tag = Get32(block + off);
        if (tag == flashmod::kRecordEndTag) break;
        const uint64_t span = flashmod::kRecordHeader + ((uint64_t(Get32(block + off + 4)) + 3) & ~uint64_t(3));
        if (off + span > kRecordBlockSize) {
            *overrun = true;
            out.push_back({uint32_t(off), 0, tag});
            break;
        }
        out.push_back({uint32_t(off), uint32_t(span), tag});
        off += span;
    }
    return out;
}

// The merged block the update should write, or false when it must keep the
// installed one.
bool expected_merge(const uint8_t* installed, const uint8_t* image, std::vector<uint8_t>* merged) {
    bool overrun = false;
    const Rec* sicf = nullptr;
    std::vector<Rec> mine = walk(image, &overrun);
    for (const Rec& r : mine)
        if (r.tag == flashmod::kSicfTag) {
            sicf = &r;
            break;
        }
    if (!sicf || sicf->span == 0) return false;
    merged->assign(kRecordBlockSize, 0xFF);
    memcpy(merged->data(), installed, flashmod::kRecordBlockHeader);
    size_t out = flashmod::kRecordBlockHeader;
    for (const Rec& r : walk(installed, &overrun)) {
        if (r.span == 0) return false;
        if (r.tag == flashmod::kSicfTag) continue;
        memcpy(merged->data() + out, installed + r.offset, r.span);
        out += r.span;
    }
    if (out + sicf->span > kRecordBlockSize) return false;
    memcpy(merged->data() + out, image + sicf->offset, sicf->span);
    return true;
}

void place(fuzz::Input& in, uint8_t* area, uint32_t area_size, bool at_offset) {
    const uint32_t offset = at_offset ? in.u32() % area_size : 0;
    size_t n = 0;
    const uint8_t* bytes = in.take(in.u16() % (area_size + 1), &n);
    if (n > area_size - offset) n = area_size - offset;
    memcpy(area + offset, bytes, n);
}

bool all(const uint8_t* p, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != v) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t>* image = new std::vector<uint8_t>(flashmod::kFlashSize, kImageFill);
    fuzz::Input in(data, size);
    sim::Board& b = fuzz::FreshBoard();
    sim::UpdateFirmware fw = sim::InstallUpdateFirmware(b);  // erased flash
    uint8_t* flash = fw.flash->data();

    const flashmod::FLASH_REGION* us = flashmod::find_region("FV_US_MAIN");
    uint8_t* img = image->data();
    memset(img + us->offset, 0xFF, us->size);
    memset(img + kRecordBlockOffset, 0xFF, kRecordBlockSize);
    place(in, flash + us->offset, us->size, true);
    place(in, img + us->offset, us->size, true);
    place(in, flash + kRecordBlockOffset, kRecordBlockSize, false);
    place(in, img + kRecordBlockOffset, kRecordBlockSize, false);

    const std::vector<uint8_t> us_before(img + us->offset, img + us->offset + us->size);
    const std::vector<uint8_t> block_before(img + kRecordBlockOffset, img + kRecordBlockOffset + kRecordBlockSize);
    std::vector<uint8_t> merged;
    const bool merge_due = expected_merge(flash + kRecordBlockOffset, block_before.data(), &merged);

    FUZZ_CHECK(flashmod::setup_flash_service() == flashmod::STATUS_OK);
    flashmod::keep_bsa_record(img);
    const bool merged_now = flashmod::merge_sicf_record(img);
    flashmod::release_flash_service();
    FUZZ_CHECK(fuzz::OnlyKeptResources());

    // BSA_: only the data of the image's first record may change, and only to
    // the installed record's data of the same length.
    const uint8_t* u_img = img + us->offset;
    const uint8_t* u_flash = flash + us->offset;
    const void* found_img = memmem(us_before.data(), us->size, "BSA_", 4);
    const void* found_flash = memmem(u_flash, us->size, "BSA_", 4);
    size_t lo = us->size, hi = 0;  // the range allowed to change
    if (found_img && found_flash) {
        const size_t i = size_t(static_cast<const uint8_t*>(found_img) - us_before.data());
        const size_t f = size_t(static_cast<const uint8_t*>(found_flash) - u_flash);
        if (i + 8 <= us->size && f + 8 <= us->size) {
            const uint32_t len = Get32(u_flash + f + 4);
            if (Get32(&us_before[i + 4]) == len && i + 8 + uint64_t(len) <= us->size &&
                f + 8 + uint64_t(len) <= us->size) {
                lo = i + 8;
                hi = i + 8 + len;
                FUZZ_CHECK(memcmp(u_img + lo, u_flash + f + 8, len) == 0);
            }
        }
    }
    for (size_t k = 0; k < us->size; ++k)
        if (u_img[k] != us_before[k]) FUZZ_CHECK(k >= lo && k < hi);

    // The record block: merged exactly as expected, or left as it was.
    FUZZ_CHECK(merged_now == merge_due);
    const uint8_t* now = img + kRecordBlockOffset;
    if (merged_now)
        FUZZ_CHECK(memcmp(now, merged.data(), kRecordBlockSize) == 0);
    else
        FUZZ_CHECK(memcmp(now, block_before.data(), kRecordBlockSize) == 0);

    // Nothing around the two areas was touched.
    FUZZ_CHECK(all(img + us->offset - kGuard, kGuard, kImageFill));
    FUZZ_CHECK(all(img + us->offset + us->size, kGuard, kImageFill));
    FUZZ_CHECK(all(img + kRecordBlockOffset - kGuard, kGuard, kImageFill));
    FUZZ_CHECK(all(img + kRecordBlockOffset + kRecordBlockSize, kGuard, kImageFill));
    return 0;
}
