// The firmware's capsule service: probe, chunked upload and verification of
// the uploaded capsule against the SHA-256 seal in its header.
#include "firmware/capsule_service.h"

#include <cstring>
#include <memory>

#include "firmware/model_registry.h"
#include "sim/le_bytes.h"

namespace sim {

namespace {

// ---- SHA-256 ----

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The state every new Sha256Stream starts from.
constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value. The calls
// below use 2 to 25.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Mixes one 64-byte block into the running state h. The result depends on the state left by the
// blocks before it, so blocks have to arrive in message order.
void Compress(uint32_t h[8], const uint8_t block[64]) {
    uint32_t w[64];
    // SHA-256 reads its words big-endian, unlike the capsule's own fields, which go through Get32:
    // the bytes 01 02 03 04 become 0x01020304.
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               block[4 * i + 3];
    // Stretches the 16 message words to 64. Each word uses only words 2 to 16 places before it, so
    // one pass upwards is enough.
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The rounds work on copies because the old state is added back at the end. The eighth
    // variable is k, as h is already the array.
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
        uint32_t ch = (e & f) ^ (~e & g);
        uint32_t t1 = k + s1 + ch + kRound[i] + w[i];
        uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
        uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = s0 + maj;
        // Moves each value one place on, from the last to the first, so that none is overwritten
        // before it has been passed along. e takes d + t1 while d still holds its old value.
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

// Streams bytes through the compression function.
class Sha256Stream {
public:
    Sha256Stream() { std::memcpy(h_, kInitial, sizeof h_); }
    // Takes data in pieces of any size; between calls buf_ holds fill_ bytes, always fewer than
    // 64. Adding 100 bytes compresses 64 directly and keeps 36. Adding 40 more uses 28 to complete
    // that block and keeps 12.
    void Add(const uint8_t* p, size_t n) {
        total_ += n;
        while (n) {
            // Whole blocks may skip the buffer only while it is empty, or they would overtake the
            // bytes waiting there.
            if (fill_ == 0 && n >= 64) {
                Compress(h_, p);
                p += 64;
                n -= 64;
                continue;
            }
            size_t take = 64 - fill_ < n ? 64 - fill_ : n;
            std::memcpy(buf_ + fill_, p, take);
            fill_ += take;
            p += take;
            n -= take;
            if (fill_ == 64) {
                Compress(h_, buf_);
                fill_ = 0;
            }
        }
    }
    // Ends the message and writes the digest. The padding goes through Add and alters the state,
    // so a stream yields one digest and cannot be continued.
    void Finish(uint8_t out[32]) {
        // Taken before the padding is added, because Add counts those bytes in total_ too.
        uint64_t bits = total_ * 8;
        uint8_t pad[72] = {0x80};
        // Pads so that the 8 length bytes end exactly on a block. With fill_ 3 it is 53 bytes (3 +
        // 53 + 8 = 64); with fill_ 60 the length no longer fits, so it is 60 (60 + 60 + 8 = 128).
        // The longest case, fill_ 56, needs 64 + 8 = 72 bytes, the size of pad.
        size_t pad_len = (fill_ < 56 ? 56 : 120) - fill_;
        for (int i = 0; i < 8; ++i) pad[pad_len + i] = uint8_t(bits >> (56 - 8 * i));
        Add(pad, pad_len + 8);
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(h_[i] >> (24 - 8 * j));
    }

private:
    uint32_t h_[8];
    uint8_t buf_[64];
    size_t fill_ = 0;
    uint64_t total_ = 0;
};

// Digest of the capsule's first `covered` bytes with the seal bytes as zero.
void SealDigest(const uint8_t* capsule, uint32_t covered, uint8_t digest[32]) {
    // The digest lies inside the range it covers, so zeros are hashed in place of the seal, and
    // the capsule itself is not modified.
    static const uint8_t zeros[capsule::kSealSize] = {};
    Sha256Stream s;
    s.Add(capsule, capsule::kSealOffset);
    s.Add(zeros, capsule::kSealSize);
    uint32_t after = capsule::kSealOffset + capsule::kSealSize;
    // covered has to reach at least the end of the seal, or this unsigned difference wraps. Both
    // callers insist on kHeaderSize or more first.
    s.Add(capsule + after, covered - after);
    s.Finish(digest);
}

// The platform the firmware is built for, as its identity record names it.
constexpr char kPlatformModel[] = "KV-ORBIT-Z900-M-STUDIO-LANXE";
constexpr char kPlatformVendor[] = "VEXA";
// Five characters without a terminator, which is why it is compared with memcmp and not with
// FieldIs.
constexpr char kPlatformCode[5] = {'Q', '7', '3', '1', '0'};
constexpr uint8_t kIdentityFileGuid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                           0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};
// The search accepts a record only if this many bytes remain, which covers every field compared;
// the last one ends at 106 + 5 = 111.
constexpr uint32_t kIdentityRecordSize = 157;

// Demands the text and a zero right after it, so a longer name that merely starts with the text
// does not match. n < room keeps that zero inside the field; whatever follows it is ignored.
bool FieldIs(const uint8_t* field, const char* text, size_t room) {
    size_t n = std::strlen(text);
    return n < room && std::memcmp(field, text, n) == 0 && field[n] == 0;
}

// Joins the low half in word[1] and the high half in word[2]: 0x7F001000 and 1 give 0x17F001000.
// The cast must come before the shift, which would otherwise be 32 on a 32-bit value.
uint64_t RecordAddress(const SMI_REG_BLOCK& regs) { return uint64_t(regs.word[2]) << 32 | regs.word[1]; }

}  // namespace

void Sha256(const uint8_t* data, size_t size, uint8_t digest[32]) {
    Sha256Stream s;
    s.Add(data, size);
    s.Finish(digest);
}

// The sealed length comes from the header field at offset 24, not from size, so bytes beyond it
// stay outside the seal. A length that is below the header or above size returns false with the
// capsule unchanged.
bool SealCapsule(uint8_t* capsule, size_t size) {
    if (!capsule || size < capsule::kHeaderSize) return false;
    uint32_t covered = Get32(capsule + 24);
    if (covered < capsule::kHeaderSize || covered > size) return false;
    uint8_t* seal = capsule + capsule::kSealOffset;
    // Seal layout: tag, kind, covered length, a zero word, then the 32-byte digest at offset 16.
    // SealDigest reads none of these bytes, so it does not matter that they are filled in first.
    Put32(seal + 0, capsule::kSealTag);
    Put32(seal + 4, capsule::kSealSha256);
    Put32(seal + 8, covered);
    Put32(seal + 12, 0);
    SealDigest(capsule, covered, seal + 16);
    return true;
}

uint8_t CheckCapsuleSeal(const uint8_t* capsule, size_t size) {
    if (!capsule || size < capsule::kHeaderSize) return capsule::kVerifyIncomplete;
    const uint8_t* seal = capsule + capsule::kSealOffset;
    // A capsule that carries no SHA-256 seal gets its own status, apart from one whose seal does
    // not match.
    if (Get32(seal) != capsule::kSealTag || Get32(seal + 4) != capsule::kSealSha256) return capsule::kVerifyNoSeal;
    // The seal must cover exactly what the firmware holds.
    if (Get32(seal + 8) != size) return capsule::kVerifyBadDigest;
    uint8_t digest[32];
    // The cast loses nothing, since size has just been found equal to a 32-bit field.
    SealDigest(capsule, uint32_t(size), digest);
    return std::memcmp(digest, seal + 16, 32) == 0 ? capsule::kOk : capsule::kVerifyBadDigest;
}

uint8_t CheckCapsulePlatform(const uint8_t* capsule, size_t size) {
    if (!capsule || size < capsule::kHeaderSize + 16) return capsule::kVerifyOtherBoard;
    const uint8_t* image = capsule + capsule::kHeaderSize;
    // At least 16 by the check above, so the search start is never negative: n = 16 starts at 0,
    // and n = 39 is rounded down to 32 and starts at 16.
    const size_t n = size - capsule::kHeaderSize;
    // The identity file GUID, searched back from the end on 8-byte steps.
    int64_t p = int64_t(n & ~size_t(7)) - 16;
    while (p >= 0 && std::memcmp(image + p, kIdentityFileGuid, 16) != 0) p -= 8;
    if (p < 0) return capsule::kVerifyOtherBoard;
    // From the last identity GUID onward, looks byte by byte for the record's tag. The bound keeps
    // a whole record inside the image, and the first tag found decides; later ones are not tried.
    for (size_t j = size_t(p); j + kIdentityRecordSize <= n; ++j) {
        if (std::memcmp(image + j, "$BOOTEFI$", 9) != 0) continue;
        const uint8_t* rec = image + j;
        // The fields adjoin: the model at 14 with 60 bytes, the vendor at 74 with 32, the code at
        // 106.
        bool ours = FieldIs(rec + 14, kPlatformModel, 60) && FieldIs(rec + 74, kPlatformVendor, 32) &&
                    std::memcmp(rec + 106, kPlatformCode, 5) == 0;
        return ours ? capsule::kOk : capsule::kVerifyOtherBoard;
    }
    return capsule::kVerifyOtherBoard;
}

// Answers by writing a signature into the caller's buffer. When the address cannot be reached, the
// call is counted but nothing is written, so the caller sees its buffer unchanged.
void CapsuleService::HandleProbe(const SMI_REG_BLOCK& regs) {
    ++counters.probes;
    uint8_t* buf = board_.Phys(RecordAddress(regs), 4);
    if (!buf) return;
    buf[0] = 'C';
    buf[1] = 'S';
    buf[2] = 1;  // service version
    buf[3] = 0;
}

// Takes one piece of the upload. The 17-byte record holds the chunk's physical address at 0, its
// offset at 8 and its size at 12; the status goes back at 16.
void CapsuleService::HandleLoad(const SMI_REG_BLOCK& regs) {
    ++counters.chunks;
    uint8_t* rec = board_.Phys(RecordAddress(regs), 17);
    if (!rec) return;
    uint64_t chunk_phys;
    std::memcpy(&chunk_phys, rec, 8);
    uint32_t offset = Get32(rec + 8);
    uint32_t size = Get32(rec + 12);
    uint8_t status = capsule::kOk;
    // Looked up before the size is judged, but read only if every check below passes. A null
    // result gets its status after the size and order checks, so those errors are reported first.
    const uint8_t* chunk = size ? board_.Phys(chunk_phys, size) : nullptr;
    if (size == 0 || size > capsule::kMaxChunk || offset > capsule::kImageSize || size > capsule::kImageSize - offset) {
        status = capsule::kLoadBadSize;
    } else if (offset != 0 && offset != uploaded_.size()) {
        // Chunks must follow without gaps: after 0x10000 bytes the next offset is 0x10000. Offset
        // 0 is accepted at any time and starts over.
        status = capsule::kLoadOutOfOrder;
    } else if (!chunk) {
        status = capsule::kLoadBadBuffer;
    } else if (faults.refuse_chunk >= 0 && int64_t(offset / capsule::kMaxChunk) == faults.refuse_chunk) {
        // An injected fault, picked by chunk number (offset / kMaxChunk); a negative setting turns
        // it off.
        status = capsule::kLoadRefused;
    }
    if (status == capsule::kOk) {
        // Done only for an accepted chunk, so a refused first chunk leaves the previous upload and
        // its verdict in place.
        if (offset == 0) {
            // A new upload replaces whatever the firmware held.
            uploaded_.clear();
            verified = false;
            staged_for_restart = false;
        }
        uploaded_.insert(uploaded_.end(), chunk, chunk + size);
    } else {
        ++counters.chunks_refused;
    }
    rec[16] = status;
}

// Judges the uploaded capsule as a whole. The 34-byte record gives the method at 0, a fixed 7 at 1
// and the image size at 21; the status goes back at 29.
void CapsuleService::HandleVerify(const SMI_REG_BLOCK& regs) {
    ++counters.verifies;
    uint8_t* rec = board_.Phys(RecordAddress(regs), 34);
    if (!rec) return;
    uint8_t method = rec[0];
    uint32_t seven = Get32(rec + 1);
    uint32_t image_size = Get32(rec + 21);
    uint8_t status = capsule::kOk;
    // The order of the checks matters: the header fields are read only once the upload is known to
    // be complete and long enough, and the seal is computed only for a well-formed header.
    if (method != 2 && method != 4) {
        status = capsule::kVerifyBadMethod;
    } else if (seven != 7) {
        status = capsule::kVerifyBadRecord;
    } else if (uploaded_.empty() || image_size != uploaded_.size()) {
        status = capsule::kVerifyIncomplete;
    } else if (uploaded_.size() < capsule::kHeaderSize || std::memcmp(uploaded_.data(), capsule::kGuid, 16) != 0 ||
               Get32(uploaded_.data() + 16) != capsule::kHeaderSize || Get32(uploaded_.data() + 24) != image_size) {
        status = capsule::kVerifyBadHeader;
    } else {
        status = CheckCapsuleSeal(uploaded_.data(), uploaded_.size());
        // Only a capsule with an intact seal is searched for its platform record, so a damaged one
        // is reported as such and not as another board's.
        if (status == capsule::kOk) status = CheckCapsulePlatform(uploaded_.data(), uploaded_.size());
    }
    // The injected refusal replaces only a success, so a real error keeps its own status.
    if (status == capsule::kOk && faults.refuse_verify) status = capsule::kVerifyRefused;
    last_method = method;
    last_status = status;
    verified = status == capsule::kOk;
    // Methods 2 and 4 run the same checks, but only 2 stages the capsule. Both flags are set anew
    // by each call, so a failed verification also takes back an earlier success.
    staged_for_restart = verified && method == 2;
    if (!verified) ++counters.verifies_refused;
    rec[29] = status;
}

CapsuleService* FindCapsuleService(Board& board) { return board.Find<CapsuleService>(); }

CapsuleService* InstallCapsuleService(Board& board) {
    // The three handlers capture svc as a plain pointer, so the service must live as long as the
    // board can still call them.
    return AttachModel<CapsuleService>(
        board, [&board] { return std::make_unique<CapsuleService>(board); },
        [&board](CapsuleService* svc) {
            board.OnSmi(
                capsule::kSmiProbe, [svc](uint8_t, const SMI_REG_BLOCK& r) { svc->HandleProbe(r); }, svc);
            board.OnSmi(
                capsule::kSmiLoad, [svc](uint8_t, const SMI_REG_BLOCK& r) { svc->HandleLoad(r); }, svc);
            board.OnSmi(
                capsule::kSmiVerify, [svc](uint8_t, const SMI_REG_BLOCK& r) { svc->HandleVerify(r); }, svc);
        });
}

}  // namespace sim
