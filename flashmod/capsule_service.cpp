// The firmware's SMI capsule service: its four buffers (the firmware's, found
// through the DSDT name "ASFH", or our own), the probe, the chunked upload of
// a capsule and the firmware's verification of it. Everything here is set up
// once and kept for the module's lifetime.
#include "flashmod/flash_service.h"
#include "flashmod/module_state.h"
#include "platform/bytes.h"

namespace flashmod {

namespace {

CapsuleServiceState& cs() { return g_module.capsule; }

constexpr BufferSlot kSlots[] = {
    {&g_module.capsule.probe, kAsfhProbe, kCapsuleProbeSize},
    {&g_module.capsule.load, kAsfhLoad, kCapsuleLoadSize},
    {&g_module.capsule.chunk, kAsfhChunk, kCapsuleChunkSize},
    {&g_module.capsule.verify, kAsfhVerify, kCapsuleVerifySize},
};
constexpr uint32_t kSlotCount = sizeof kSlots / sizeof kSlots[0];

// The capsule service takes full 64-bit addresses in words 1 and 2.
void raise_capsule(uint8_t value, const PhysBuffer& buffer) {
    SMI_REG_BLOCK regs = {};
    const uint64_t phys = uint64_t(buffer.phys);
    regs.word[1] = uint32_t(phys);
    regs.word[2] = uint32_t(phys >> 32);
    raise_smi(value, regs);
}

}  // namespace

bool setup_capsule_buffers() {
    CapsuleServiceState& c = cs();
    if (c.ready) return true;
    const bool found = discover_dsdt_block("ASFH", kAsfhBlockSize, &c.asfh);
    if (!setup_buffers(kSlots, kSlotCount, found ? c.asfh.block.linear : nullptr)) {
        release_buffers(kSlots, kSlotCount);
        release_discovery(&c.asfh);
        return false;
    }
    c.ready = true;
    return true;
}

bool capsule_service_present() {
    CapsuleServiceState& c = cs();
    if (c.probed) return c.present;
    c.probed = true;
    c.present = false;
    if (!c.ready) return false;
    uint8_t* probe = c.probe.map.linear;
    FillBytes(probe, 0, kCapsuleProbeCleared);
    raise_capsule(SMI_CAPSULE_PROBE, c.probe);
    c.present = probe[0] != 0 && probe[1] != 0;
    return c.present;
}

bool capsule_upload(const uint8_t* capsule, uint32_t size) {
    CapsuleServiceState& c = cs();
    if (!c.ready || !capsule_service_present() || !capsule || size == 0) return false;
    CAPSULE_LOAD_RECORD* record = reinterpret_cast<CAPSULE_LOAD_RECORD*>(c.load.map.linear);
    for (uint32_t offset = 0; offset < size; offset += kCapsuleChunkSize) {
        const uint32_t chunk = size - offset > kCapsuleChunkSize ? kCapsuleChunkSize : size - offset;
        record->offset = offset;
        record->size = chunk;
        record->status = 1;
        CopyBytes(c.chunk.map.linear, capsule + offset, chunk);
        record->chunk_phys = uint64_t(c.chunk.phys);
        raise_capsule(SMI_CAPSULE_LOAD, c.load);
        if (record->status != 0) return false;
        if (size - offset <= kCapsuleChunkSize) break;  // last chunk; no offset wrap
    }
    return true;
}

bool capsule_verify(uint32_t flags, uint32_t image_size) {
    CapsuleServiceState& c = cs();
    if (!c.ready || !capsule_service_present() || image_size == 0) return false;
    CAPSULE_VERIFY_RECORD* record = reinterpret_cast<CAPSULE_VERIFY_RECORD*>(c.verify.map.linear);
    FillBytes(record, 0, sizeof *record);
    record->method = (flags & UPD_RUNTIME_FLASH) ? kVerifyMethodRuntime : kVerifyMethodDefault;
    record->seven = 7;
    record->image_size = image_size;
    // The firmware writes its verdict over this byte; a verify it never
    // answered must not read as the 0 of a verified capsule.
    record->status = CAPSULE_NO_ANSWER;
    raise_capsule(SMI_CAPSULE_VERIFY, c.verify);
    return record->status == 0;
}

}  // namespace flashmod
