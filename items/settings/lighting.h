// Group 0x13: lighting. Three bytes of "SetupLedData": the "GLIM WDL"
// setting, which the host can read but not change, and the S0 and S5 switches
// of the RGB LEDs, written under the ACPI global lock.
#pragma once

#include <stdint.h>

#include "plugin/backing_store.h"

// An LED mode byte packs the switch state the item shows and a second flag;
// index = the stored mode.
struct LedMode {
    int32_t on;    // the switch, as the item's value
    int32_t flag;  // ledFlag
};
constexpr LedMode kLedModes[] = {{1, 1}, {0, 0}, {1, 0}, {0, 1}};
constexpr int32_t LED_MODE_COUNT = sizeof kLedModes / sizeof kLedModes[0];
// The mode stored for a switch value and flag that no mode above packs.
constexpr int32_t LED_MODE_OTHER = 3;

// The mode that packs this switch value and flag.
constexpr int32_t LedModeFor(int32_t on, int32_t flag) {
    for (int32_t m = 0; m < LED_MODE_COUNT; ++m)
        if (kLedModes[m].on == on && kLedModes[m].flag == flag) return m;
    return LED_MODE_OTHER;
}

// While "GLIM WDL" holds this, the S0 switch cannot be changed.
constexpr int32_t LED_WDL_LOCKS_S0 = 1;

// "GLIM WDL": the stored byte, read once when built.
class C_LED_WDL_ITEM : public C_NVRAM_ITEM {
public:
    C_LED_WDL_ITEM(const ITEM_INFO& info, uint32_t size, uint32_t offset);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;

private:
    int32_t current;
};

// "RGB LED S0 Switch", "RGB LED S5 Switch": the mode byte read once when
// built, then the mode last written. Reads the "GLIM WDL" item when built.
// A value other than 0 or 1, and a write the firmware did not take, answer
// ITEM_STATUS_FAILED and change nothing.
class C_LED_SWITCH_ITEM : public C_NVRAM_ITEM {
public:
    C_LED_SWITCH_ITEM(const ITEM_INFO& info, uint32_t size, uint32_t offset);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;

private:
    int32_t ledMode;   // the stored mode byte
    int32_t ledFlag;   // the flag of the mode last read; 0 before any read
    int32_t wdlValue;  // "GLIM WDL" when this item was built
};

extern C_LED_WDL_ITEM* LightingWdl;          // 0x13060056 "GLIM WDL"
extern C_LED_SWITCH_ITEM* LightingS0Switch;  // 0x13060040 "RGB LED S0 Switch"
extern C_LED_SWITCH_ITEM* LightingS5Switch;  // 0x13060044 "RGB LED S5 Switch"
