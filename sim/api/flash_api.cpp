// C exports of the simulated PRYM.dll for programs that drive the real update
// module: board set-up, flash content, faults, counters and logs.
#include "sim/flash_api.h"

#include <cstring>
#include <string>
#include <vector>

#include "firmware/board_firmware.h"
#include "firmware/image_builder.h"
#include "firmware/variable_store.h"
#include "sim/board.h"

using sim::board;

namespace {

// Looked up anew on each call instead of being cached, so it follows whatever the board holds now.
// Null when there is no flash model, which callers must check.
sim::FlashModel* Flash() { return sim::FindFlash(board()); }

// Copies at most max elements but returns the full count. A result above max tells the caller that
// the copy was cut short; a null out only asks for the count.
template <class T>
uint32_t CopyOut(const std::vector<T>& from, T* out, uint32_t max) {
    if (out) {
        size_t n = from.size() < max ? from.size() : max;
        for (size_t i = 0; i < n; ++i) out[i] = from[i];
    }
    return uint32_t(from.size());
}

// Saturates instead of wrapping: 0x100000000 becomes 0xFFFFFFFF, where a plain cast would report
// 0.
uint32_t Clamp(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

// Null gives an empty name. Reading stops at 256 characters even without a terminator, so names
// that differ only after that count as the same.
std::u16string NameOf(const char16_t* name) {
    std::u16string s;
    for (size_t i = 0; name && name[i] && i < 256; ++i) s.push_back(name[i]);
    return s;
}

// The parameter is really a pointer, so the null test is meaningful; null leaves the default GUID.
sim::FirmwareGuid GuidOf(const uint8_t guid[16]) {
    sim::FirmwareGuid g;
    if (guid) std::memcpy(g.bytes, guid, 16);
    return g;
}

}  // namespace

SIM_API void SIM_CDECL SimBoard_Reset(void) { sim::ResetBoard(); }

// The SIM_FW_NO_ flags remove parts, so flags 0 installs all five. SIM_FW_CLEAR_NV_STORE works the
// other way and turns a behaviour on.
SIM_API int SIM_CDECL SimFirmware_Install(uint32_t flags) {
    sim::UpdateFirmwareOptions o;
    o.asfh = !(flags & SIM_FW_NO_ASFH);
    o.anvm = !(flags & SIM_FW_NO_ANVM);
    o.capsule_service = !(flags & SIM_FW_NO_CAPSULE_SERVICE);
    o.flash_service = !(flags & SIM_FW_NO_FLASH_SERVICE);
    o.variable_service = !(flags & SIM_FW_NO_VARIABLE_SERVICE);
    o.clear_nv_clears_store = (flags & SIM_FW_CLEAR_NV_STORE) != 0;
    if (sim::FindFlash(board())) return 0;  // one installation per board
    return sim::InstallUpdateFirmware(board(), o).flash ? 1 : 0;
}

SIM_API int SIM_CDECL SimFlash_Load(const uint8_t* image, uint32_t size) {
    sim::FlashModel* f = Flash();
    return f && f->Load(image, size) ? 1 : 0;
}

SIM_API int SIM_CDECL SimFlash_Read(uint32_t offset, uint8_t* out, uint32_t count) {
    sim::FlashModel* f = Flash();
    // Testing offset first keeps kSize - offset from wrapping. Adding offset and count instead
    // could overflow: 0x10 + 0xFFFFFFF8 is 8 in 32 bits. An offset equal to kSize passes only with
    // count 0.
    if (!f || !out || offset > sim::flash::kSize || count > sim::flash::kSize - offset) return 0;
    std::memcpy(out, f->data() + offset, count);
    return 1;
}

SIM_API int SIM_CDECL SimFlash_LoadFile(const char* path) {
    sim::FlashModel* f = Flash();
    return f && path && f->LoadFile(path) ? 1 : 0;
}

SIM_API int SIM_CDECL SimFlash_SaveFile(const char* path) {
    sim::FlashModel* f = Flash();
    return f && path && f->SaveFile(path) ? 1 : 0;
}

// Faults add up over calls until SIM_FAULT_NONE removes them. What value means depends on kind: a
// block, a number of requests, a command, a chunk, an address or a length. An unknown kind returns
// 0.
SIM_API int SIM_CDECL SimFlash_Fault(uint32_t kind, uint32_t value) {
    sim::FlashModel* f = Flash();
    if (!f) return 0;
    sim::CapsuleService* cs = sim::FindCapsuleService(board());
    switch (kind) {
    // Faults live in three places, the flash model, the capsule service and the board's two hooks,
    // and all of them have to be reset here.
    case SIM_FAULT_NONE:
        f->faults = sim::FlashFaults();
        if (cs) cs->faults = sim::CapsuleFaults();
        board().map_fault = nullptr;
        board().alloc_fault = nullptr;
        return 1;
    case SIM_FAULT_ERASE_ERROR: f->faults.erase_error_blocks.insert(value); return 1;
    case SIM_FAULT_WRITE_ERROR: f->faults.write_error_blocks.insert(value); return 1;
    case SIM_FAULT_NEVER_VERIFY: f->faults.never_verify_blocks.insert(value); return 1;
    // value counts from now, while the model holds an absolute request count: after 40 requests,
    // value 5 stores 45.
    case SIM_FAULT_POWER_CUT: f->faults.power_cut_after = int64_t(f->counters.requests) + value; return 1;
    case SIM_FAULT_UNHANDLED:
        // The range is checked before the cast to uint8_t, which would otherwise turn 0x101 into
        // command 1.
        if (value < sim::flash::kCmdEnable || value > sim::flash::kCmdDisable) return 0;
        f->faults.unhandled.insert(uint8_t(value));
        return 1;
    case SIM_FAULT_CHUNK_REFUSED:
        if (!cs) return 0;
        cs->faults.refuse_chunk = value;
        return 1;
    case SIM_FAULT_VERIFY_REFUSED:
        if (!cs) return 0;
        cs->faults.refuse_verify = true;
        return 1;
    // Matches only a mapping that starts exactly at value, whatever its length. value is captured
    // by copy because the hook outlives this call; setting the fault again replaces the earlier
    // address.
    case SIM_FAULT_MAP: board().map_fault = [value](uint64_t phys, uint32_t) { return phys == value; }; return 1;
    // Matches by exact length, so allocations of other sizes still go through.
    case SIM_FAULT_ALLOC: board().alloc_fault = [value](uint32_t length) { return length == value; }; return 1;
    }
    return 0;
}

// The size must match exactly here, so a caller built with another layout of SimFlashCounters is
// refused. Without a capsule service its fields are set to 0 and the call still succeeds.
SIM_API int SIM_CDECL SimFlash_Counters(SimFlashCounters* out) {
    sim::FlashModel* f = Flash();
    if (!f || !out || out->size != sizeof(SimFlashCounters)) return 0;
    const sim::FlashCounters& c = f->counters;
    out->requests = Clamp(c.requests);
    for (int i = 0; i < 5; ++i) out->by_command[i] = Clamp(c.by_command[i]);
    out->clear_nv = Clamp(c.clear_nv);
    out->blocks_erased = Clamp(c.blocks_erased);
    out->blocks_written = Clamp(c.blocks_written);
    out->flagged_writes = Clamp(c.flagged_writes);
    out->errors = Clamp(c.errors);
    out->ignored = Clamp(c.ignored);
    sim::CapsuleService* cs = sim::FindCapsuleService(board());
    out->capsule_probes = cs ? Clamp(cs->counters.probes) : 0;
    out->capsule_chunks = cs ? Clamp(cs->counters.chunks) : 0;
    out->capsule_verifies = cs ? Clamp(cs->counters.verifies) : 0;
    out->capsule_verified = cs && cs->verified ? 1 : 0;
    out->capsule_last_method = cs ? cs->last_method : 0;
    out->capsule_uploaded = cs ? Clamp(cs->uploaded().size()) : 0;
    return 1;
}

// Writes four words per request, in the order command, offset, count, error, and leaves dropped
// requests out. max counts requests, not words, so out needs room for max * 4 words. With three
// requests kept and max 2, eight words are copied and 3 is returned.
SIM_API uint32_t SIM_CDECL SimFlash_Requests(uint32_t* out, uint32_t max) {
    sim::FlashModel* f = Flash();
    if (!f) return 0;
    std::vector<uint32_t> flat;
    for (const sim::FlashRequestRecord& r : f->requests) {
        if (r.dropped) continue;
        flat.insert(flat.end(), {r.command, r.offset, r.count, r.error});
    }
    uint32_t total = uint32_t(flat.size() / 4);
    if (out) {
        size_t n = total < max ? total : max;
        std::memcpy(out, flat.data(), n * 4 * sizeof(uint32_t));
    }
    return total;
}

SIM_API uint32_t SIM_CDECL SimBoard_PostCodes(uint8_t* out, uint32_t max) {
    return CopyOut(board().post_codes, out, max);
}

SIM_API uint32_t SIM_CDECL SimBoard_PortE0(uint8_t* out, uint32_t max) { return CopyOut(board().port_e0, out, max); }

SIM_API uint32_t SIM_CDECL SimBoard_Cmos(uint32_t index) { return index < 256 ? board().cmos[index] : 0xFFFFFFFFu; }

SIM_API uint32_t SIM_CDECL SimBoard_Progress(SimProgressRecord* out, uint32_t max) {
    const auto& calls = board().callbacks;
    if (out) {
        size_t n = calls.size() < max ? calls.size() : max;
        for (size_t i = 0; i < n; ++i) {
            out[i].callback = calls[i].callback;
            out[i].record = calls[i].record;
        }
    }
    return uint32_t(calls.size());
}

// A null hook has to clear on_callback, since a lambda around it would call a null pointer.
// context is stored as given and must stay valid until the hook is replaced or removed.
SIM_API void SIM_CDECL SimBoard_OnProgress(SimProgressHook hook, void* context) {
    if (!hook) {
        board().on_callback = nullptr;
        return;
    }
    board().on_callback = [hook, context](uintptr_t callback, const FLASH_PROGRESS& record) {
        hook(callback, &record, context);
    };
}

SIM_API void SIM_CDECL SimBoard_Resources(uint32_t* mappings, uint32_t* allocations) {
    if (mappings) *mappings = uint32_t(board().mappings().size());
    if (allocations) *allocations = uint32_t(board().allocations().size());
}

// Counters restart along with the logs, but faults stay set. SIM_FAULT_POWER_CUT computes its
// limit from counters.requests, so clear first and set that fault afterwards.
SIM_API void SIM_CDECL SimBoard_ClearLogs(void) {
    sim::Board& b = board();
    b.post_codes.clear();
    b.port_e0.clear();
    b.callbacks.clear();
    b.smis.clear();
    b.log.clear();
    if (sim::FlashModel* f = Flash()) {
        f->requests.clear();
        f->counters = sim::FlashCounters();
    }
}

// The same version goes into every element of recipe.version, and board_data seeds both the bsa
// and the records part.
SIM_API int SIM_CDECL SimImage_Build(uint8_t* image, uint32_t size, uint32_t version, uint32_t board_data) {
    if (!image || size != sim::image::kImageSize) return 0;
    sim::image::ImageRecipe recipe;
    recipe.version.fill(version);
    recipe.bsa_seed = board_data;
    recipe.records_seed = board_data;
    std::vector<uint8_t> built = sim::image::BuildImage(recipe);
    std::memcpy(image, built.data(), built.size());
    return 1;
}

SIM_API int SIM_CDECL SimCapsule_Build(const uint8_t* image, uint32_t image_size, uint8_t* capsule,
                                       uint32_t capsule_size) {
    if (!image || image_size != sim::image::kImageSize || !capsule || capsule_size != sim::image::kCapsuleSize)
        return 0;
    std::vector<uint8_t> cap = sim::image::MakeCapsule(std::vector<uint8_t>(image, image + image_size));
    // The copy uses the capsule's own length, so it must equal the caller's buffer size first.
    if (cap.size() != capsule_size) return 0;
    std::memcpy(capsule, cap.data(), cap.size());
    return 1;
}

// Copies at most max bytes but returns the variable's full size. A missing variable and an empty
// one both return 0; attributes is written only when the variable was found.
SIM_API uint32_t SIM_CDECL SimVariable_Get(const char16_t* name, const uint8_t guid[16], uint8_t* out, uint32_t max,
                                           uint32_t* attributes) {
    sim::VariableStore* store = sim::FindVariableStore(board());
    if (!store || !name || !guid) return 0;
    const sim::Variable* v = store->Find(NameOf(name), GuidOf(guid));
    if (!v) return 0;
    if (out && !v->data.empty()) std::memcpy(out, v->data.data(), v->data.size() < max ? v->data.size() : max);
    if (attributes) *attributes = v->attributes;
    return uint32_t(v->data.size());
}

// data may be null only when size is 0, which makes an empty vector. Unlike the other variable
// calls, this one does not need a store to be there beforehand.
SIM_API int SIM_CDECL SimVariable_Set(const char16_t* name, const uint8_t guid[16], uint32_t attributes,
                                      const uint8_t* data, uint32_t size) {
    if (!name || !guid || (size && !data)) return 0;
    sim::VariableStore* store = sim::InstallVariableStore(board());
    store->Set(NameOf(name), GuidOf(guid), std::vector<uint8_t>(data, data + size), attributes);
    return 1;
}

SIM_API int SIM_CDECL SimVariable_LoadFile(const char* path) {
    sim::VariableStore* store = sim::FindVariableStore(board());
    return store && path && store->LoadFile(path) ? 1 : 0;
}

SIM_API int SIM_CDECL SimVariable_SaveFile(const char* path) {
    sim::VariableStore* store = sim::FindVariableStore(board());
    return store && path && store->SaveFile(path) ? 1 : 0;
}
