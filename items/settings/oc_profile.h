// Group 0x09: the overclocking profile. Whether the per-core ratio settings
// are customised, and the overclocking mode selector, both bytes of the
// overclocking settings variable.
#pragma once

#include <stdint.h>

#include "plugin/backing_store.h"

// "Customized ratio setting": a byte of the overclocking settings; always
// reports 2, stores an index of its range and ignores 255. Internal when the
// processor does not let its turbo ratio limits be set.
class C_CUSTOM_RATIO_ITEM : public C_NVRAM_ITEM {
public:
    C_CUSTOM_RATIO_ITEM(const ITEM_INFO& info, uint32_t size, uint32_t offset);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;
};

// "Nexo Overclocking": the stored mode byte, shown as "Manual" while the core
// VRM voltage setting (read through the object in *coreVrmVoltage) is not 0.
class C_OC_MODE_ITEM : public C_NVRAM_ITEM {
public:
    C_OC_MODE_ITEM(const ITEM_INFO& info, uint32_t size, uint32_t offset, C_NVRAM_ITEM* const* coreVrmVoltage);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;

private:
    C_NVRAM_ITEM* const* coreVrmVoltage;
};

// What "Customized ratio setting" reports, and the value it does not store.
constexpr int32_t CUSTOM_RATIO_REPORTED = 2;
constexpr int32_t CUSTOM_RATIO_IGNORED = 255;
// The mode "Nexo Overclocking" shows while a core VRM voltage is set.
constexpr int32_t OC_MODE_MANUAL = 1;

// The mode names, index = stored value; two slots have no name.
extern const char* const kOcModeNames[6];

extern C_CONST_ITEM* OcProfileGroupHeader;         // 0x090600A0
extern C_CUSTOM_RATIO_ITEM* OcProfileCustomRatio;  // 0x09060001
extern C_OC_MODE_ITEM* OcProfileMode;              // 0x09080000
