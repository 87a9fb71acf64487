// Group 0x10: boot. A one-shot request to enter the firmware setup screen at
// the next boot, and two boot options of the "Setup" variable.
#pragma once

#include <stdint.h>

#include "plugin/backing_store.h"

// "OsIndications", first byte: boot into the firmware's setup screen.
constexpr uint32_t OS_INDICATIONS_BOOT_TO_FW_UI = 0x01;

// "Enter Bios Setting": every write sets the request bit and keeps the other
// bits (ITEM_STATUS_FAILED when the firmware did not take it); reads are not
// supported.
class C_ENTER_SETUP_ITEM : public C_ITEM {
public:
    explicit C_ENTER_SETUP_ITEM(const ITEM_INFO& info);
    void SetItem(ITEM_STATUS* status) override;
};

extern const char* const kFastBootNames[2];
extern const char* const kBootAfterG3Names[2];

extern C_CONST_ITEM* BootGroupHeader;       // 0x100600A0
extern C_ENTER_SETUP_ITEM* BootEnterSetup;  // 0x10070002 "Enter Bios Setting"
extern C_NVRAM_ITEM* BootFastBoot;          // 0x10080003 "Fast Boot"
extern C_NVRAM_ITEM* BootModeAfterG3;       // 0x10080004 "Boot mode afer G3"
