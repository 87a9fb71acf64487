// C exports of the simulated PRYM.dll for the ACPI side of the board: install
// the board firmware (tables, global lock, variable mailbox, PCI), read what
// the tables hold and what the firmware saw, and put the simulator's own
// GetSystemFirmwareTable into the process.
//
// Under Wine, kernel32's GetSystemFirmwareTable answers nothing for 'ACPI'.
// SimAcpi_FirmwareTableService(1) redirects the entry that
// GetProcAddress(kernel32, "GetSystemFirmwareTable") returns to the
// simulator's service (kernel32's export table is patched in memory to point
// at a small jump stub); SimAcpi_FirmwareTableService(0) puts kernel32's own
// entry back. Natively it switches board.firmware_table_service.
#pragma once

#include <stdint.h>

#include "sim/api.h"

#if defined(_WIN32) && !defined(_WIN64)
#define SIM_ACPI_CDECL __attribute__((cdecl))
#else
#define SIM_ACPI_CDECL
#endif

// SimAcpi_Install flags.
enum {
    SIM_ACPI_NO_RAMB = 0x01,            // the DSDT holds no "RAMB"
    SIM_ACPI_LOCK_DISABLED = 0x02,      // the OS never enabled the global-lock event
    SIM_ACPI_UNSIGNED_FADT = 0x04,      // the FADT is found only through its DSDT pointer
    SIM_ACPI_NO_SEED_VARIABLES = 0x08,  // an empty variable store
};

struct SimAcpiInfo {
    uint32_t size;  // set by the caller to sizeof(SimAcpiInfo)
    uint32_t rsdp, rsdt, fadt, facs, dsdt, mailbox;
    uint32_t pm1a_port, smi_cmd_port;
    uint32_t lock_word;
    uint32_t service_calls;      // tables served by the simulator's firmware-table service
    uint32_t release_signals;    // lock-release bits written to the SMI enable register
    uint32_t firmware_releases;  // times the firmware gave the lock up
    uint32_t mailbox_requests;   // requests the variable-mailbox SMI handler saw
    uint32_t pm1_status, pm1_enable, smi_enable;
};

// Installs the board firmware on the current board. rsdp_offset: where the
// RSDP lies in the BIOS area (0 keeps the default). 1 on success.
SIM_API int SIM_ACPI_CDECL SimAcpi_Install(uint32_t flags, uint32_t rsdp_offset);
// 1 on success (0: no ACPI installed, or kernel32 could not be patched).
SIM_API int SIM_ACPI_CDECL SimAcpi_FirmwareTableService(int on);
// Fills *out (out->size must be set); 0 when no ACPI is installed.
SIM_API int SIM_ACPI_CDECL SimAcpi_GetInfo(SimAcpiInfo* out);
SIM_API void SIM_ACPI_CDECL SimAcpi_SetLockWord(uint32_t value);
// The firmware owns the lock and frees it after `sleeps` of the board's
// sleeps (0xFFFFFFFF: never). Under Wine kernel32's Sleep is not the board's,
// so only "never" is of use there.
SIM_API void SIM_ACPI_CDECL SimAcpi_HoldLock(uint32_t sleeps);
// Copies simulated physical memory; 0 when the range is not memory.
SIM_API int SIM_ACPI_CDECL SimAcpi_ReadPhys(uint32_t phys, uint8_t* out, uint32_t length);
