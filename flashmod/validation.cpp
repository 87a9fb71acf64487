// Which callers may run a validation pass, the checks of a capsule before
// anything is written, and what the caller identity decides about the
// firmware's verification and the flash sequence.
#include "flashmod/exports.h"
#include "flashmod/flash_service.h"
#include "flashmod/module_state.h"
#include "flashmod/region_map.h"
#include "platform/bytes.h"

namespace flashmod {

namespace {

constexpr uint8_t kCapsuleGuid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                      0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};
constexpr uint32_t kCapsuleHeaderSizeField = 16;
constexpr uint32_t kCapsuleImageSizeField = 24;
constexpr uint32_t kCapsuleImageOffsetField = 28;

uint32_t caller() { return ZUVO_caller_id & 0xFFFF; }
uint32_t caller_class() { return caller() & 0xFF00; }

// What the caller identity asks of the firmware for one pass.
enum class Verify { None, Flags, FlagsRuntime };

struct Decision {
    Verify verify;
    bool flash_sequence;  // in an update: write the flash after verification
};

// The caller table: rows tried from the top, the first match applies.
Decision decide(uint32_t flags, bool pass) {
    const uint32_t c = caller();
    if (flags & UPD_RUNTIME_FLASH) return {Verify::Flags, true};
    if (c == 0x101 || c == 0x200) return {pass ? Verify::None : Verify::Flags, false};
    if (c == 0x300) return {pass ? Verify::None : Verify::FlagsRuntime, false};
    if (caller_class() != 0x100) return {pass ? Verify::None : Verify::Flags, false};
    return {Verify::Flags, true};
}

uint32_t fail(const char* message, uint32_t status) {
    set_message(message);
    return status;
}

}  // namespace

bool caller_admitted() {
    const uint32_t c = caller();
    return caller_class() == 0x100 || c == 0x200 || c == 0x202 || c == 0x2101 || c == 0x300;
}

bool flash_sequence_due() {
    if (validating()) return true;  // the counting pass always runs
    return decide(g_module.flags, false).flash_sequence;
}

uint32_t check_capsule(uint8_t** capsule) {
    set_message(MSG_INTEGRITY_FAILED);
    if (!capsule_service_present()) return ERR_SECURITY;

    uint8_t* cap = capsule ? *capsule : nullptr;
    if (!cap || CompareBytes(cap, kCapsuleGuid, sizeof kCapsuleGuid) != 0 ||
        LoadDword(cap + kCapsuleHeaderSizeField) != kCapsuleHeaderSize)
        return fail(MSG_FILE_FORMAT, ERR_CAPSULE_FORMAT);

    const uint32_t image_size = LoadDword(cap + kCapsuleImageSizeField);
    if (image_size != kCapsuleImageSize) return fail(MSG_SECURE_LOAD_FAILED, ERR_SECURE_LOAD);

    // The 16 MiB image must lie inside the capsule: an offset beyond the
    // header would have the sequence read and rewrite bytes past its end.
    const uint32_t image_offset = uint32_t(cap[kCapsuleImageOffsetField]) | uint32_t(cap[kCapsuleImageOffsetField + 1])
                                                                                << 8;
    if (image_offset > kCapsuleImageSize - kFlashSize) return fail(MSG_FILE_FORMAT, ERR_CAPSULE_FORMAT);

    const uint32_t flags = g_module.flags;
    const bool pass = validating();
    if (pass && !capsule_upload(cap, kCapsuleImageSize)) return fail(MSG_SECURE_LOAD_FAILED, ERR_SECURE_LOAD);

    const Decision d = decide(flags, pass);
    if (d.verify != Verify::None) {
        const uint32_t verify_flags = d.verify == Verify::FlagsRuntime ? flags | UPD_RUNTIME_FLASH : flags;
        if (!capsule_verify(verify_flags, image_size)) return fail(MSG_SECURITY_FAILED, ERR_SECURITY);
    }

    *capsule = cap + image_offset;
    return STATUS_OK;
}

}  // namespace flashmod
