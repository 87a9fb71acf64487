// For tests that give each case a fresh simulated board: forget everything
// the platform library found and cached about the firmware (RSDT, FACS and
// PM1a addresses, the FADT copy, the mailbox buffer and SMI port, the last
// request block, the SMBus controller's base). The DLLs never call it.
#pragma once

#include "platform/acpi.h"
#include "platform/mailbox.h"
#include "platform/smbus.h"

inline void ResetPlatformDiscoveries() {
    ResetAcpiTableCache();
    ResetGlobalLockCache();
    ResetMailboxCache();
    ResetSmbusCache();
}
