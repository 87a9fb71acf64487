// ZUVO_get_bios_image: a backup of the installed firmware read through the
// flash window. The ME region at the start of the flash is left out; the
// caller's bytes there stay as they were.
#include "flashmod/exports.h"
#include "flashmod/flash_service.h"
#include "flashmod/module_state.h"
#include "flashmod/region_map.h"
#include "platform/bytes.h"

using namespace flashmod;

extern "C" uint32_t ZUVO_CDECL ZUVO_get_bios_image(uint8_t* buffer, uint32_t* size) {
    set_message(MSG_BIOS_SIZE);
    if (!buffer || !size || *size < kFlashSize) return ERR_BUFFER_SIZE;

    uint8_t record[kBootefiRecordSize];
    if (read_installed_identity(record) != STATUS_OK) return ERR_NO_IDENTITY;
    if (!board_code_matches(record)) return ERR_BOARD_CODE;

    const uint32_t status = setup_flash_service();
    if (status != STATUS_OK) return status;

    const uint32_t skip = region(RegionId::ME).size;
    CopyBytes(buffer + skip, flash_window() + skip, kFlashSize - skip);

    *size = kFlashSize;
    release_flash_service();
    set_message(MSG_IMAGE_READ);
    return STATUS_OK;
}
