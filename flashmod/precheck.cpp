// ZUVO_platform_specific_update_pre_check: what a flash utility asks before
// an update. Kind 1: whether the installed ME firmware is old enough that the
// user must be told about the disk-encryption recovery key (the ME manifest
// read through the flash service); kind 2: a fixed answer; kind 3: a byte of
// the firmware's wrapper setup variable.
#include "flashmod/exports.h"
#include "flashmod/flash_service.h"
#include "flashmod/module_state.h"
#include "flashmod/variable_service.h"
#include "platform/bytes.h"

using namespace flashmod;

namespace {

// Where the ME firmware's manifest is looked for, and its version fields
// (16-bit, offsets from the "$MN2" tag).
constexpr uint32_t kMeSearchSize = 0x20000;
constexpr uint32_t kMeMajor = 8;
constexpr uint32_t kMeMinor = 10;
constexpr uint32_t kMeHotfix = 12;
constexpr uint32_t kMeBuild = 14;
constexpr uint32_t kMeManifestFields = 16;
constexpr uint32_t kMeNoticeMajor = 16;
constexpr uint32_t kMeNoticeBelow = 0x012009A9;  // minor 1, hotfix 32, build 2473

// "AmiWrapperSetup" {C61C31A3-CB5D-46DD-9FE5-8A82BBC72483}
constexpr uint8_t kWrapperGuid[16] = {0xA3, 0x31, 0x1C, 0xC6, 0x5D, 0xCB, 0xDD, 0x46,
                                      0x9F, 0xE5, 0x8A, 0x82, 0xBB, 0xC7, 0x24, 0x83};

void set_result(int32_t* result, int32_t value) {
    if (result) *result = value;
}

uint32_t me_version_check(int32_t* result) {
    const uint32_t status = setup_flash_service();
    if (status != STATUS_OK) return status;
    // Enable and disable bracket the read even after a validation pass has
    // left UPD_VALIDATE_ONLY in the flags word; the word is put back after.
    const uint32_t saved_flags = g_module.flags;
    g_module.flags &= ~UPD_VALIDATE_ONLY;

    flash_enable();
    // A read the firmware refused or left unanswered leaves the data buffer
    // cleared: that is no answer about the manifest.
    if (flash_read(0, kMeSearchSize) != 0) {
        flash_disable();
        release_flash_service();
        g_module.flags = saved_flags;
        return ERR_FLASH_FAILED;
    }
    const uint8_t* data = flash_data_buffer();
    const int32_t at = FindPattern(data, kMeSearchSize, u"$MN2");
    // A tag too close to the end of the buffer to hold its fields counts as
    // not found.
    const bool found = at >= 0 && uint32_t(at) + kMeManifestFields <= kMeSearchSize;
    uint32_t major = 0, version = 0;
    if (found) {
        const uint8_t* m = data + at;
        major = LoadWord(m + kMeMajor);
        version = (uint32_t(LoadWord(m + kMeMinor)) << 24) + (uint32_t(LoadWord(m + kMeHotfix)) << 16) +
                  LoadWord(m + kMeBuild);
        set_message(MSG_ME_VERSION);
    }
    flash_disable();
    release_flash_service();
    g_module.flags = saved_flags;
    if (!found) return ERR_NO_IDENTITY;

    if (major == kMeNoticeMajor && version < kMeNoticeBelow) {
        set_message(MSG_BITLOCKER);
        set_result(result, 1);
    } else {
        set_result(result, 0);
    }
    return STATUS_OK;
}

uint32_t wrapper_setting(int32_t* result) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    uint64_t size = sizeof bytes;
    uint32_t attributes = 0;
    // A service that could not be set up (its buffers not mapped or
    // allocated) fails the call; a firmware that refuses the read does not.
    if (!setup_variable_service()) {
        release_variable_service();
        return ERR_DRIVER;
    }
    get_variable(u"AmiWrapperSetup", kWrapperGuid, &attributes, &size, bytes);
    const int32_t value = bytes[3];
    release_variable_service();
    set_result(result, value & ~2);
    return STATUS_OK;
}

}  // namespace

extern "C" uint32_t ZUVO_CDECL ZUVO_platform_specific_update_pre_check(int32_t kind, int32_t* result) {
    set_result(result, 0);
    switch (kind) {
    case 1: return me_version_check(result);
    case 2: set_result(result, 1); return STATUS_OK;
    case 3: return wrapper_setting(result);
    default: return ERR_PRECHECK_KIND;
    }
}
