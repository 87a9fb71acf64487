// Watchdog: the init chain of group 0x11, in registration order.
#include "items/settings/watchdog.h"

#include "platform/superio.h"
#include "plugin/chains.h"

// ---- C_WATCHDOG_ITEM --------------------------------------------------------

C_WATCHDOG_ITEM::C_WATCHDOG_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}

void C_WATCHDOG_ITEM::SetItem(ITEM_STATUS* status) {
    // Each access is a transaction of its own; the firmware does not use the
    // watchdog, so no lock is taken.
    uint8_t timer = uint8_t(status->value);
    uint8_t control = SioReadConfig(SIO_DEVICE_WDT_CONTROL, SIO_WDT_CONTROL);
    control &= uint8_t(~(SIO_WDT_CONTROL_ENABLE | SIO_WDT_CONTROL_MODE));
    if (timer) control |= SIO_WDT_CONTROL_ENABLE;
    SioWriteConfig(SIO_DEVICE_WDT_CONTROL, SIO_WDT_CONTROL, control);

    uint8_t activate = SioReadConfig(SIO_DEVICE_WDT, SIO_WDT_ACTIVATE);
    if (timer)
        activate |= SIO_WDT_ACTIVATE_TIMER;
    else
        activate &= uint8_t(~SIO_WDT_ACTIVATE_TIMER);
    SioWriteConfig(SIO_DEVICE_WDT, SIO_WDT_ACTIVATE, activate);

    SioWriteConfig(SIO_DEVICE_WDT, SIO_WDT_COUNTER, timer);
    // The counter reads back the value just written. Otherwise the chip did
    // not take the writes: a driver that lets no port access through leaves
    // the read as the floating bus's 0xFF.
    status->Status = SioReadConfig(SIO_DEVICE_WDT, SIO_WDT_COUNTER) == timer ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}

// ---- the chain --------------------------------------------------------------

C_CONST_ITEM* WatchdogGroupHeader;
C_WATCHDOG_ITEM* WatchdogTimer;

constexpr ItemStep kChainWatchdog[] = {
    PLUGIN_GROUP_HEADER(WatchdogGroupHeader, 0x11, 0),
    PLUGIN_ITEM(WatchdogTimer, C_WATCHDOG_ITEM, ItemDesc(0x11060007).Name("Watch Dog Timer").Flags(ITEM_FLAG_HARDWARE)),
    PLUGIN_CHAIN_END,
};
