// Power management, ASPM and hot plug: the init chain of group 0x0B, in
// construction order. The two turbo profile bytes are support objects; the
// sixteen options are plain setup bytes, described by kPowerOptions.
#include "items/settings/power.h"

#include "platform/trace.h"
#include "plugin/chains.h"

// ---- C_SYSTEM_PERFORMANCE_ITEM ----------------------------------------------

C_SYSTEM_PERFORMANCE_ITEM::C_SYSTEM_PERFORMANCE_ITEM(const ITEM_INFO& info) : C_ITEM(info), held(0) {}

// The answer comes from the object alone, so it is 0 until a first write and after that the low
// byte of the last value written.
void C_SYSTEM_PERFORMANCE_ITEM::GetItem(ITEM_STATUS* status) {
    status->value = held;
    status->Status = ITEM_STATUS_OK;
}

void C_SYSTEM_PERFORMANCE_ITEM::SetItem(ITEM_STATUS* status) {
    // The cast drops everything above the low byte without a range check: writing 0x101 stores 1,
    // and the next read answers 1.
    held = uint8_t(status->value);
    status->Status = ITEM_STATUS_OK;
}

// ---- C_TURBO_PROFILE --------------------------------------------------------

namespace {
// Limits a profile to 0 through 15; a request of 0x12 becomes 2.
constexpr int32_t TURBO_PROFILE_MASK = 0x0F;  // the profile number stored in byte A
}  // namespace

// The parameter hides the member of the same name and is const, so the flag has to go through
// this->info to reach the item's own copy.
C_TURBO_PROFILE::C_TURBO_PROFILE(const ITEM_INFO& info) : C_ITEM(info) {
    Trace("C_TURBO_PROFILE::C_TURBO_PROFILE\n");
    this->info.Flags |= ITEM_FLAG_INTERNAL;
}

// A fixed answer: neither profile byte is read, so a profile stored through SetItem does not show
// up here.
void C_TURBO_PROFILE::GetItem(ITEM_STATUS* status) {
    Trace("C_TURBO_PROFILE::GetItem\n");
    status->value = 1;
    status->Status = ITEM_STATUS_OK;
}

// Without ITEM_OP_STORE in the operation nothing is written and the answer is OK. With it, the
// caller's own record is passed on to both byte items, one after the other.
void C_TURBO_PROFILE::SetItem(ITEM_STATUS* status) {
    Trace("C_TURBO_PROFILE::SetItem\n");
    bool failed = false;  // a byte the firmware did not take
    if (status->operation & ITEM_OP_STORE) {
        // Byte A takes the profile, byte B says whether it is profile 0. The
        // caller's record carries both values in turn and keeps the last.
        status->value &= TURBO_PROFILE_MASK;
        // The pointer is null until the chain has built the support object. A byte without its
        // object is skipped and does not count as a failure.
        if (PowerTurboProfileA) {
            PowerTurboProfileA->SetItem(status);
            // Taken now, because the second store reuses the same record and may overwrite this
            // status.
            failed = status->Status == ITEM_STATUS_FAILED;
        }
        // Derived from what the record holds after byte A was handled, so A must come first.
        // Profile 2 gives A = 2 and B = 0; profile 0 gives A = 0 and B = 1.
        status->value = status->value == 0 ? 1 : 0;
        if (PowerTurboProfileB) {
            PowerTurboProfileB->SetItem(status);
            // The left operand keeps a failure of byte A even when byte B is stored well.
            failed = failed || status->Status == ITEM_STATUS_FAILED;
        }
    }
    Trace("apply TURBO_PROFILE_SETTINGS Done\n");
    // Replaces whatever status the byte items left in the caller's record with one result for the
    // pair.
    status->Status = failed ? ITEM_STATUS_FAILED : ITEM_STATUS_OK;
}

// ---- C_POWER_SAVE_C_STATE ---------------------------------------------------

namespace {

// The value of one option item through its own cached read; 0 when the item
// was not built.
int32_t OptionValue(PowerOption option) {
    // The table holds the address of the global pointer, not the item itself, so this picks up the
    // object the chain has built by the time of the call.
    C_NVRAM_ITEM* item = *kPowerOptions[option].item;
    // 0 equals neither POWER_SAVE_C_STATES (1) nor POWER_SAVE_PACKAGE_LIMIT (6), so an item that
    // was not built makes the power-saving test fail.
    if (!item) return 0;
    ITEM_STATUS s = {};
    item->GetItem(&s);
    return s.value;
}

}  // namespace

C_POWER_SAVE_C_STATE::C_POWER_SAVE_C_STATE(const ITEM_INFO& info) : C_ITEM(info) {}

// Judges the configuration from two of the sixteen options. C states 1 with limit 6 reads 1; C
// states 1 with limit 0xFF reads 0, whatever the ASPM and hot-plug options hold.
void C_POWER_SAVE_C_STATE::GetItem(ITEM_STATUS* status) {
    int32_t c_states = OptionValue(POWER_C_STATES);
    int32_t limit = OptionValue(POWER_PACKAGE_C_STATE_LIMIT);
    Trace("C_POWER_SAVE_C_STATE get =0x%X\n", limit);
    status->value = (limit == POWER_SAVE_PACKAGE_LIMIT && c_states == POWER_SAVE_C_STATES) ? 1 : 0;
    status->Status = ITEM_STATUS_OK;
}

// Any value other than 0 selects the saving column, so 2 acts like 1. The caller's operation is
// not looked at: the options are stored through a separate record that carries ITEM_OP_STORE
// itself.
void C_POWER_SAVE_C_STATE::SetItem(ITEM_STATUS* status) {
    Trace("C_POWER_SAVE_C_STATE set =%d\n", status->value);
    bool saving = status->value != 0;
    ITEM_STATUS s = {};
    s.operation = ITEM_OP_STORE;
    // Every option in table order, whatever each store did; the write failed
    // when one of them did.
    bool failed = false;
    for (const PowerOptionRow& row : kPowerOptions) {
        // An option that was not built is passed over and leaves the result unchanged.
        if (!*row.item) continue;
        s.value = saving ? row.saving : row.performance;
        // The record is shared by the whole loop. Without this reset, an option that returns
        // without setting a status would inherit the OK of the one before it.
        s.Status = ITEM_STATUS_INVALID;
        (*row.item)->SetItem(&s);
        if (s.Status != ITEM_STATUS_OK) failed = true;
    }
    // A failure is reported but nothing is rolled back: options stored before or after the failed
    // one keep their new values.
    status->Status = failed ? ITEM_STATUS_FAILED : ITEM_STATUS_OK;
}

// ---- the chain --------------------------------------------------------------

C_CONST_ITEM* PowerGroupHeader;
// These globals start as null and are filled in when the chain runs, which is why the code above
// tests them before use.
C_NVRAM_ITEM* PowerTurboProfileA;
C_NVRAM_ITEM* PowerTurboProfileB;
C_SYSTEM_PERFORMANCE_ITEM* PowerSystemPerformance;
C_TURBO_PROFILE* PowerTurboProfile;
C_NVRAM_ITEM* PowerSpeedStep;
C_NVRAM_ITEM* PowerCStates;
C_NVRAM_ITEM* PowerPackageCStateLimit;
C_NVRAM_ITEM* PowerPcieNativePm;
C_NVRAM_ITEM* PowerNativeAspm;
C_NVRAM_ITEM* PowerPchDmiAspm;
C_NVRAM_ITEM* PowerPchAspm;
C_NVRAM_ITEM* PowerDmiAspm;
C_NVRAM_ITEM* PowerDmiGen3Aspm;
C_NVRAM_ITEM* PowerPegAspm;
C_NVRAM_ITEM* PowerHotPlug1;
C_NVRAM_ITEM* PowerHotPlug2;
C_NVRAM_ITEM* PowerHotPlug3;
C_NVRAM_ITEM* PowerHotPlug4;
C_NVRAM_ITEM* PowerHotPlug5;
C_NVRAM_ITEM* PowerHotPlug6;
C_POWER_SAVE_C_STATE* PowerSaveCState;

// Takes the variable's address, which is a constant even while the pointer is still null; that
// lets the table be constexpr. The last two arguments are the saving byte, then the performance
// byte.
#define POWER_OPTION(var, id, name, binding, offset, saving, performance) \
    { &var, ItemDesc(id).Name(name), &binding, offset, saving, performance }

// Row order must follow PowerOption, since rows are looked up by that index. The saving bytes of
// the C-state rows, 1 and 6, must also match POWER_SAVE_C_STATES and POWER_SAVE_PACKAGE_LIMIT, or
// a saving write would not read back as 1. Rows with equal bytes, such as SpeedStep and the
// hot-plug options, get the same value from both configurations.
constexpr PowerOptionRow kPowerOptions[POWER_OPTION_COUNT] = {
    POWER_OPTION(PowerSpeedStep, 0x0B070060, "Intel(R) SpeedStep(tm)", CPU_SETUP_BINDING, CPU_SETUP_SPEED_STEP, 1, 1),
    POWER_OPTION(PowerCStates, 0x0B070061, "CPU C states", CPU_SETUP_BINDING, CPU_SETUP_C_STATES, 1, 0xFF),
    POWER_OPTION(PowerPackageCStateLimit, 0x0B070062, "Package C State Limit", CPU_SETUP_BINDING,
                 CPU_SETUP_PACKAGE_C_STATE_LIMIT, 6, 0xFF),
    POWER_OPTION(PowerPcieNativePm, 0x0B070063, "PCI Express Native Power Management", SETUP_BINDING,
                 SETUP_PCIE_NATIVE_PM, 1, 1),
    POWER_OPTION(PowerNativeAspm, 0x0B070064, "Native ASPM", SETUP_BINDING, SETUP_NATIVE_ASPM, 1, 0),
    POWER_OPTION(PowerPchDmiAspm, 0x0B070065, "PCH DMI ASPM", PCH_SETUP_BINDING, PCH_SETUP_DMI_ASPM, 2, 0),
    POWER_OPTION(PowerPchAspm, 0x0B070066, "ASPM", PCH_SETUP_BINDING, PCH_SETUP_ASPM, 2, 4),
    POWER_OPTION(PowerDmiAspm, 0x0B070067, "DMI ASPM", SA_SETUP_BINDING, SA_SETUP_DMI_ASPM, 2, 0),
    POWER_OPTION(PowerDmiGen3Aspm, 0x0B070068, "DMI Gen3 ASPM", SA_SETUP_BINDING, SA_SETUP_DMI_GEN3_ASPM, 2, 0),
    POWER_OPTION(PowerPegAspm, 0x0B070069, "PEG - ASPM", SA_SETUP_BINDING, SA_SETUP_PEG_ASPM, 3, 0),
    POWER_OPTION(PowerHotPlug1, 0x0B070070, "Hot Plug 1", PCH_SETUP_BINDING, PCH_SETUP_HOT_PLUG(1), 0, 0),
    POWER_OPTION(PowerHotPlug2, 0x0B070071, "Hot Plug 2", PCH_SETUP_BINDING, PCH_SETUP_HOT_PLUG(2), 0, 0),
    POWER_OPTION(PowerHotPlug3, 0x0B070072, "Hot Plug 3", PCH_SETUP_BINDING, PCH_SETUP_HOT_PLUG(3), 0, 0),
    POWER_OPTION(PowerHotPlug4, 0x0B070073, "Hot Plug 4", PCH_SETUP_BINDING, PCH_SETUP_HOT_PLUG(4), 0, 0),
    POWER_OPTION(PowerHotPlug5, 0x0B070074, "Hot Plug 5", PCH_SETUP_BINDING, PCH_SETUP_HOT_PLUG(5), 0, 0),
    POWER_OPTION(PowerHotPlug6, 0x0B070075, "Hot Plug 6", PCH_SETUP_BINDING, PCH_SETUP_HOT_PLUG(6), 0, 0),
};

// The option item of one row, registered under the row's variable.
#define POWER_OPTION_STEP(row)                                                                                     \
    PLUGIN_ITEM((*kPowerOptions[row].item), C_NVRAM_ITEM, kPowerOptions[row].desc, *kPowerOptions[row].binding, 1, \
                kPowerOptions[row].offset)

// A new option needs an enum entry, a table row and a step here. With a row but no step its
// pointer stays null, and "Set Power Save C-state" silently skips it.
constexpr ItemStep kChainPower[] = {
    PLUGIN_GROUP_HEADER(PowerGroupHeader, 0x0B, 3),
    PLUGIN_SUPPORT(PowerTurboProfileA, C_NVRAM_ITEM, 0x0B24FF00, OCMR_SETTINGS_BINDING, 1, OCMR_TURBO_PROFILE_A),
    PLUGIN_SUPPORT(PowerTurboProfileB, C_NVRAM_ITEM, 0x0B24FF16, OCMR_SETTINGS_BINDING, 1, OCMR_TURBO_PROFILE_B),
    PLUGIN_ITEM(PowerSystemPerformance, C_SYSTEM_PERFORMANCE_ITEM,
                ItemDesc(0x0B060001).Name("System Performance").Flags(ITEM_FLAG_HARDWARE)),
    PLUGIN_ITEM(PowerTurboProfile, C_TURBO_PROFILE, ItemDesc(0x0B060024).Name("Set Turbo Profile").Step(1).Count(3)),
    POWER_OPTION_STEP(POWER_SPEEDSTEP),
    POWER_OPTION_STEP(POWER_C_STATES),
    POWER_OPTION_STEP(POWER_PACKAGE_C_STATE_LIMIT),
    POWER_OPTION_STEP(POWER_PCIE_NATIVE_PM),
    POWER_OPTION_STEP(POWER_NATIVE_ASPM),
    POWER_OPTION_STEP(POWER_PCH_DMI_ASPM),
    POWER_OPTION_STEP(POWER_PCH_ASPM),
    POWER_OPTION_STEP(POWER_DMI_ASPM),
    POWER_OPTION_STEP(POWER_DMI_GEN3_ASPM),
    POWER_OPTION_STEP(POWER_PEG_ASPM),
    POWER_OPTION_STEP(POWER_HOT_PLUG_1),
    POWER_OPTION_STEP(POWER_HOT_PLUG_2),
    POWER_OPTION_STEP(POWER_HOT_PLUG_3),
    POWER_OPTION_STEP(POWER_HOT_PLUG_4),
    POWER_OPTION_STEP(POWER_HOT_PLUG_5),
    POWER_OPTION_STEP(POWER_HOT_PLUG_6),
    PLUGIN_ITEM(PowerSaveCState, C_POWER_SAVE_C_STATE,
                ItemDesc(0x0B060055).Name("Set Power Save C-state").Flags(ITEM_FLAG_HARDWARE)),
    PLUGIN_CHAIN_END,
};
