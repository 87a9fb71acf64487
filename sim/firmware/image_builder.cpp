// Firmware images of this board and their capsules (see image_builder.h).
#include "firmware/image_builder.h"

#include <cstdio>
#include <cstring>

#include "firmware/capsule_service.h"
#include "sim/le_bytes.h"

namespace sim {
namespace image {

// Generates a complete flash image from a recipe and wraps it in an update capsule. BuildImage
// starts from an erased buffer, fills the ME region, gives the other regions headers and generated
// content, then lays the record block, the BSA_ record and the identity record on top; later
// writes replace earlier ones, so this order matters. Content comes from generators seeded by
// recipe values alone, so equal recipes give equal bytes. MakeCapsule puts such an image behind a
// header, seals it and runs the caller's hook last.
const uint8_t kCapsuleGuid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                  0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};

namespace {

// The file-system GUID our volumes carry at +16 (any fixed value will do for
// the module, which never reads it).
const uint8_t kFileSystemGuid[16] = {0x3A, 0x51, 0x7C, 0x9E, 0x04, 0xB2, 0x4D, 0x61,
                                     0x8F, 0x20, 0x11, 0xC3, 0x5E, 0x77, 0xA9, 0x02};

// A small deterministic generator (xorshift32 over a mixed seed).
class Rng {
public:
    // A zero state would make xorshift return zero forever, hence the replacement value. The
    // constants added to b and c let a zero argument, such as region index 0, still contribute to
    // the state.
    Rng(uint32_t a, uint32_t b, uint32_t c) {
        state_ = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
        if (state_ == 0) state_ = 0x1234567;
        for (int i = 0; i < 4; ++i) Next();
    }
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // A content byte: bit 7 always set (see the header).
    uint8_t ContentByte() { return uint8_t(Next() >> 11) | 0x80; }

private:
    uint32_t state_;
};

void FillContent(uint8_t* p, uint32_t n, Rng& rng) {
    for (uint32_t i = 0; i < n; ++i) p[i] = rng.ContentByte();
}

std::vector<uint8_t> ContentBytes(uint32_t n, Rng& rng) {
    std::vector<uint8_t> v(n);
    FillContent(v.data(), n, rng);
    return v;
}

uint32_t HeaderSpan(uint32_t ext_header_size) { return kFvHeaderLength + ext_header_size; }

// version: the content version of FV_BB, the volume that holds the record;
// the record carries it as firmware "38.NN".
void WriteIdentityRecord(uint8_t* image, const IdentitySpec& id, uint32_t version) {
    if (id.guid && id.guid_offset <= kImageSize - 16) std::memcpy(image + id.guid_offset, kIdentityGuid, 16);
    if (!id.record) return;
    // The zero fill terminates the strings: 59 model bytes from +14 end at +72 and 31 vendor bytes
    // from +74 end at +104, so even a truncated name is followed by a zero.
    uint8_t rec[kBootefiRecordSize] = {};
    std::memcpy(rec, "$BOOTEFI$", 9);
    rec[9] = 0x01;
    rec[11] = id.byte11;
    std::strncpy(reinterpret_cast<char*>(rec + 14), id.model.c_str(), 59);
    std::strncpy(reinterpret_cast<char*>(rec + 74), id.vendor.c_str(), 31);
    for (size_t i = 0; i < 5 && i < id.board_code.size(); ++i) rec[106 + i] = uint8_t(id.board_code[i]);
    char text[8];
    std::snprintf(text, sizeof text, "38.%02u", version % 100);
    std::memcpy(rec + 112, text, 5);
    std::memcpy(rec + 120, "05/14/2025", 10);
    // The sum is taken in 64 bits so that large offsets cannot wrap to a place inside the image.
    // The gap counts from guid_offset even when no GUID is written.
    const uint64_t at = uint64_t(id.guid_offset) + id.record_gap;
    if (at >= kImageSize) return;
    // A record placed near the end of the flash is cut by it.
    const uint64_t n = kImageSize - at < kBootefiRecordSize ? kImageSize - at : kBootefiRecordSize;
    std::memcpy(image + at, rec, size_t(n));
}

void WriteMe(uint8_t* image, const ImageRecipe& recipe) {
    const LayoutRow& me = kLayout[kMe];
    Rng rng(recipe.seed, kMe, recipe.version[kMe]);
    // The fill comes first because the manifest lies inside it: five eighths of 0x500000 is
    // 0x320000 bytes, while the default manifest offset is 0x3000.
    FillContent(image + me.offset, me.size / 8 * recipe.content_eighths, rng);
    if (!recipe.me.manifest || recipe.me.offset > me.size - 16) return;
    uint8_t* m = image + recipe.me.offset;
    std::memcpy(m, "$MN2", 4);
    Put32(m + 4, 0x00010000);
    Put16(m + 8, recipe.me.major);
    Put16(m + 10, recipe.me.minor);
    Put16(m + 12, recipe.me.hotfix);
    Put16(m + 14, recipe.me.build);
}

}  // namespace

int FindLayout(const std::string& name) {
    for (uint32_t i = 0; i < kRegionCount; ++i)
        if (name == kLayout[i].name) return int(i);
    return -1;
}

void WriteVolumeHeader(uint8_t* v, uint32_t size, uint32_t ext_header_size) {
    std::memset(v, 0, HeaderSpan(ext_header_size));
    std::memcpy(v + 16, kFileSystemGuid, 16);
    Put32(v + 32, size);
    Put32(v + 36, 0);
    Put32(v + kFvSignatureOffset, kFvSignature);
    Put32(v + 44, 0x0004FEFF);  // attributes
    Put16(v + kFvHeaderLengthOffset, uint16_t(kFvHeaderLength));
    Put16(v + kFvExtOffsetOffset, uint16_t(ext_header_size ? kFvHeaderLength : 0));
    v[55] = 2;  // revision
    Put32(v + 56, size / kBlockSize);
    Put32(v + 60, kBlockSize);
    // +64: the block map's terminating entry (zeros)
    uint16_t sum = 0;
    // The checksum field is still zero here. Storing the two's complement of the sum makes all 36
    // header words add up to 0 modulo 0x10000: a sum of 0x1234 stores 0xEDCC. A header field set
    // after this would break that; the extended header lies outside the sum.
    for (uint32_t i = 0; i < kFvHeaderLength; i += 2) sum = uint16_t(sum + (v[i] | v[i + 1] << 8));
    Put16(v + 50, uint16_t(0x10000 - sum));
    if (ext_header_size) {
        uint8_t* ext = v + kFvHeaderLength;
        for (int i = 0; i < 16; ++i) ext[i] = uint8_t(0xA0 + i * 7);  // volume name GUID
        Put32(ext + 16, ext_header_size);
    }
}

std::vector<Record> DefaultRecords(const ImageRecipe& recipe) {
    std::vector<Record> out;
    // MACA and SERN draw in turn from this one generator, while SICF gets its own below. Leaving
    // SICF out or changing the image version therefore does not alter the SERN bytes.
    Rng board(recipe.records_seed, 0xB0A7D, 0);
    Record a;
    a.tag = Tag("MACA");
    a.data = ContentBytes(6, board);  // 6 bytes: padded to 8
    out.push_back(a);
    if (recipe.sicf) {
        Rng img(recipe.seed, 0x51CF, recipe.version[kFvBackup]);
        Record s;
        s.tag = kTagSicf;
        s.data = ContentBytes(0x2E, img);
        out.push_back(s);
    }
    Record b;
    b.tag = Tag("SERN");
    b.data = ContentBytes(13, board);
    out.push_back(b);
    return out;
}

bool WriteRecordBlock(uint8_t* block, uint32_t header_tag, const std::vector<Record>& records) {
    // The 0xFF fill doubles as the end marker: the word after the last record reads as kRecordEnd
    // when the block has room left.
    std::memset(block, 0xFF, kRecordBlockSize);
    Put32(block, header_tag);
    Put32(block + 4, uint32_t(records.size()));
    uint32_t off = kRecordBlockHeaderSize;
    for (const Record& r : records) {
        const uint32_t n = uint32_t(r.data.size());
        const uint32_t padded = (n + 3) & ~3u;
        if (off + 8 + padded > kRecordBlockSize) return false;
        Put32(block + off, r.tag);
        Put32(block + off + 4, r.length_field >= 0 ? uint32_t(r.length_field) : n);
        if (n) std::memcpy(block + off + 8, r.data.data(), n);
        std::memset(block + off + 8 + n, 0, padded - n);
        // Advances by the real data size, whatever length was stored: MACA with 6 bytes at offset
        // 8 pads to 8, so the next record starts at 24.
        off += 8 + padded;
    }
    return true;
}

std::vector<Record> ParseRecords(const uint8_t* block) {
    std::vector<Record> out;
    uint32_t off = kRecordBlockHeaderSize;
    while (off + 8 <= kRecordBlockSize) {
        const uint32_t tag = Get32(block + off);
        if (tag == kRecordEnd) break;
        const uint32_t n = Get32(block + off + 4);
        // Rounding in 64 bits matters for corrupt lengths: 0xFFFFFFFF becomes 0x100000000 and
        // fails the bound check, where 32 bits would wrap to 0 and pass.
        const uint64_t padded = (uint64_t(n) + 3) & ~3ull;
        if (off + 8 + padded > kRecordBlockSize) break;
        Record r;
        r.tag = tag;
        r.data.assign(block + off + 8, block + off + 8 + n);
        out.push_back(r);
        off += 8 + uint32_t(padded);
    }
    return out;
}

int64_t FindBsa(const uint8_t* image) {
    const LayoutRow& us = kLayout[kFvUsMain];
    for (uint32_t i = 0; i + 4 <= us.size; ++i)
        if (std::memcmp(image + us.offset + i, "BSA_", 4) == 0) return int64_t(us.offset) + i;
    return -1;
}

std::vector<uint8_t> BuildImage(const ImageRecipe& recipe) {
    std::vector<uint8_t> image(kImageSize, 0xFF);
    uint8_t* img = image.data();
    WriteMe(img, recipe);

    for (uint32_t r = 1; r < kRegionCount; ++r) {
        const LayoutRow& row = kLayout[r];
        uint8_t* v = img + row.offset;
        Rng rng(recipe.seed, r, recipe.version[r]);
        uint32_t start = 0;
        if (recipe.volume_header[r]) {
            WriteVolumeHeader(v, row.size, recipe.ext_header_size[r]);
            start = HeaderSpan(recipe.ext_header_size[r]);
        }
        uint32_t end;
        if (r == kNvram || r == kNvramBackup) {
            const uint32_t used = r == kNvram ? recipe.nvram_used_blocks : recipe.nvram_backup_used_blocks;
            // The block count includes the block that holds the header: 6 blocks end the content
            // 0x6000 bytes from the volume start, not 0x6000 past the header.
            end = used * kBlockSize < row.size ? used * kBlockSize : row.size;
        } else if (r == kFvBackup) {
            end = kRecordBlockOffset - row.offset;  // content ends where the record block starts
        } else {
            end = row.size / 8 * recipe.content_eighths;
        }
        // With zero used blocks end lies before start, and the unsigned difference would wrap to a
        // huge length.
        if (end > start) FillContent(v + start, end - start, rng);
    }

    // FV_BACKUP record block.
    const std::vector<Record> records =
        recipe.default_records && recipe.records.empty() ? DefaultRecords(recipe) : recipe.records;
    // An explicit list replaces the default set; an empty one with default_records off leaves a
    // block with just its header and a count of 0.
    WriteRecordBlock(img + kRecordBlockOffset, recipe.record_header_tag, records);

    // BSA_ record in FV_US_MAIN.
    const LayoutRow& us = kLayout[kFvUsMain];
    if (recipe.bsa && recipe.bsa_offset + 8 + recipe.bsa_length <= us.size) {
        uint8_t* b = img + us.offset + recipe.bsa_offset;
        std::memcpy(b, "BSA_", 4);
        Put32(b + 4, recipe.bsa_length_field >= 0 ? uint32_t(recipe.bsa_length_field) : recipe.bsa_length);
        Rng board(recipe.bsa_seed, 0xB5A, 0);
        FillContent(b + 8, recipe.bsa_length, board);
    }

    // Must follow the region loop: by default the FV_BB content runs to 0xFA0000 and would
    // overwrite a record at 0xF80030.
    WriteIdentityRecord(img, recipe.identity, recipe.version[kFvBb]);
    return image;
}

void WriteIdentity(uint8_t* image, const IdentitySpec& id, uint32_t version) {
    WriteIdentityRecord(image, id, version);
}

std::vector<uint8_t> MakeCapsule(const std::vector<uint8_t>& image, const CapsuleSpec& recipe) {
    std::vector<uint8_t> cap(kCapsuleSize, 0);
    uint8_t* h = cap.data();
    std::memcpy(h, kCapsuleGuid, 16);
    if (!recipe.guid) h[15] ^= 0x5A;
    Put32(h + 16, recipe.header_size);
    Put32(h + 20, recipe.flags);
    Put32(h + 24, recipe.image_size);
    Put16(h + 28, recipe.image_offset);
    // A shorter image leaves zeros behind it and a longer one is cut, since 0x1000 + 0x1000000
    // fills the capsule exactly.
    const size_t n = image.size() < kImageSize ? image.size() : kImageSize;
    std::memcpy(h + kCapsuleHeaderSize, image.data(), n);
    // Sealing waits until the header fields and the image are in place; bytes the hook changes
    // afterwards are not resealed here.
    if (recipe.seal) SealCapsule(cap.data(), cap.size());
    if (recipe.post_process) recipe.post_process(cap);
    return cap;
}

}  // namespace image
}  // namespace sim
