// Boot: the init chain of group 0x10, in registration order.
#include "items/settings/boot.h"

#include "platform/mailbox.h"
#include "plugin/chains.h"

// ---- C_ENTER_SETUP_ITEM -----------------------------------------------------

namespace {
constexpr uint32_t OS_INDICATIONS_REQUEST = 0;  // offset of the byte with the request bit
}  // namespace

C_ENTER_SETUP_ITEM::C_ENTER_SETUP_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}

void C_ENTER_SETUP_ITEM::SetItem(ITEM_STATUS* status) {
    // Whatever the host asks: there is no way to withdraw the request here.
    const NVRAM_BINDING& os = OS_INDICATIONS_BINDING;
    uint32_t v = GetFirmwareVariable(os.name, *os.guid, OS_INDICATIONS_REQUEST, 1) & 0xFF;
    uint32_t stored =
        SetFirmwareVariable(os.name, *os.guid, OS_INDICATIONS_REQUEST, 1, v | OS_INDICATIONS_BOOT_TO_FW_UI);
    status->Status = stored == 0 ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}

// ---- the chain --------------------------------------------------------------

const char* const kFastBootNames[2] = {"Disabled", "Auto"};
const char* const kBootAfterG3Names[2] = {"Normal Boot", "Fast Boot"};

C_CONST_ITEM* BootGroupHeader;
C_ENTER_SETUP_ITEM* BootEnterSetup;
C_NVRAM_ITEM* BootFastBoot;
C_NVRAM_ITEM* BootModeAfterG3;

constexpr ItemStep kChainBoot[] = {
    PLUGIN_GROUP_HEADER(BootGroupHeader, 0x10, 0),
    PLUGIN_ITEM(BootEnterSetup, C_ENTER_SETUP_ITEM, ItemDesc(0x10070002).Name("Enter Bios Setting").Step(1).Count(2)),
    PLUGIN_ITEM(BootFastBoot, C_NVRAM_ITEM, ItemDesc(0x10080003).Name("Fast Boot").Count(2).Options(kFastBootNames),
                SETUP_BINDING, 1, SETUP_FAST_BOOT),
    PLUGIN_ITEM(BootModeAfterG3, C_NVRAM_ITEM,
                ItemDesc(0x10080004).Name("Boot mode afer G3").Count(2).Options(kBootAfterG3Names), SETUP_BINDING, 1,
                SETUP_BOOT_AFTER_G3),
    PLUGIN_CHAIN_END,
};
