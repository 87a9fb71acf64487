// The identity of the installed firmware: its "$BOOTEFI$" record, the checks
// an update makes on it, and the partial-update check of the installed
// volume headers. Everything here reads the flash through a window mapped for
// the one check and unmapped before it returns.
#include "flashmod/exports.h"
#include "flashmod/flash_service.h"
#include "flashmod/module_state.h"
#include "flashmod/region_map.h"
#include "platform/bytes.h"

namespace flashmod {

namespace {

// Maps the whole flash window; false when the mapping fails.
bool map_window(PhysBuffer* window) {
    *window = PhysBuffer{};
    window->phys = kFlashWindowPhys;
    return map_existing(window, kFlashSize);
}

// Offset of the identity record in the window, or -1. The record follows the
// identity file GUID, which is searched from the end of the flash on 8-byte
// boundaries; a record that would not fit before the end of the window counts
// as not found.
int64_t locate_identity(const uint8_t* flash) {
    int64_t p = int64_t(kFlashSize & ~7u) - 16;
    for (; p >= 0; p -= 8)
        if (CompareBytes(flash + p, kIdentityFileGuid, 16) == 0) break;
    if (p < 0) return -1;
    for (uint32_t j = uint32_t(p); j < kFlashSize - kBootefiSignatureLength; ++j) {
        if (CompareBytes(flash + j, kBootefiSignature, kBootefiSignatureLength) != 0) continue;
        if (j > kFlashSize - kBootefiRecordSize) return -1;
        return j;
    }
    return -1;
}

// Equal as whole strings: text and then its terminator.
bool field_is(const uint8_t* field, const char* text) {
    uint32_t i = 0;
    for (; text[i]; ++i)
        if (field[i] != uint8_t(text[i])) return false;
    return field[i] == 0;
}

// The installed volumes that a partial update needs, in check order. (A
// volume FV_BB_AFTER_MEMORY would come last; this board's map has none, so
// it has nothing to check.)
constexpr RegionId kPartialVolumes[] = {RegionId::NVRAM, RegionId::FV_US_MAIN, RegionId::FV_MAIN, RegionId::FV_BB};

}  // namespace

uint32_t read_installed_identity(uint8_t record[kBootefiRecordSize]) {
    PhysBuffer window;
    if (!map_window(&window)) return ERR_DRIVER;
    const int64_t at = locate_identity(window.map.linear);
    if (at >= 0) CopyBytes(record, window.map.linear + at, kBootefiRecordSize);
    release_buffer(&window);
    return at >= 0 ? STATUS_OK : ERR_NO_IDENTITY;
}

bool partial_update_precheck() {
    PhysBuffer window;
    // Without a view of the installed volumes nothing can be vouched for.
    if (!map_window(&window)) return false;
    bool ok = true;
    for (RegionId id : kPartialVolumes) {
        if (LoadDword(window.map.linear + region(id).offset + kFvSignatureOffset) != kFvSignature) {
            ok = false;
            break;
        }
    }
    release_buffer(&window);
    return ok;
}

uint32_t check_installed_identity() {
    uint8_t record[kBootefiRecordSize];
    if (read_installed_identity(record) != STATUS_OK) return ERR_NO_IDENTITY;
    const uint32_t flags = g_module.flags;
    if (flags & UPD_SKIP_BOARD_CHECK) return STATUS_OK;
    if (!board_code_matches(record)) return ERR_BOARD_CODE;
    if (!field_is(record + kBootefiModel, kBoardModel)) return ERR_MODEL;
    if (!field_is(record + kBootefiVendor, kBoardVendor)) return ERR_VENDOR;
    if (record[kBootefiByte11] > 1) return ERR_BOOTEFI_BYTE;
    if ((flags & UPD_PARTIAL) && !(flags & UPD_SKIP_FV_PRECHECK) && !partial_update_precheck())
        return ERR_PARTIAL_PRECHECK;
    return STATUS_OK;
}

}  // namespace flashmod
