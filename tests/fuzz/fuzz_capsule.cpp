// The checks of a capsule header before anything is written: GUID, header
// size, image size, the image offset field, then upload and verification by
// the firmware as the caller identity and the flags ask.
//
// Input: the flags word, the caller identity, then patches (12-bit offset,
// length, bytes) over the header of a capsule of this board's image.
#include <vector>

#include "firmware/board_firmware.h"
#include "firmware/image_builder.h"
#include "flashmod/exports.h"
#include "flashmod/flash_service.h"
#include "fuzz_support.h"
#include "sim/le_bytes.h"

namespace {

using sim::Get32;

constexpr uint32_t kFlagsUsed =
    flashmod::UPD_VALIDATE_ONLY | flashmod::UPD_RUNTIME_FLASH | flashmod::UPD_PARTIAL | flashmod::UPD_SKIP_BOARD_CHECK;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t>* pristine =
        new std::vector<uint8_t>(sim::image::MakeCapsule(sim::image::BuildImage()));
    static std::vector<uint8_t>* capsule = new std::vector<uint8_t>(*pristine);

    fuzz::Input in(data, size);
    sim::Board& b = fuzz::FreshBoard();
    sim::InstallUpdateFirmware(b);  // erased flash; only the services matter here

    uint8_t* cap = capsule->data();
    memcpy(cap, pristine->data(), flashmod::kCapsuleHeaderSize);
    const uint32_t flags = in.u32() & kFlagsUsed;
    ZUVO_caller_id = in.u16();
    while (!in.empty()) {
        const uint32_t offset = in.u16() % flashmod::kCapsuleHeaderSize;
        size_t n = 0;
        const uint8_t* bytes = in.take(in.u8() % 32, &n);
        if (n > flashmod::kCapsuleHeaderSize - offset) n = flashmod::kCapsuleHeaderSize - offset;
        memcpy(cap + offset, bytes, n);
    }

    flashmod::g_module.flags = flags;
    FUZZ_CHECK(flashmod::setup_flash_service() == flashmod::STATUS_OK);
    uint8_t* image = cap;
    const uint32_t status = flashmod::check_capsule(&image);
    if (status == flashmod::STATUS_OK) flashmod::flash_sequence_due();
    flashmod::release_flash_service();

    FUZZ_CHECK(status == flashmod::STATUS_OK || status == flashmod::ERR_SECURITY ||
               status == flashmod::ERR_CAPSULE_FORMAT || status == flashmod::ERR_SECURE_LOAD);
    if (status == flashmod::STATUS_OK) {
        // The 16 MiB image the sequence will read and rewrite lies inside the
        // capsule, and the header is one of this format.
        FUZZ_CHECK(image >= cap && image + flashmod::kFlashSize <= cap + capsule->size());
        FUZZ_CHECK(Get32(cap + 16) == flashmod::kCapsuleHeaderSize);
        FUZZ_CHECK(Get32(cap + 24) == flashmod::kCapsuleImageSize);
        FUZZ_CHECK(memcmp(cap, pristine->data(), 16) == 0);
    } else {
        FUZZ_CHECK(image == cap);
    }
    // The checks only read the capsule.
    FUZZ_CHECK(memcmp(cap + flashmod::kCapsuleHeaderSize, pristine->data() + flashmod::kCapsuleHeaderSize, 0x1000) ==
               0);
    FUZZ_CHECK(fuzz::MessageTerminated());
    FUZZ_CHECK(fuzz::OnlyKeptResources());
    FUZZ_CHECK(!flashmod::g_module.flash.ready);
    return 0;
}
