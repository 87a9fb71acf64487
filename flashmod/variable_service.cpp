// UEFI variables through the firmware's SMI variable service. The four
// buffers are the firmware's (found through the DSDT name "ANVM") or our own;
// everything is set up for one use and released right after it.
#include "flashmod/variable_service.h"

#include "flashmod/module_state.h"
#include "platform/bytes.h"

namespace flashmod {

namespace {

VariableServiceState& vs() { return g_module.var; }

constexpr BufferSlot kSlots[] = {
    {&g_module.var.regs, kAnvmRegs, kVarRegsSize},
    {&g_module.var.request, kAnvmRequest, kVarRequestSize},
    {&g_module.var.name, kAnvmName, kVarNameSize},
    {&g_module.var.data, kAnvmData, kVarDataSize},
};
constexpr uint32_t kSlotCount = sizeof kSlots / sizeof kSlots[0];

void release_all() {
    release_buffers(kSlots, kSlotCount);
    release_discovery(&vs().anvm);
}

VAR_REQUEST* request() { return reinterpret_cast<VAR_REQUEST*>(vs().request.map.linear); }

// Name (at most 256 units with its terminator, a longer one cut to 255 units),
// GUID and the name buffer's address into the request.
void fill_name_and_guid(const char16_t* name, const uint8_t guid[16]) {
    uint32_t n = 0;
    while (n < kVarNameUnits && name[n] != 0) ++n;
    n = n < kVarNameUnits ? n + 1 : kVarNameUnits;
    uint8_t* out = vs().name.map.linear;
    for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = uint8_t(name[i]);
        out[2 * i + 1] = uint8_t(uint16_t(name[i]) >> 8);
    }
    out[2 * (n - 1)] = 0;
    out[2 * (n - 1) + 1] = 0;
    VAR_REQUEST* r = request();
    CopyBytes(r->guid, guid, 16);
    r->name_phys = uint32_t(vs().name.phys);
}

// Raises function f; false when the firmware did not handle it.
bool raise_variable(uint8_t function) {
    uint8_t* regs = vs().regs.map.linear;
    FillBytes(regs, 0, kVarRegsCleared);
    StoreDword(regs + kVarRegsRequest, uint32_t(vs().request.phys));
    StoreDword(regs + kVarRegsCommand, uint32_t(function) << 8 | SMI_VARIABLE);
    SMI_REG_BLOCK block = {};
    block.word[4] = uint32_t(vs().regs.phys);
    raise_smi(SMI_VARIABLE, block);
    return regs[kVarRegsCommand] != SMI_VARIABLE;
}

uint64_t result_status() {
    const uint8_t* regs = vs().regs.map.linear;
    if ((LoadDword(regs + kVarRegsResult) & 1) == 0) return VAR_SUCCESS;
    switch (regs[kVarRegsCommand + 1]) {
    case 0x82: return VAR_INVALID_PARAMETER;
    case 0x85: return VAR_BUFFER_TOO_SMALL;
    case 0x86: return VAR_UNSUPPORTED;
    case 0x87: return VAR_DEVICE_ERROR;
    case 0x8E: return VAR_NOT_FOUND;
    default: return VAR_ABORTED;
    }
}

uint32_t min32(uint64_t a, uint64_t b) { return uint32_t(a < b ? a : b); }

}  // namespace

bool setup_variable_service() {
    VariableServiceState& v = vs();
    if (v.ready) return true;
    const bool found = discover_dsdt_block("ANVM", kAnvmBlockSize, &v.anvm);
    if (!setup_buffers(kSlots, kSlotCount, found ? v.anvm.block.linear : nullptr)) {
        release_all();
        return false;
    }
    v.ready = true;
    return true;
}

bool release_variable_service() {
    if (vs().ready) {
        release_all();
        vs().ready = false;
    }
    return true;
}

uint64_t get_variable(const char16_t* name, const uint8_t guid[16], uint32_t* attributes, uint64_t* size, void* data) {
    if (!name || !guid || !size) return VAR_INVALID_PARAMETER;
    if (!vs().ready) return VAR_NOT_HANDLED;
    fill_name_and_guid(name, guid);
    // The size sent never exceeds the data buffer, so neither the clearing
    // below nor the firmware's answer can run past it.
    const uint32_t sent = data ? min32(*size & 0xFFFFFFFFu, kVarDataSize) : kVarDataSize;
    VAR_REQUEST* r = request();
    r->size = sent;
    r->data_phys = uint32_t(vs().data.phys);
    uint8_t* buffer = vs().data.map.linear;
    FillBytes(buffer, 0, sent);
    if (!raise_variable(VAR_FUNCTION_GET)) return VAR_NOT_HANDLED;
    const uint64_t status = result_status();
    const uint32_t returned = r->size;
    if (status != VAR_SUCCESS) {
        *size = returned;
        return status;
    }
    if (data) {
        uint32_t n = min32(*size, returned);
        if (n > kVarDataSize) n = kVarDataSize;
        CopyBytes(data, buffer, n);
    }
    *size = returned;
    if (attributes) *attributes = r->attributes;
    return VAR_SUCCESS;
}

uint64_t set_variable(const char16_t* name, const uint8_t guid[16], uint32_t attributes, uint64_t size,
                      const void* data) {
    if (!name || !guid || !data) return VAR_INVALID_PARAMETER;
    if (!vs().ready) return VAR_NOT_HANDLED;
    fill_name_and_guid(name, guid);
    VAR_REQUEST* r = request();
    r->attributes = attributes;
    r->size = uint32_t(size);
    r->data_phys = uint32_t(vs().data.phys);
    CopyBytes(vs().data.map.linear, data, min32(size, kVarSetCopyLimit));
    if (!raise_variable(VAR_FUNCTION_SET)) return VAR_NOT_HANDLED;
    return result_status();
}

}  // namespace flashmod
