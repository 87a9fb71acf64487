// The module's entry points for the flash utility: the interface version, the
// validation pass and the update. The steps they run live in the validation,
// sequence and service files.
#include "flashmod/exports.h"

#include "flashmod/block_count.h"
#include "flashmod/flash_service.h"
#include "flashmod/module_state.h"

using namespace flashmod;

extern "C" {

uint32_t ZUVO_CDECL ZUVO_check_bios_sw_version(void) { return kInterfaceVersion; }

uint32_t ZUVO_CDECL ZUVO_check_bios_image(uint8_t* capsule, uintptr_t callback, uint32_t flags) {
    blocks_reset();
    if (!caller_admitted()) return ERR_CALLER;
    const uint32_t status = ZUVO_update_bios_firmware(capsule, callback, flags | UPD_VALIDATE_ONLY);
    if (status == STATUS_OK) set_message(MSG_VALIDATION_COMPLETED);
    return status;
}

uint32_t ZUVO_CDECL ZUVO_update_bios_firmware(uint8_t* capsule, uintptr_t callback, uint32_t flags) {
    // A caller that never wrote its identity runs without any flags.
    g_module.flags = ZUVO_caller_id == 0 ? 0 : flags;
    g_module.callback = callback;

    uint32_t status = check_installed_identity();
    if (status != STATUS_OK) return status;

    status = setup_flash_service();
    if (status != STATUS_OK) return status;  // the setup released what it made

    uint8_t* image = capsule;
    status = check_capsule(&image);
    if (status == STATUS_OK && flash_sequence_due()) status = run_flash_sequence(image);

    release_flash_service();
    return status;
}

}  // extern "C"
