// The firmware variables that items keep their settings in: vendor GUIDs,
// variable names and the bindings (a name with its GUID) shared by many items.
//
// A binding is what a C_NVRAM_ITEM constructor takes instead of name and GUID
// (plugin/backing_store.h): C_NVRAM_ITEM(info, SETUP_BINDING, size, offset).
// Item groups that use further variables add their names, GUIDs and bindings
// here, so that every variable of the board is declared once.
//
// The names are passed to the firmware exactly as written.
#pragma once

#include <stdint.h>

#include "platform/mailbox.h"

struct NVRAM_BINDING {
    const char16_t* name;
    const EFI_GUID_BYTES* guid;
};

// ---- vendor GUIDs ----
// {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}
extern const EFI_GUID_BYTES SETUP_GUID;
// {A3A3B874-7636-4182-BA1E-F52C584494E3}
extern const EFI_GUID_BYTES OCMR_GUID;
// {B08F97FF-E6E8-4193-A997-5E9E9B0ADB32}
extern const EFI_GUID_BYTES CPU_SETUP_GUID;
// {4570B7F1-ADE8-4943-8DC3-406472842384}
extern const EFI_GUID_BYTES PCH_SETUP_GUID;
// {72C5E28C-7783-43A1-8767-FAD73FCCAFA4}
extern const EFI_GUID_BYTES SA_SETUP_GUID;
// The UEFI global variables ("OsIndications"):
// {8BE4DF61-93CA-11D2-AA0D-00E098032B8C}
extern const EFI_GUID_BYTES EFI_GLOBAL_VARIABLE_GUID;

// ---- variable names ----
extern const char16_t SETUP_VARIABLE_NAME[];           // "Setup"
extern const char16_t WISP_SETUP_VARIABLE_NAME[];      // "VexaWispSetupData"
extern const char16_t FAN_FEATURES_VARIABLE_NAME[];    // "VexaFanSetupFeatures"
extern const char16_t OCMR_SETTINGS_VARIABLE_NAME[];   // "VARSTORE_OCMR_SETTINGS_NAME"
extern const char16_t OCMR_AP_DATA_VARIABLE_NAME[];    // "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME"
extern const char16_t CPU_SETUP_VARIABLE_NAME[];       // "CpuSetup"
extern const char16_t PCH_SETUP_VARIABLE_NAME[];       // "PchSetup"
extern const char16_t SA_SETUP_VARIABLE_NAME[];        // "SaSetup"
extern const char16_t LED_SETUP_VARIABLE_NAME[];       // "SetupLedData"
extern const char16_t OS_INDICATIONS_VARIABLE_NAME[];  // "OsIndications"

// ---- bindings ----
// Power management, ASPM and boot options.
extern const NVRAM_BINDING SETUP_BINDING;
// The fan switch items; 24 bytes of fan settings per header.
extern const NVRAM_BINDING WISP_SETUP_BINDING;
// The fans' detected drive modes, one byte per header number.
extern const NVRAM_BINDING FAN_FEATURES_BINDING;
// The overclocking settings: voltages, BCLK and their support objects.
extern const NVRAM_BINDING OCMR_SETTINGS_BINDING;
// The per-core AP data support objects.
extern const NVRAM_BINDING OCMR_AP_DATA_BINDING;
// Processor, chipset and system-agent power options (SpeedStep, C states,
// ASPM, hot plug).
extern const NVRAM_BINDING CPU_SETUP_BINDING;
extern const NVRAM_BINDING PCH_SETUP_BINDING;
extern const NVRAM_BINDING SA_SETUP_BINDING;
// The lighting settings, under SETUP_GUID.
extern const NVRAM_BINDING LED_SETUP_BINDING;
// The firmware's boot requests to the OS loader and back (bit 0 of the first
// byte: boot into the setup screen).
extern const NVRAM_BINDING OS_INDICATIONS_BINDING;

// ---- bytes of the overclocking variables (OCMR_GUID) ----
// The AP data variable: what the firmware publishes about the processor, one
// byte each, read only.
constexpr uint32_t AP_DATA_PERF_CORE_COUNT = 0x00;        // selectable performance cores
constexpr uint32_t AP_DATA_EFF_CORE_COUNT = 0x01;         // selectable efficient cores
#define AP_DATA_PERF_CORE_DEFAULT_RATIO(k) (0x02u + (k))  // performance core k = 0-7
constexpr uint32_t AP_DATA_EFF_CORE_MIN_RATIO = 0x0B;     // lowest efficient-core ratio

// The settings variable: what the firmware applies at the next boot.
constexpr uint32_t OCMR_BCLK_FREQUENCY = 0x01;  // 4 bytes
constexpr uint32_t OCMR_GRAPHICS_RATIO = 0x32;
constexpr uint32_t OCMR_PERF_RATIO_MODE = 0x34;  // OCMR_RATIO_MODE_PER_CORE when per-core ratios are stored
#define OCMR_PERF_CORE_RATIO(k) (0x35u + (k))    // performance core k = 0-7
constexpr uint32_t OCMR_EFF_RATIO_MODE = 0x46;
#define OCMR_EFF_CORE_RATIO(k) (0x47u + (k))  // efficient core k = 0-7
constexpr uint32_t OCMR_CORE_VRM_VOLTAGE = 0x15E;
constexpr uint32_t OCMR_GRAPHICS_VRM_VOLTAGE = 0x170;
// Board voltages, two bytes each: the host's index + 1.
constexpr uint32_t OCMR_CPU_INPUT_VOLTAGE = 0x18E;
constexpr uint32_t OCMR_CPU_18_SMALL_RAIL = 0x198;
constexpr uint32_t OCMR_PLL_TERMINATION_VOLTAGE = 0x19A;
constexpr uint32_t OCMR_MEMORY_CONTROLLER_VOLTAGE = 0x1A2;
constexpr uint32_t OCMR_DRAM_VOLTAGE_STEP = 0x1AE;  // 2 = 10 mV steps
constexpr uint32_t OCMR_PCH_105_PRIMARY_VOLTAGE = 0x217;
constexpr uint32_t OCMR_PCH_CORE_VOLTAGE = 0x219;
constexpr uint32_t OCMR_PCH_18_PRIMARY_VOLTAGE = 0x21B;
// The regulator settings of the CPU core and graphics rails, one byte each
// (the fixed switching frequencies two).
constexpr uint32_t OCMR_VRM_CPU_LOAD_LINE = 0x561;
constexpr uint32_t OCMR_VRM_CPU_CURRENT = 0x562;
constexpr uint32_t OCMR_VRM_CPU_SWITCHING = 0x564;
constexpr uint32_t OCMR_VRM_CPU_FIXED_FREQUENCY = 0x565;
constexpr uint32_t OCMR_VRM_CPU_DUTY = 0x569;
constexpr uint32_t OCMR_VRM_CPU_PHASE = 0x56A;
constexpr uint32_t OCMR_VRM_GFX_LOAD_LINE = 0x56E;
constexpr uint32_t OCMR_VRM_GFX_CURRENT = 0x56F;
constexpr uint32_t OCMR_VRM_GFX_SWITCHING = 0x570;
constexpr uint32_t OCMR_VRM_GFX_FIXED_FREQUENCY = 0x571;
constexpr uint32_t OCMR_VRM_GFX_PHASE = 0x573;

// ---- bytes of "VexaWispSetupData" (WISP_SETUP_BINDING) ----
// One block per fan header, in header order.
constexpr uint32_t WISP_FAN_BLOCK_SIZE = 24;
#define WISP_FAN_BLOCK(fan) (uint32_t(fan) * WISP_FAN_BLOCK_SIZE)
constexpr uint32_t WISP_FAN_CONTROL = 0;    // control mode
constexpr uint32_t WISP_FAN_MIN_SPEED = 7;  // lowest speed in hundreds of rpm, less one (0: the fan may stop)
constexpr uint8_t OCMR_RATIO_MODE_PER_CORE = 2;
constexpr uint32_t OCMR_OC_MODE = 0x00;          // the overclocking mode selector
constexpr uint32_t OCMR_TURBO_PROFILE_A = 0x2F;  // the turbo profile, in two bytes
constexpr uint32_t OCMR_TURBO_PROFILE_B = 0x30;

// ---- bytes of the setup variables ----
// "Setup" (SETUP_BINDING).
constexpr uint32_t SETUP_FAST_BOOT = 0x02;
constexpr uint32_t SETUP_PCIE_NATIVE_PM = 0x50;
constexpr uint32_t SETUP_NATIVE_ASPM = 0x51;
constexpr uint32_t SETUP_BOOT_AFTER_G3 = 0xD17;
// "CpuSetup".
constexpr uint32_t CPU_SETUP_SPEED_STEP = 0x0A;
constexpr uint32_t CPU_SETUP_C_STATES = 0x15;
constexpr uint32_t CPU_SETUP_PACKAGE_C_STATE_LIMIT = 0x4C;
// "PchSetup".
#define PCH_SETUP_HOT_PLUG(n) (0x53u + (n)-1)  // root port n = 1-6
constexpr uint32_t PCH_SETUP_ASPM = 0x11C;
constexpr uint32_t PCH_SETUP_DMI_ASPM = 0x518;
// "SaSetup".
constexpr uint32_t SA_SETUP_DMI_GEN3_ASPM = 0xAD;
constexpr uint32_t SA_SETUP_DMI_ASPM = 0xAE;
constexpr uint32_t SA_SETUP_PEG_ASPM = 0x37B;
// "SetupLedData" (LED_SETUP_BINDING).
constexpr uint32_t LED_SETUP_WDL = 3;
constexpr uint32_t LED_SETUP_S0_MODE = 4;
constexpr uint32_t LED_SETUP_S5_MODE = 5;
