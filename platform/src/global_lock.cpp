// The ACPI global lock in the FACS, shared with the operating system's ACPI
// code and the firmware: bit 1 owned, bit 0 pending (a waiter asked to be told
// when the lock is free). Taken and given up with locked 32-bit
// compare-and-exchanges on the FACS word.
#include "platform/acpi.h"
#include "platform/bytes.h"
#include "platform/hw.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kFadtCopySize = 4096;
constexpr uint32_t kFacsMapSize = FACS_GLOBAL_LOCK + 8;  // 24 bytes
constexpr uint32_t kEnableWaitPolls = 10000;

// The FADT as last copied by GetAcpiTable, while a discovery is missing.
uint8_t g_fadt_copy[kFadtCopySize];
uint32_t g_facs_address = 0;
uint16_t g_pm1a_port = 0;

uint32_t FacsAddress() {
    if (!g_facs_address && GetAcpiTable(ACPI_SIG_FACP, g_fadt_copy, kFadtCopySize))
        g_facs_address = LoadDword(g_fadt_copy + FADT_FIRMWARE_CTRL);
    return g_facs_address;
}

// One locked 32-bit compare-and-exchange; returns the value found.
uint32_t LockedExchange(volatile uint32_t* word, uint32_t expected, uint32_t desired) {
    return __sync_val_compare_and_swap(word, expected, desired);
}

void OrPortByte(uint16_t port, uint8_t bits) { WritePortByte(port, ReadPortByte(port) | bits); }

}  // namespace

void ResetGlobalLockCache() {
    g_facs_address = 0;
    g_pm1a_port = 0;
    FillBytes(g_fadt_copy, 0, kFadtCopySize);
}

uint16_t GetPm1aPort() {
    if (!g_pm1a_port && GetAcpiTable(ACPI_SIG_FACP, g_fadt_copy, kFadtCopySize))
        g_pm1a_port = LoadWord(g_fadt_copy + FADT_PM1A_EVT_BLK);
    return g_pm1a_port;
}

uint32_t WaitGlobalLockEnabled(uint32_t tries) {
    uint16_t port = GetPm1aPort();
    if (!port) return 0;
    uint32_t polls = 0;
    while ((ReadPortDword(port) & PM1_GBL_EN_DWORD_BIT) == 0) {
        OsSleep(1);
        ++polls;
        if (tries != 0 && polls >= tries) return 0;
    }
    return 1;
}

uint32_t AcquireGlobalLock(uint32_t tries) {
    if (!WaitGlobalLockEnabled(kEnableWaitPolls)) return 0;
    uint32_t facs = FacsAddress();
    if (!facs) return 0;
    PRYM_HANDLE handle = 0;
    uint8_t* p = MapPhysical(facs, kFacsMapSize, &handle);
    if (!p) return 0;
    volatile uint32_t* lock = reinterpret_cast<volatile uint32_t*>(p + FACS_GLOBAL_LOCK);

    uint32_t old = *lock;
    uint32_t taken = 0;
    for (uint32_t attempt = 0; tries == 0 || attempt < tries; ++attempt) {
        // Take ownership; when someone else owns it, ask to be told (pending).
        uint32_t desired = (old & GLOBAL_LOCK_OWNED) ? GLOBAL_LOCK_OWNED | GLOBAL_LOCK_PENDING : GLOBAL_LOCK_OWNED;
        uint32_t found = LockedExchange(lock, old, desired);
        if (found == old && (old & GLOBAL_LOCK_OWNED) == 0) {
            taken = 1;
            break;
        }
        old = found;
        OsSleep(1);
    }
    UnmapPhysical(handle, p);
    return taken;
}

void ReleaseGlobalLock() {
    uint32_t facs = FacsAddress();
    if (!facs) return;
    PRYM_HANDLE handle = 0;
    uint8_t* p = MapPhysical(facs, kFacsMapSize, &handle);
    if (!p) return;
    volatile uint32_t* lock = reinterpret_cast<volatile uint32_t*>(p + FACS_GLOBAL_LOCK);

    uint32_t old = *lock;
    for (;;) {
        uint32_t found = LockedExchange(lock, old, old & ~(GLOBAL_LOCK_OWNED | GLOBAL_LOCK_PENDING));
        if (found == old) break;
        old = found;
    }

    // A waiter asked: tell it the lock is free through the chipset.
    uint16_t pm1a = (old & GLOBAL_LOCK_PENDING) ? GetPm1aPort() : 0;
    if (pm1a) {
        OrPortByte(uint16_t(pm1a + PM1_ENABLE_OFFSET), PM1_GBL_BIT);
        OrPortByte(pm1a, PM1_GBL_BIT);
        OrPortByte(uint16_t(pm1a + SMI_ENABLE_OFFSET), SMI_ENABLE_GBL_RLS);
    }
    UnmapPhysical(handle, p);
}
