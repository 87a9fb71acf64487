// The ME firmware's manifest as the pre-check of kind 1 reads it: the first
// 128 KiB of the flash through the flash service, the "$MN2" tag and the
// version fields after it.
//
// Input: a 32-bit placement, then the bytes written there into an otherwise
// erased flash (they may run past the 128 KiB that are searched).
#include "firmware/board_firmware.h"
#include "flashmod/exports.h"
#include "flashmod/flash_service.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kSearched = 0x20000;

// Whether the searched bytes hold a tag with its 16 bytes of fields.
bool manifest_present(const uint8_t* flash) {
    const void* at = memmem(flash, kSearched, "$MN2", 4);
    return at && size_t(static_cast<const uint8_t*>(at) - flash) + 16 <= kSearched;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    sim::Board& b = fuzz::FreshBoard();
    sim::UpdateFirmware fw = sim::InstallUpdateFirmware(b);  // erased flash
    uint8_t* flash = fw.flash->data();

    const uint32_t at = in.u32() % (kSearched + 0x100);
    size_t n = 0;
    const uint8_t* bytes = in.take(kSearched + 0x100 - at, &n);
    memcpy(flash + at, bytes, n);
    const bool present = manifest_present(flash);

    int32_t result = -1;
    const uint32_t status = ZUVO_platform_specific_update_pre_check(1, &result);
    FUZZ_CHECK(status == (present ? flashmod::STATUS_OK : flashmod::ERR_NO_IDENTITY));
    FUZZ_CHECK(result == 0 || result == 1);
    if (!present) FUZZ_CHECK(result == 0);
    FUZZ_CHECK(fuzz::MessageTerminated());
    if (result == 1) FUZZ_CHECK(strncmp(ZUVO_message, flashmod::MSG_BITLOCKER, 127) == 0);
    FUZZ_CHECK(fuzz::OnlyKeptResources());
    FUZZ_CHECK(!flashmod::g_module.flash.ready);
    // The read leaves the flash as it was.
    FUZZ_CHECK(n == 0 || memcmp(flash + at, bytes, n) == 0);
    return 0;
}
