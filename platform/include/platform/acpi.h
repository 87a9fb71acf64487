// ACPI table lookup and the ACPI global lock.
//
// Tables are found through the RSDP in the BIOS area (0xE0000-0xFFFFF) and the
// 32-bit RSDT; the XSDT is never used. A signature is the 32-bit number whose
// four bytes in memory spell it ("FACP" is 0x50434146).
//
// The discoveries (RSDT address, FACS address, PM1a event block port) are
// process-wide, filled on first success and never cleared; the services share
// unguarded statics, so only one thread may use them at a time.
#pragma once

#include <stdint.h>

constexpr uint32_t AcpiSignature(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t ACPI_SIG_FACP = AcpiSignature("FACP");
constexpr uint32_t ACPI_SIG_DSDT = AcpiSignature("DSDT");
constexpr uint32_t ACPI_SIG_FACS = AcpiSignature("FACS");
constexpr uint32_t ACPI_SIG_RSDT = AcpiSignature("RSDT");
// The firmware-table provider of the operating system's table service.
constexpr uint32_t ACPI_PROVIDER = 0x41435049;  // 'ACPI'

// Field offsets of the structures used.
constexpr uint32_t RSDP_RSDT_ADDRESS = 16;
constexpr uint32_t ACPI_HEADER_LENGTH = 4;
constexpr uint32_t ACPI_HEADER_SIZE = 36;  // RSDT entries start here
constexpr uint32_t FADT_FIRMWARE_CTRL = 36;
constexpr uint32_t FADT_DSDT = 40;
constexpr uint32_t FADT_SMI_CMD = 48;
constexpr uint32_t FADT_PM1A_EVT_BLK = 56;
constexpr uint32_t FACS_GLOBAL_LOCK = 16;

// Global lock word bits.
constexpr uint32_t GLOBAL_LOCK_PENDING = 0x1;
constexpr uint32_t GLOBAL_LOCK_OWNED = 0x2;
// PM1 registers relative to the PM1a event block port P: status at P, enable at
// P + 2 (bit 5 global-lock status / enable, bit 21 of the dword at P), and on
// this chipset the SMI enable register at P + 0x30 (bit 7 the firmware's
// lock-release bit).
constexpr uint32_t PM1_GBL_EN_DWORD_BIT = 0x200000;
constexpr uint8_t PM1_GBL_BIT = 0x20;
constexpr uint16_t PM1_ENABLE_OFFSET = 2;
constexpr uint16_t SMI_ENABLE_OFFSET = 0x30;
constexpr uint8_t SMI_ENABLE_GBL_RLS = 0x80;

// Physical address of the first RSDT table (among its first 256 entries) with
// this signature, or 0. A "FACP" not found by signature is looked for a second
// time as the table whose offset 40 points at a "DSDT".
uint32_t FindAcpiTable(uint32_t signature);

// 1 when buffer holds the table: through the operating system's firmware-table
// service when kernel32 has it, else copied from physical memory (at most size
// bytes). 0 otherwise.
uint32_t GetAcpiTable(uint32_t signature, void* buffer, uint32_t size);

// 1 once the operating system has enabled the global-lock event (polled every
// 1 ms, at most tries times; 0 = without limit), 0 otherwise.
uint32_t WaitGlobalLockEnabled(uint32_t tries);
// 1 when the lock in the FACS is now owned by the caller, 0 after tries
// attempts (0 = without limit). A caller that got 0 must not release.
uint32_t AcquireGlobalLock(uint32_t tries);
// The attempts an item makes before it gives up the hardware access.
constexpr uint32_t GLOBAL_LOCK_TRIES = 3000;
// Gives the lock up, signalling the firmware when a waiter asked for it.
void ReleaseGlobalLock();
// The PM1a event block port from the FADT (cached once nonzero), or 0.
uint16_t GetPm1aPort();

// How a DSDT name object is recognised in the table's bytes: its four name
// characters alone (then an integer prefix byte and the 32-bit value), or
// with the AML NameOp 0x08 before them.
constexpr uint8_t AML_NAME_OP = 0x08;
enum class AmlName : uint8_t { CharactersOnly, WithNameOp };
// *value := the 32-bit value of the first name object `name` (4 characters)
// in the length bytes at aml whose value lies inside them; true when found,
// false (value untouched) when not.
bool FindAmlNameValue(const uint8_t* aml, uint32_t length, const char* name, AmlName form, uint32_t* value);

// For tests on a fresh simulated board: forget what the lookups found.
void ResetAcpiTableCache();
void ResetGlobalLockCache();
