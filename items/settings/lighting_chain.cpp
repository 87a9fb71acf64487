// Lighting: the init chain of group 0x13, in registration order. The group
// has no header item; "GLIM WDL" comes first because the switch items read it
// when they are built.
#include "items/settings/lighting.h"

#include "platform/acpi.h"
#include "plugin/chains.h"

namespace {
constexpr uint32_t LED_S0_SWITCH_ID = 0x13060040;
}  // namespace

// ---- C_LED_WDL_ITEM ---------------------------------------------------------

C_LED_WDL_ITEM::C_LED_WDL_ITEM(const ITEM_INFO& info, uint32_t size, uint32_t offset)
    : C_NVRAM_ITEM(info, LED_SETUP_BINDING, size, offset) {
    ITEM_STATUS s = {};
    C_CACHED_ITEM::GetItem(&s);
    current = s.value;
}

void C_LED_WDL_ITEM::GetItem(ITEM_STATUS* status) {
    status->value = current;
    status->Status = ITEM_STATUS_OK;
}

void C_LED_WDL_ITEM::SetItem(ITEM_STATUS* status) { status->Status = ITEM_STATUS_OK; }

// ---- C_LED_SWITCH_ITEM ------------------------------------------------------

C_LED_SWITCH_ITEM::C_LED_SWITCH_ITEM(const ITEM_INFO& info, uint32_t size, uint32_t offset)
    : C_NVRAM_ITEM(info, LED_SETUP_BINDING, size, offset) {
    ITEM_STATUS s = {};
    C_CACHED_ITEM::GetItem(&s);
    ledMode = s.value;
    ledFlag = 0;
    ITEM_STATUS wdl = {};
    if (LightingWdl) LightingWdl->GetItem(&wdl);
    wdlValue = wdl.value;
}

void C_LED_SWITCH_ITEM::GetItem(ITEM_STATUS* status) {
    if (ledMode >= 0 && ledMode < LED_MODE_COUNT) {
        status->value = kLedModes[ledMode].on;
        ledFlag = kLedModes[ledMode].flag;
    }
    status->Status = ITEM_STATUS_OK;
}

void C_LED_SWITCH_ITEM::SetItem(ITEM_STATUS* status) {
    // A switch is 0 or 1; another value would store a mode of its own.
    if (!IndexInRange(status->value)) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    if (info.Id == LED_S0_SWITCH_ID && wdlValue == LED_WDL_LOCKS_S0) {
        status->Status = ITEM_STATUS_OK;
        return;
    }
    int32_t mode = LedModeFor(status->value & 0xFF, ledFlag);
    // The firmware writes these bytes too; without the lock nothing changes
    // and no status is set.
    if (!AcquireGlobalLock(GLOBAL_LOCK_TRIES)) return;
    uint32_t stored = WriteRaw(mode);  // the cache is left as it is
    ReleaseGlobalLock();
    // The item shows what the variable holds: the old mode when the firmware
    // did not take the new one.
    if (stored != 0) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    ledMode = mode;
    status->Status = ITEM_STATUS_OK;
}

// ---- the chain --------------------------------------------------------------

C_LED_WDL_ITEM* LightingWdl;
C_LED_SWITCH_ITEM* LightingS0Switch;
C_LED_SWITCH_ITEM* LightingS5Switch;

constexpr ItemStep kChainLighting[] = {
    PLUGIN_ITEM(LightingWdl, C_LED_WDL_ITEM, ItemDesc(0x13060056).Name("GLIM WDL").Value(1).Step(1).Count(2), 1,
                LED_SETUP_WDL),
    PLUGIN_ITEM(LightingS0Switch, C_LED_SWITCH_ITEM,
                ItemDesc(LED_S0_SWITCH_ID).Name("RGB LED S0 Switch").Value(1).Step(1).Count(2), 1, LED_SETUP_S0_MODE),
    PLUGIN_ITEM(LightingS5Switch, C_LED_SWITCH_ITEM,
                ItemDesc(0x13060044).Name("RGB LED S5 Switch").Value(1).Step(1).Count(2), 1, LED_SETUP_S5_MODE),
    PLUGIN_CHAIN_END,
};
