// The installed firmware's identity as the update module reads it from the
// flash window: the identity file GUID searched from the end of the flash,
// the "$BOOTEFI$" record after it, the board checks on the record, and the
// volume headers a partial update needs.
//
// Input: the flags word, which of five volumes get their "_FVH", a placement, then the bytes written near the end of an
// otherwise erased flash.
#include "flashmod/exports.h"
#include "flashmod/flash_service.h"
#include "flashmod/region_map.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kFlagsUsed = flashmod::UPD_SKIP_BOARD_CHECK | flashmod::UPD_PARTIAL | flashmod::UPD_SKIP_FV_PRECHECK;
// The volumes a partial update needs, and one it does not (the wrapper after
// the boot block is not among them).
const char* const kVolumes[] = {"NVRAM", "FV_US_MAIN", "FV_MAIN", "FV_BB", "FV_BB_AFTER_MEMORY_WRAPPER"};

uint32_t g_statuses[] = {flashmod::STATUS_OK,           flashmod::ERR_NO_IDENTITY, flashmod::ERR_BOARD_CODE,
                         flashmod::ERR_MODEL,           flashmod::ERR_VENDOR,      flashmod::ERR_BOOTEFI_BYTE,
                         flashmod::ERR_PARTIAL_PRECHECK};

bool known_status(uint32_t s) {
    for (uint32_t k : g_statuses)
        if (s == k) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    sim::Board& b = fuzz::FreshBoard();
    sim::Region& flash = b.AddRegion(flashmod::kFlashWindowPhys, flashmod::kFlashSize, "flash");
    memset(flash.bytes.data(), 0xFF, flash.bytes.size());

    const uint32_t flags = in.u32() & kFlagsUsed;
    const uint8_t volumes = in.u8();
    for (uint32_t i = 0; i < 5; ++i) {
        const flashmod::FLASH_REGION* r = flashmod::find_region(kVolumes[i]);
        if (r && (volumes >> i & 1)) {
            const uint32_t sig = flashmod::kFvSignature;
            memcpy(&flash.bytes[r->offset + flashmod::kFvSignatureOffset], &sig, 4);
        }
    }
    // The bytes end at the end of the flash, or up to 32 KiB before it.
    const uint32_t back = 8u * (in.u16() % 4096);
    size_t n = 0;
    const uint8_t* bytes = in.take(0x10000, &n);
    const size_t at = flashmod::kFlashSize - n - back;
    memcpy(&flash.bytes[at], bytes, n);

    uint8_t record[flashmod::kBootefiRecordSize];
    const uint32_t read = flashmod::read_installed_identity(record);
    FUZZ_CHECK(read == flashmod::STATUS_OK || read == flashmod::ERR_NO_IDENTITY);
    FUZZ_CHECK(fuzz::NothingLeft());
    if (read == flashmod::STATUS_OK) {
        // What was copied is a whole record inside the flash, after a GUID.
        FUZZ_CHECK(memcmp(record, flashmod::kBootefiSignature, flashmod::kBootefiSignatureLength) == 0);
        bool inside = false;
        for (uint32_t j = 0; j + flashmod::kBootefiRecordSize <= flashmod::kFlashSize && !inside; ++j) {
            j = uint32_t(
                static_cast<const uint8_t*>(memmem(flash.bytes.data() + j, flashmod::kFlashSize - j, record, 9)) -
                flash.bytes.data());
            inside = j + flashmod::kBootefiRecordSize <= flashmod::kFlashSize &&
                     memcmp(&flash.bytes[j], record, flashmod::kBootefiRecordSize) == 0;
        }
        FUZZ_CHECK(inside);
    }

    const bool volumes_ok = flashmod::partial_update_precheck();
    FUZZ_CHECK(volumes_ok == ((volumes & 0x0F) == 0x0F));
    FUZZ_CHECK(fuzz::NothingLeft());

    flashmod::g_module.flags = flags;
    const uint32_t status = flashmod::check_installed_identity();
    FUZZ_CHECK(known_status(status));
    FUZZ_CHECK(fuzz::NothingLeft());
    if (read != flashmod::STATUS_OK) FUZZ_CHECK(status == flashmod::ERR_NO_IDENTITY);
    if (read == flashmod::STATUS_OK && (flags & flashmod::UPD_SKIP_BOARD_CHECK)) FUZZ_CHECK(status == 0);
    if (status == flashmod::STATUS_OK && !(flags & flashmod::UPD_SKIP_BOARD_CHECK))
        FUZZ_CHECK(flashmod::board_code_matches(record));
    return 0;
}
