// ACPI set-up and inspection exports of the simulated PRYM.dll, and the
// firmware-table service redirect for processes under Wine.
#include "sim/acpi_api.h"

#include <cstring>

#include "api/kernel32_redirect.h"
#include "firmware/default_firmware.h"
#include "sim/board.h"

using sim::board;

namespace {

#if defined(_WIN32)

// Static, because Set keeps the export's slot, its original entry and the stub in this object.
// Switching off later works only through the same object.
sim::Kernel32Redirect g_firmware_table("GetSystemFirmwareTable");

#endif  // _WIN32

}  // namespace

// Each flag takes something away, so flags 0 gives the full default set-up and SIM_ACPI_NO_RAMB
// alone clears just config.acpi.ramb.
SIM_API int SIM_ACPI_CDECL SimAcpi_Install(uint32_t flags, uint32_t rsdp_offset) {
    sim::DefaultFirmwareConfig config;
    config.acpi.ramb = !(flags & SIM_ACPI_NO_RAMB);
    config.acpi.global_lock_enabled = !(flags & SIM_ACPI_LOCK_DISABLED);
    config.acpi.fadt_signed = !(flags & SIM_ACPI_UNSIGNED_FADT);
    config.seed_variables = !(flags & SIM_ACPI_NO_SEED_VARIABLES);
    // Zero means "keep the config's own offset", so offset 0 itself cannot be asked for.
    if (rsdp_offset) config.acpi.rsdp_offset = rsdp_offset;
    sim::InstallDefaultFirmware(board(), config);
    return 1;
}

// Without an ACPI model nothing changes, the export included, and the result is 0. Otherwise the
// model is switched first, then on Windows the export, whose outcome is the result.
SIM_API int SIM_ACPI_CDECL SimAcpi_FirmwareTableService(int on) {
    sim::AcpiModel* acpi = sim::FindAcpi(board());
    if (!acpi) return 0;
    acpi->SetFirmwareTableService(on != 0);
#if defined(_WIN32)
    return g_firmware_table.Set(on != 0, reinterpret_cast<void*>(&sim::SimFirmwareTableService)) ? 1 : 0;
#else
    return 1;
#endif
}

// The caller fills in out->size beforehand. A larger struct is accepted, but only
// sizeof(SimAcpiInfo) bytes are written and size comes back as that value. On failure out stays
// untouched.
SIM_API int SIM_ACPI_CDECL SimAcpi_GetInfo(SimAcpiInfo* out) {
    sim::AcpiModel* acpi = sim::FindAcpi(board());
    if (!acpi || !out || out->size < sizeof(SimAcpiInfo)) return 0;
    // The mailbox is optional: without one the request count is 0 and the call still succeeds.
    sim::MailboxFirmware* mailbox = sim::FindMailbox(board());
    SimAcpiInfo info = {};
    info.size = sizeof info;
    info.rsdp = uint32_t(acpi->rsdp_address());
    info.rsdt = uint32_t(acpi->rsdt_address());
    info.fadt = uint32_t(acpi->fadt_address());
    info.facs = uint32_t(acpi->facs_address());
    info.dsdt = uint32_t(acpi->dsdt_address());
    info.mailbox = uint32_t(acpi->mailbox_address());
    info.pm1a_port = acpi->pm1a_port();
    info.smi_cmd_port = acpi->smi_cmd_port();
    info.lock_word = acpi->lock_word();
    info.service_calls = uint32_t(acpi->service_calls);
    info.release_signals = uint32_t(acpi->release_signals);
    info.firmware_releases = uint32_t(acpi->firmware_releases);
    info.mailbox_requests = mailbox ? uint32_t(mailbox->requests.size()) : 0;
    info.pm1_status = acpi->pm1_status;
    info.pm1_enable = acpi->pm1_enable;
    info.smi_enable = acpi->smi_enable;
    *out = info;
    return 1;
}

SIM_API void SIM_ACPI_CDECL SimAcpi_SetLockWord(uint32_t value) {
    if (sim::AcpiModel* acpi = sim::FindAcpi(board())) acpi->set_lock_word(value);
}

SIM_API void SIM_ACPI_CDECL SimAcpi_HoldLock(uint32_t sleeps) {
    if (sim::AcpiModel* acpi = sim::FindAcpi(board())) acpi->HoldLock(sleeps);
}

// The whole range is resolved by one Phys call before anything is copied, so a failure leaves out
// unchanged.
SIM_API int SIM_ACPI_CDECL SimAcpi_ReadPhys(uint32_t phys, uint8_t* out, uint32_t length) {
    const uint8_t* p = board().Phys(phys, length);
    if (!p || !out) return 0;
    std::memcpy(out, p, length);
    return 1;
}
