// Group 0x0B: power saving. The processor's SpeedStep and C-state options,
// the PCI Express and DMI link power management (ASPM) and the hot-plug
// options of the firmware setup, each one byte of a setup variable, and
// "Set Power Save C-state", which sets all of them at once to a power-saving
// or to a performance configuration for the next boot.
#pragma once

#include <stdint.h>

#include "plugin/backing_store.h"
#include "plugin/init_chain.h"

// "System Performance": one byte held in the object; nothing reaches the
// firmware or the hardware.
class C_SYSTEM_PERFORMANCE_ITEM : public C_ITEM {
public:
    explicit C_SYSTEM_PERFORMANCE_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;

private:
    uint8_t held;  // 0 at load
};

// "Set Turbo Profile": built internal; a store writes the two turbo profile
// bytes of the overclocking settings.
class C_TURBO_PROFILE : public C_ITEM {
public:
    explicit C_TURBO_PROFILE(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;
};

// "Set Power Save C-state": reads as 1 when the C-state options hold the
// power-saving configuration; a write stores one of the two configurations
// of kPowerOptions into every option item.
class C_POWER_SAVE_C_STATE : public C_ITEM {
public:
    explicit C_POWER_SAVE_C_STATE(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;
};

// The sixteen option items, in chain order (which is also the order in which
// "Set Power Save C-state" writes them).
enum PowerOption : uint8_t {
    POWER_SPEEDSTEP,
    POWER_C_STATES,
    POWER_PACKAGE_C_STATE_LIMIT,
    POWER_PCIE_NATIVE_PM,
    POWER_NATIVE_ASPM,
    POWER_PCH_DMI_ASPM,
    POWER_PCH_ASPM,
    POWER_DMI_ASPM,
    POWER_DMI_GEN3_ASPM,
    POWER_PEG_ASPM,
    POWER_HOT_PLUG_1,
    POWER_HOT_PLUG_2,
    POWER_HOT_PLUG_3,
    POWER_HOT_PLUG_4,
    POWER_HOT_PLUG_5,
    POWER_HOT_PLUG_6,
    POWER_OPTION_COUNT
};

// One option item: its variable, descriptor and setup byte, and the byte that
// each configuration of "Set Power Save C-state" stores there.
struct PowerOptionRow {
    C_NVRAM_ITEM** item;
    ItemDesc desc;
    const NVRAM_BINDING* binding;
    uint32_t offset;      // one byte
    uint8_t saving;       // "Set Power Save C-state" value != 0
    uint8_t performance;  // value 0
};
extern const PowerOptionRow kPowerOptions[POWER_OPTION_COUNT];

// "Set Power Save C-state" reads 1 for this pair of C-state options.
constexpr int32_t POWER_SAVE_C_STATES = 1;
constexpr int32_t POWER_SAVE_PACKAGE_LIMIT = 6;

extern C_CONST_ITEM* PowerGroupHeader;                     // 0x0B0600A0
extern C_NVRAM_ITEM* PowerTurboProfileA;                   // 0x0B24FF00, settings 0x2F
extern C_NVRAM_ITEM* PowerTurboProfileB;                   // 0x0B24FF16, settings 0x30
extern C_SYSTEM_PERFORMANCE_ITEM* PowerSystemPerformance;  // 0x0B060001
extern C_TURBO_PROFILE* PowerTurboProfile;                 // 0x0B060024
extern C_NVRAM_ITEM* PowerSpeedStep;                       // 0x0B070060
extern C_NVRAM_ITEM* PowerCStates;                         // 0x0B070061
extern C_NVRAM_ITEM* PowerPackageCStateLimit;              // 0x0B070062
extern C_NVRAM_ITEM* PowerPcieNativePm;                    // 0x0B070063
extern C_NVRAM_ITEM* PowerNativeAspm;                      // 0x0B070064
extern C_NVRAM_ITEM* PowerPchDmiAspm;                      // 0x0B070065
extern C_NVRAM_ITEM* PowerPchAspm;                         // 0x0B070066
extern C_NVRAM_ITEM* PowerDmiAspm;                         // 0x0B070067
extern C_NVRAM_ITEM* PowerDmiGen3Aspm;                     // 0x0B070068
extern C_NVRAM_ITEM* PowerPegAspm;                         // 0x0B070069
extern C_NVRAM_ITEM* PowerHotPlug1;                        // 0x0B070070
extern C_NVRAM_ITEM* PowerHotPlug2;                        // 0x0B070071
extern C_NVRAM_ITEM* PowerHotPlug3;                        // 0x0B070072
extern C_NVRAM_ITEM* PowerHotPlug4;                        // 0x0B070073
extern C_NVRAM_ITEM* PowerHotPlug5;                        // 0x0B070074
extern C_NVRAM_ITEM* PowerHotPlug6;                        // 0x0B070075
extern C_POWER_SAVE_C_STATE* PowerSaveCState;              // 0x0B060055
