/*
 * Finds a board's identity and its own records inside raw flash images and works out how many
 * blocks an update would change. ReadIdentity uses LocateIdentity and cuts the record into text
 * fields, which IdentityText and IdentityDifferences put into words. BlocksToWrite copies the new
 * image, lets MergeBoardRecords carry the installed records into the copy, then compares it with
 * the installed flash over the list from UpdatedParts. Image pointers must cover kFlashSize bytes,
 * as no length is passed.
 */
#include "tools/common/image_records.h"

#include <cstring>

#include "sim/le_bytes.h"
#include "tools/common/board_layout.h"

namespace tools {

namespace {

using sim::Get32;

constexpr uint32_t kBsaHeader = 8;
constexpr uint32_t kRecordHeader = 8;
// Also what erased flash reads as, so 0xFF filler after the last record ends the list.
constexpr uint32_t kRecordEnd = 0xFFFFFFFF;
constexpr uint32_t kSicfTag = sim::image::kTagSicf;

std::string Field(const uint8_t* p, size_t max) {
    size_t n = 0;
    while (n < max && p[n]) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Takes the GUID nearest the end, at a multiple of 8, then the first $BOOTEFI$ after it at any
// byte. That first match decides: if a whole record does not fit there, the result is -1 and no
// earlier GUID is tried.
int64_t LocateIdentity(const uint8_t* image) {
    // The last aligned place where 16 bytes fit: 0xFFFFF0 in a 16 MiB image. The offset is signed
    // so that the loop can step below 0.
    int64_t p = int64_t(kFlashSize & ~7u) - 16;
    for (; p >= 0; p -= 8)
        if (std::memcmp(image + p, kIdentityGuid, 16) == 0) break;
    if (p < 0) return -1;
    for (uint32_t j = uint32_t(p); j < kFlashSize - 9; ++j) {
        if (std::memcmp(image + j, "$BOOTEFI$", 9) != 0) continue;
        return j <= kFlashSize - kBootefiRecordSize ? int64_t(j) : -1;
    }
    return -1;
}

// Header plus the data rounded up to 4 bytes: length 5 gives 8 + 8 = 16. In 64 bits a length of
// 0xFFFFFFFF gives 0x100000008 and fails the bounds check in Records; 32 bits would wrap it to 8.
uint64_t Span(uint32_t length) { return kRecordHeader + ((uint64_t(length) + 3) & ~uint64_t(3)); }

// Offsets of the records of a record block, each [offset, offset + span),
// in order; stops at the end tag or at a record that would leave the block.
struct RecordRef {
    uint32_t offset;
    uint32_t span;
    uint32_t tag;
};
std::vector<RecordRef> Records(const uint8_t* block) {
    std::vector<RecordRef> out;
    uint64_t at = 8;
    while (at + kRecordHeader <= kRecordBlockSize) {
        uint32_t tag = Get32(block + at);
        if (tag == kRecordEnd) break;
        uint64_t span = Span(Get32(block + at + 4));
        if (at + span > kRecordBlockSize) break;
        out.push_back({uint32_t(at), uint32_t(span), tag});
        at += span;
    }
    return out;
}

// Returns an offset in the image, not in the region, or -1. The tag may start at any byte, but its
// 8-byte header has to fit in the region.
int64_t FindBsa(const uint8_t* image) {
    const Region* us = &kRegions[sim::image::kFvUsMain];
    for (uint32_t i = 0; i + kBsaHeader <= us->size; ++i)
        if (std::memcmp(image + us->offset + i, "BSA_", 4) == 0) return us->offset + i;
    return -1;
}

// Whether [offset, offset + size) of a and b differ, counted in 4 KiB blocks.
uint32_t DifferingBlocks(const uint8_t* a, const uint8_t* b, uint32_t offset, uint32_t size) {
    uint32_t blocks = 0;
    for (uint32_t at = 0; at < size; at += kBlockSize) {
        uint32_t n = size - at < kBlockSize ? size - at : kBlockSize;
        if (std::memcmp(a + offset + at, b + offset + at, n) != 0) ++blocks;
    }
    return blocks;
}

}  // namespace

const Region* RegionAt(uint32_t offset) {
    for (const Region& r : kRegions)
        if (offset >= r.offset && offset - r.offset < r.size) return &r;
    return nullptr;
}

const char* RegionNames() {
    static const std::string names = [] {
        std::string s;
        for (const Region& r : kRegions) s += (s.empty() ? "" : ", ") + std::string(r.name);
        return s;
    }();
    return names.c_str();
}

Identity ReadIdentity(const uint8_t* image) {
    Identity id;
    int64_t at = LocateIdentity(image);
    if (at < 0) return id;
    const uint8_t* rec = image + at;
    id.found = true;
    id.byte11 = rec[kIdByte11];
    // A text field ends at a zero byte or at its full width, so an unterminated one does not run
    // into the next.
    id.model = Field(rec + kIdModel, kIdVendor - kIdModel);
    id.vendor = Field(rec + kIdVendor, kIdBoardCode - kIdVendor);
    id.board_code = Field(rec + kIdBoardCode, kIdBoardCodeLength);
    id.version = Field(rec + kIdVersion, kIdDate - kIdVersion);
    id.date = Field(rec + kIdDate, kBootefiRecordSize - kIdDate);
    return id;
}

std::string IdentityText(const Identity& id) {
    if (!id.found) return "no identity record";
    std::string s = id.model + ", vendor " + id.vendor + ", board code " + id.board_code;
    s += ", firmware " + (id.version.empty() ? std::string("(no version)") : id.version);
    if (!id.date.empty()) s += " of " + id.date;
    return s;
}

std::vector<std::string> IdentityDifferences(const Identity& id) {
    std::vector<std::string> out;
    if (!id.found) {
        out.push_back("it has no identity record");
        return out;
    }
    if (id.board_code != kBoardCode) out.push_back("board code " + id.board_code + " (this board: " + kBoardCode + ")");
    if (id.model != kBoardModel) out.push_back("model " + id.model + " (this board: " + kBoardModel + ")");
    if (id.vendor != kBoardVendor) out.push_back("vendor " + id.vendor + " (this board: " + kBoardVendor + ")");
    return out;
}

// The BSA_ data is copied before the SICF search, so image may have changed even when the result
// is false.
bool MergeBoardRecords(uint8_t* image, const uint8_t* installed, const UpdateScope& scope) {
    if (!scope.replace_us_main) {
        int64_t mine = FindBsa(image), theirs = FindBsa(installed);
        const Region* us = &kRegions[sim::image::kFvUsMain];
        if (mine >= 0 && theirs >= 0) {
            uint32_t n = Get32(image + mine + 4);
            uint64_t end = uint64_t(us->offset) + us->size;
            if (n == Get32(installed + theirs + 4) && uint64_t(mine) + kBsaHeader + n <= end &&
                uint64_t(theirs) + kBsaHeader + n <= end)
                std::memcpy(image + mine + kBsaHeader, installed + theirs + kBsaHeader, n);
        }
    }
    uint8_t* block = image + kRecordBlockOffset;
    const uint8_t* old = installed + kRecordBlockOffset;
    const RecordRef* sicf = nullptr;
    // sicf points into this vector, which therefore has to outlive it.
    std::vector<RecordRef> mine = Records(block);
    for (const RecordRef& r : mine) {
        if (r.tag == kSicfTag) {
            sicf = &r;
            break;
        }
    }
    if (!sicf) return false;
    // Built apart because the image's SICF still lies in block. With installed records A (span
    // 16), SICF (24) and B (12) and an image SICF of span 32, A lands at 8, B at 24 and SICF at
    // 36, and from 68 on the filler ends the list.
    std::vector<uint8_t> merged(kRecordBlockSize, 0xFF);
    std::memcpy(merged.data(), old, 8);
    uint32_t at = 8;
    for (const RecordRef& r : Records(old)) {
        if (r.tag == kSicfTag) continue;
        if (at + r.span > kRecordBlockSize) break;
        std::memcpy(&merged[at], old + r.offset, r.span);
        at += r.span;
    }
    if (at + sicf->span <= kRecordBlockSize) std::memcpy(&merged[at], block + sicf->offset, sicf->span);
    std::memcpy(block, merged.data(), kRecordBlockSize);
    return true;
}

uint32_t BlocksToWrite(const uint8_t* new_image, const uint8_t* installed, const UpdateScope& scope) {
    std::vector<uint8_t> copy(new_image, new_image + kFlashSize);
    uint8_t* image = copy.data();
    // The merge is the left operand so that it runs for a whole FV_BACKUP too.
    bool record_block = MergeBoardRecords(image, installed, scope) && !scope.whole_fv_backup;
    uint32_t blocks = 0;
    for (const UpdatedPart& p : UpdatedParts(scope)) {
        // Without a merged record block the update leaves FV_BACKUP alone.
        if (p.region == sim::image::kFvBackup && !scope.whole_fv_backup && !record_block) continue;
        blocks += DifferingBlocks(image, installed, p.offset, p.size);
    }
    return blocks;
}

// A default scope gives 12 parts: FV_US_MAIN, eight code regions, the record block and two NVRAM
// regions. partial alone leaves just the record block; adding clear_nvram makes it 3 parts.
std::vector<UpdatedPart> UpdatedParts(const UpdateScope& scope) {
    using namespace sim::image;
    static constexpr RegionIndex kCode[] = {kFvBb,   kFvFspS,    kFvFspM, kFvFspT, kFvBbAfterMemoryWrapper,
                                            kFvData, kFvUsMrRom, kFvMain};
    std::vector<UpdatedPart> parts;
    auto whole = [&](RegionIndex r) { parts.push_back({r, kRegions[r].offset, kRegions[r].size}); };
    if (!scope.partial || scope.replace_us_main) whole(kFvUsMain);
    if (!scope.partial)
        for (RegionIndex r : kCode) whole(r);
    if (scope.whole_fv_backup)
        whole(kFvBackup);
    else
        parts.push_back({kFvBackup, kRecordBlockOffset, kRecordBlockSize});
    if (!scope.partial || scope.clear_nvram) {
        whole(kNvramBackup);
        whole(kNvram);
    }
    return parts;
}

}  // namespace tools
