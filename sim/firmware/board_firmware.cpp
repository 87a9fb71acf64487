// Installs the update-module firmware on a simulated board.
#include "firmware/board_firmware.h"
#include "firmware/model_registry.h"

#include <cstring>

#include "firmware/acpi.h"
#include "firmware/default_firmware.h"
#include "firmware/variable_store.h"

namespace sim {

namespace {

// The firmware's shared buffers: each one a region of its own, exactly as
// large as the service uses, with unmapped gaps between them, so that a
// mapping or access past a buffer's end fails instead of reaching the next.
struct BufferSpec {
    uint32_t FirmwareBuffers::*field;
    uint32_t address;
    uint32_t size;
    const char* name;
};

constexpr uint32_t kAsfhBase = 0x7E000000;
constexpr uint32_t kAnvmBase = 0x7E100000;

constexpr BufferSpec kAsfhBuffers[] = {
    {&FirmwareBuffers::asfh_block, kAsfhBase + 0x00000, 32, "ASFH block"},
    {&FirmwareBuffers::flash_data, kAsfhBase + 0x01000, 0x20000, "flash data buffer"},
    {&FirmwareBuffers::flash_request, kAsfhBase + 0x22000, 17, "flash request"},
    {&FirmwareBuffers::capsule_probe, kAsfhBase + 0x23000, 512, "capsule probe buffer"},
    {&FirmwareBuffers::capsule_load, kAsfhBase + 0x24000, 256, "capsule load buffer"},
    {&FirmwareBuffers::capsule_chunk, kAsfhBase + 0x25000, 0x10000, "capsule chunk buffer"},
    {&FirmwareBuffers::capsule_verify, kAsfhBase + 0x36000, 256, "capsule verify buffer"},
};

constexpr BufferSpec kAnvmBuffers[] = {
    {&FirmwareBuffers::anvm_block, kAnvmBase + 0x00000, 24, "ANVM block"},
    {&FirmwareBuffers::var_regs, kAnvmBase + 0x01000, 128, "variable register image"},
    {&FirmwareBuffers::var_request, kAnvmBase + 0x02000, 128, "variable request"},
    {&FirmwareBuffers::var_name, kAnvmBase + 0x03000, 512, "variable name buffer"},
    {&FirmwareBuffers::var_data, kAnvmBase + 0x04000, 0x20000, "variable data buffer"},
};

// Claims the buffers for owner, then writes the block: two unused words,
// then the addresses of the other buffers in order.
template <size_t N>
uint32_t PublishBlock(Board& board, const BufferSpec (&specs)[N], FirmwareBuffers* out, const void* owner) {
    for (const BufferSpec& s : specs) {
        board.EnsureRegion(s.address, s.size, s.name, 0, owner);
        out->*s.field = s.address;
    }
    uint8_t* block = board.Phys(specs[0].address, specs[0].size);
    std::memset(block, 0, specs[0].size);
    for (size_t i = 1; i < N; ++i) std::memcpy(block + 4 * (i + 1), &specs[i].address, 4);
    return specs[0].address;
}

}  // namespace

UpdateFirmware InstallUpdateFirmware(Board& board, const UpdateFirmwareOptions& options) {
    UpdateFirmware fw;
    // A board without ACPI tables gets the firmware it ships with first
    // (tables, variable mailbox, seeded variable store).
    if (!FindAcpi(board)) InstallDefaultFirmware(board);
    AcpiModel* acpi = FindAcpi(board);
    VariableStore* store = InstallVariableStore(board);

    fw.flash = InstallFlash(board);
    if (options.image.size() == flash::kSize) fw.flash->Load(options.image.data(), options.image.size());
    if (options.clear_nv_clears_store) fw.flash->clear_store = [store] { store->Clear(); };
    if (!options.flash_service) {
        for (uint8_t cmd = flash::kCmdEnable; cmd <= flash::kCmdDisable; ++cmd) fw.flash->faults.unhandled.insert(cmd);
    }
    if (options.capsule_service) fw.capsule = InstallCapsuleService(board);
    if (options.variable_service) fw.variables = InstallVariableService(board, store);

    // The shared buffers are the update firmware's memory: set up again, it
    // keeps those it publishes again and drops the others.
    return *ConfigureModel<UpdateFirmware>(
        board,
        [&](UpdateFirmware* model) {
            if (options.asfh) acpi->SetDsdtDword("ASFH", PublishBlock(board, kAsfhBuffers, &model->buffers, model));
            if (options.anvm) acpi->SetDsdtDword("ANVM", PublishBlock(board, kAnvmBuffers, &model->buffers, model));
        },
        fw);
}

UpdateFirmware FindUpdateFirmware(Board& board) {
    if (UpdateFirmware* fw = board.Find<UpdateFirmware>()) return *fw;
    return UpdateFirmware();
}

}  // namespace sim
