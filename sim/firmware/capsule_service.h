// The firmware's SMI capsule service and the seal it checks.
//
// SMI values on port 0xB2; words 1 and 2 of the register block carry the low
// and high 32 bits of the physical address of the service's record:
//   0x1E probe   the firmware writes "CS" and its version into the first bytes
//                of the 512-byte probe buffer (nothing when absent)
//   0x1D load    CAPSULE_LOAD_RECORD: +0 chunk buffer (64-bit physical), +8
//                offset in the capsule, +12 size (1..0x10000), +16 status
//                (0 accepted). Chunks must arrive in order; offset 0 starts a
//                new upload.
//   0x1F verify  CAPSULE_VERIFY_RECORD: +0 method (2: the firmware will apply
//                the capsule itself at the next start, 4: the utility flashes
//                it at run time), +1 the constant 7, +21 capsule image size,
//                +29 status (0 verified).
//
// Verification: the uploaded capsule must be complete (exactly image size
// bytes, as its header also says), carry the capsule GUID and header size,
// and hold a seal in its header whose SHA-256 digest matches the capsule. The
// seal lives in header bytes that the update module does not interpret:
//   header +0x40  "SEAL"
//          +0x44  algorithm, 1 = SHA-256
//          +0x48  number of capsule bytes covered (= capsule image size)
//          +0x4C  0
//          +0x50  32-byte SHA-256 over the covered bytes, computed with the
//                 48 seal bytes taken as zero
// A capsule changed anywhere after sealing, or sealed over another length, is
// refused. So is a sealed capsule for another platform: the identity record
// of its image ("$BOOTEFI$" after the identity file GUID) must name this
// board's model, vendor and board code.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "sim/board.h"

namespace sim {

namespace capsule {

constexpr uint8_t kSmiLoad = 0x1D;
constexpr uint8_t kSmiProbe = 0x1E;
constexpr uint8_t kSmiVerify = 0x1F;

constexpr uint32_t kHeaderSize = 0x1000;
constexpr uint32_t kImageSize = 0x1001000;  // header + 16 MiB flash image
constexpr uint32_t kMaxChunk = 0x10000;
constexpr uint8_t kGuid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                               0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};

// The seal in the capsule header.
constexpr uint32_t kSealOffset = 0x40;
constexpr uint32_t kSealSize = 48;
constexpr uint32_t kSealTag = 0x4C414553;  // "SEAL"
constexpr uint32_t kSealSha256 = 1;

// Status bytes of the load and verify records.
enum : uint8_t {
    kOk = 0,
    kLoadBadSize = 0x01,     // size 0 or above 0x10000, or past the capsule's end
    kLoadOutOfOrder = 0x02,  // offset is neither 0 nor the end of what arrived
    kLoadBadBuffer = 0x03,   // chunk buffer is not memory
    kLoadRefused = 0x0F,     // injected
    kVerifyBadMethod = 0x11,
    kVerifyBadRecord = 0x12,   // the constant 7 is missing
    kVerifyIncomplete = 0x13,  // nothing uploaded, or not image-size bytes
    kVerifyBadHeader = 0x14,   // GUID, header size or image size field wrong
    kVerifyNoSeal = 0x15,
    kVerifyBadDigest = 0x16,
    kVerifyOtherBoard = 0x17,  // the image's identity names another board
    kVerifyRefused = 0x1F,     // injected
};

}  // namespace capsule

// SHA-256 of size bytes.
void Sha256(const uint8_t* data, size_t size, uint8_t digest[32]);

// Writes the seal into a capsule of size bytes (at least the header); the
// covered length is the image size field at offset 24, which must not exceed
// size. False when the capsule is too short for that.
bool SealCapsule(uint8_t* capsule, size_t size);
// 0 when the capsule of size bytes carries a seal that matches it, else the
// verify status byte that says why (kVerifyNoSeal, kVerifyBadDigest, ...).
uint8_t CheckCapsuleSeal(const uint8_t* capsule, size_t size);
// 0 when the image inside a capsule of size bytes names this platform in its
// identity record, else kVerifyOtherBoard.
uint8_t CheckCapsulePlatform(const uint8_t* capsule, size_t size);

struct CapsuleFaults {
    int64_t refuse_chunk = -1;   // the chunk of this number (offset / 0x10000) is refused
    bool refuse_verify = false;  // every verification is refused
};

struct CapsuleCounters {
    uint64_t probes = 0;
    uint64_t chunks = 0;  // chunk requests
    uint64_t chunks_refused = 0;
    uint64_t verifies = 0;
    uint64_t verifies_refused = 0;
};

class CapsuleService {
public:
    explicit CapsuleService(Board& board) : board_(board) {}

    CapsuleFaults faults;
    CapsuleCounters counters;
    // What arrived so far (the bytes of the current upload, in order).
    const std::vector<uint8_t>& uploaded() const { return uploaded_; }
    // The last verification: its method and status, and whether the capsule
    // now held counts as verified (until the next upload starts).
    uint8_t last_method = 0;
    uint8_t last_status = 0xFF;
    bool verified = false;
    // Method 2 verified: the firmware keeps the capsule for the next start.
    bool staged_for_restart = false;

    void HandleProbe(const SMI_REG_BLOCK& regs);
    void HandleLoad(const SMI_REG_BLOCK& regs);
    void HandleVerify(const SMI_REG_BLOCK& regs);

private:
    Board& board_;
    std::vector<uint8_t> uploaded_;
};

// Installs the capsule service's SMI handlers (once). An absent service is a
// board without these handlers: the probe buffer stays cleared.
CapsuleService* InstallCapsuleService(Board& board);
CapsuleService* FindCapsuleService(Board& board);

}  // namespace sim
