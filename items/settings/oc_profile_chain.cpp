// Overclocking profile: the init chain of group 0x09, in registration order.
// Both items are bytes of the overclocking settings variable; the mode item
// also reads the core VRM voltage setting that group 0x03 built.
#include "items/settings/oc_profile.h"

#include "items/tuning/tuning_support.h"

#include "platform/cpu.h"
#include "platform/hw.h"
#include "plugin/chains.h"

// ---- C_CUSTOM_RATIO_ITEM ----------------------------------------------------

C_CUSTOM_RATIO_ITEM::C_CUSTOM_RATIO_ITEM(const ITEM_INFO& info, uint32_t size, uint32_t offset)
    : C_NVRAM_ITEM(info, OCMR_SETTINGS_BINDING, size, offset) {
    uint64_t platform_info = 0;
    ReadMsr(MSR_PLATFORM_INFO, &platform_info);
    if (!(platform_info & PLATFORM_INFO_TURBO_LIMITS_SETTABLE)) this->info.Flags |= ITEM_FLAG_INTERNAL;
}

void C_CUSTOM_RATIO_ITEM::GetItem(ITEM_STATUS* status) {
    C_CACHED_ITEM::GetItem(status);  // fills the cache; the answer is fixed
    status->value = CUSTOM_RATIO_REPORTED;
    status->Status = ITEM_STATUS_OK;
}

void C_CUSTOM_RATIO_ITEM::SetItem(ITEM_STATUS* status) {
    if (status->value == CUSTOM_RATIO_IGNORED) {
        status->Status = ITEM_STATUS_OK;
        return;
    }
    // Refused outside the range, failed when the store failed, else OK.
    C_CACHED_ITEM::SetItem(status);
}

// ---- C_OC_MODE_ITEM ---------------------------------------------------------

C_OC_MODE_ITEM::C_OC_MODE_ITEM(const ITEM_INFO& info, uint32_t size, uint32_t offset,
                               C_NVRAM_ITEM* const* coreVrmVoltage_)
    : C_NVRAM_ITEM(info, OCMR_SETTINGS_BINDING, size, offset), coreVrmVoltage(coreVrmVoltage_) {}

void C_OC_MODE_ITEM::GetItem(ITEM_STATUS* status) {
    ITEM_STATUS vrm = {};
    if (*coreVrmVoltage) (*coreVrmVoltage)->GetItem(&vrm);
    C_CACHED_ITEM::GetItem(status);
    if (vrm.value != 0) status->value = OC_MODE_MANUAL;
    status->Status = ITEM_STATUS_OK;
}

void C_OC_MODE_ITEM::SetItem(ITEM_STATUS* status) { C_CACHED_ITEM::SetItem(status); }

// ---- the chain --------------------------------------------------------------

const char* const kOcModeNames[6] = {"Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP"};

C_CONST_ITEM* OcProfileGroupHeader;
C_CUSTOM_RATIO_ITEM* OcProfileCustomRatio;
C_OC_MODE_ITEM* OcProfileMode;

// The custom ratio item is the performance-core ratio mode byte.

constexpr ItemStep kChainOcProfile[] = {
    PLUGIN_GROUP_HEADER(OcProfileGroupHeader, 0x09, 1),
    PLUGIN_ITEM(OcProfileCustomRatio, C_CUSTOM_RATIO_ITEM,
                ItemDesc(0x09060001).Name("Customized ratio setting").Flags(ITEM_FLAG_FIXED).Count(4), 1,
                OCMR_PERF_RATIO_MODE),
    PLUGIN_ITEM(OcProfileMode, C_OC_MODE_ITEM,
                ItemDesc(0x09080000).Name("Nexo Overclocking").Count(6).Options(kOcModeNames), 1, OCMR_OC_MODE,
                &OcmrCoreVrmVoltage),
    PLUGIN_CHAIN_END,
};
