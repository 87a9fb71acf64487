// CPU voltage regulator settings: the regulator controller's register tables,
// the group's rows and the init chain of group 0x0E, in registration order.
#include "items/settings/vrm_items.h"
#include "plugin/chains.h"

namespace {

// ---- regulator controller (SMBus 0x20) registers ----
constexpr uint8_t VRM_FREQUENCY_CPU_A = 0x0B;
constexpr uint8_t VRM_FREQUENCY_CPU_B = 0x0C;
constexpr uint8_t VRM_LOAD_LINE_CPU_A = 0x0D;
constexpr uint8_t VRM_LOAD_LINE_CPU_B = 0x0E;
constexpr uint8_t VRM_DUTY_CPU = 0x0F;  // 0x0F-0x12, bits 0-2 and 4-6
constexpr uint8_t VRM_DUTY_KEEP = 0x88;
constexpr uint8_t VRM_CURRENT_CPU = 0x19;  // bits 4-7
constexpr uint8_t VRM_FREQUENCY_GFX = 0x2D;
constexpr uint8_t VRM_LOAD_LINE_GFX = 0x2E;
constexpr uint8_t VRM_CURRENT_GFX = 0x37;  // bits 4-7
constexpr uint8_t VRM_CURRENT_FIELD = 0xF0;
constexpr uint8_t VRM_WHOLE = 0xFF;

// Load-line codes: index 7 has no option name but a code.
constexpr uint8_t kLoadLineCodes[] = {0xEE, 0xCC, 0x99, 0x88, 0x66, 0x44, 0x22, 0x00};
constexpr uint8_t kCpuCurrentCodes[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};
constexpr uint8_t kGfxCurrentCodes[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0};
constexpr uint8_t kCpuFrequencyCodes[] = {0x22, 0x44, 0x66, 0x88, 0x99, 0xBB};
constexpr uint8_t kGfxFrequencyCodes[] = {0x22, 0x33, 0x44, 0x55, 0x66, 0x77};

constexpr VrmCodeTable kCpuLoadLine = {{VRM_LOAD_LINE_CPU_A, VRM_LOAD_LINE_CPU_B}, 2, VRM_WHOLE, kLoadLineCodes, 8};
constexpr VrmCodeTable kGfxLoadLine = {{VRM_LOAD_LINE_GFX, 0}, 1, VRM_WHOLE, kLoadLineCodes, 8};
constexpr VrmCodeTable kCpuCurrent = {{VRM_CURRENT_CPU, 0}, 1, VRM_CURRENT_FIELD, kCpuCurrentCodes, 8};
constexpr VrmCodeTable kGfxCurrent = {{VRM_CURRENT_GFX, 0}, 1, VRM_CURRENT_FIELD, kGfxCurrentCodes, 5};
constexpr VrmCodeTable kCpuFrequency = {
    {VRM_FREQUENCY_CPU_A, VRM_FREQUENCY_CPU_B}, 2, VRM_WHOLE, kCpuFrequencyCodes, 6};
constexpr VrmCodeTable kGfxFrequency = {{VRM_FREQUENCY_GFX, 0}, 1, VRM_WHOLE, kGfxFrequencyCodes, 6};

// Power duty: registers 0x0F-0x12, one row per value.
constexpr VrmStep kDutySteps[] = {
    {VRM_DUTY_CPU, VRM_DUTY_KEEP},
    {VRM_DUTY_CPU + 1, VRM_DUTY_KEEP},
    {VRM_DUTY_CPU + 2, VRM_DUTY_KEEP},
    {VRM_DUTY_CPU + 3, VRM_DUTY_KEEP},
};
constexpr uint8_t kDutyRows[] = {
    0x44, 0x44, 0x44, 0x44,  // "K.Sense"
    0x44, 0x44, 0x44, 0x44,  // "Extreme"
};
constexpr VrmSequence kCpuDuty = {kDutySteps, 4, kDutyRows, 2, 0xFF};

// Phase control: mode bits, phase registers and the switching frequency,
// which the rows return to its default code.
constexpr VrmStep kCpuPhaseSteps[] = {
    {0x1D, 0xDF},
    {0x1E, 0xEF},
    {0x01, 0},
    {0x02, 0},
    {0x03, 0},
    {0x04, 0},
    {0x05, 0x8F},
    {0x06, 0},
    {VRM_FREQUENCY_CPU_A, 0},
    {VRM_FREQUENCY_CPU_B, 0},
};
constexpr uint8_t kCpuPhaseRows[] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x44, 0x44,  // "Standard"
    0x20, 0x10, 0x33, 0x33, 0x19, 0x00, 0x00, 0x00, 0x44, 0x44,  // "Extreme"
};
constexpr VrmStep kGfxPhaseSteps[] = {
    {0x39, 0xDF}, {0x3A, 0xEF}, {0x29, 0}, {0x05, 0xF8}, {0x2A, 0}, {VRM_FREQUENCY_GFX, 0},
};
constexpr uint8_t kGfxPhaseRows[] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x33,  // "Standard"
    0x00, 0x00, 0x00, 0x00, 0x00, 0x33,  // "Extreme"
};
// Phase value 3 is accepted and remembered without touching the regulator.
constexpr uint8_t kPhaseParked = 3;
constexpr VrmSequence kCpuPhase = {kCpuPhaseSteps, 10, kCpuPhaseRows, 2, kPhaseParked};
constexpr VrmSequence kGfxPhase = {kGfxPhaseSteps, 6, kGfxPhaseRows, 2, kPhaseParked};

// ---- option names ----
constexpr const char* kLoadLineNames[] = {"Level 1", "Level 2", "Level 3", "Level 4", "Level 5", "Level 6", "Level 7"};
constexpr const char* kCpuCurrentNames[] = {"100%", "110%", "120%", "130%", "140%", "150%", "160%", "170%"};
constexpr const char* kGfxCurrentNames[] = {"100%", "110%", "120%", "130%", "140%"};
constexpr const char* kDutyNames[] = {"K.Sense", "Extreme"};
constexpr const char* kCpuPhaseNames[] = {"Standard", "Extreme"};
constexpr const char* kGfxPhaseNames[] = {"Standard", "Extreme"};

constexpr ItemDesc Fixed(uint32_t id, const char* name) {
    return ItemDesc(id).Name(name).Value(30).Min(25).Step(5).Count(6);
}

}  // namespace

constexpr VrmRow kVrmRows[VRM_ITEM_COUNT] = {
    {ItemDesc(0x0E080020).Name("CPU Load-line Calibration").Count(7).Options(kLoadLineNames), 0x561, 1,
     VrmSeed::StoredMinusOne, false, VrmAccess::Code, &kCpuLoadLine, nullptr},
    {ItemDesc(0x0E080021).Name("CPU Current Capability").Count(8).Options(kCpuCurrentNames), 0x562, 1,
     VrmSeed::StoredMinusOne, false, VrmAccess::Code, &kCpuCurrent, nullptr},
    {ItemDesc(0x0E070022).Name("CPU VRM Switching Frequency").Step(1).Count(2), 0x564, 1, VrmSeed::Stored, false,
     VrmAccess::None, nullptr, nullptr},
    {Fixed(0x0E010025, "Fixed CPU VRM Switching Frequency"), 0x565, 2, VrmSeed::Stored, false, VrmAccess::Code,
     &kCpuFrequency, nullptr},
    {ItemDesc(0x0E080024).Name("CPU Power Duty Control").Count(2).Options(kDutyNames), 0x569, 1, VrmSeed::Stored, false,
     VrmAccess::Sequence, nullptr, &kCpuDuty},
    {ItemDesc(0x0E080026).Name("CPU Power Phase Control").Count(2).Options(kCpuPhaseNames), 0x56A, 1,
     VrmSeed::StoredMinusOne, false, VrmAccess::Sequence, nullptr, &kCpuPhase},
    {ItemDesc(0x0E08002A).Name("CPU Graphics Load-line Calibration").Count(7).Options(kLoadLineNames), 0x56E, 1,
     VrmSeed::StoredMinusOne, true, VrmAccess::Code, &kGfxLoadLine, nullptr},
    {ItemDesc(0x0E08002B).Name("CPU Graphics Current Capability").Count(5).Options(kGfxCurrentNames), 0x56F, 1,
     VrmSeed::StoredMinusOne, true, VrmAccess::Code, &kGfxCurrent, nullptr},
    {ItemDesc(0x0E070072).Name("CPU Graphics VRM Switching Frequency").Step(1).Count(2), 0x570, 1, VrmSeed::Stored,
     true, VrmAccess::None, nullptr, nullptr},
    {Fixed(0x0E010075, "Fixed CPU Graphics Switching Frequency"), 0x571, 2, VrmSeed::Stored, true, VrmAccess::Code,
     &kGfxFrequency, nullptr},
    {ItemDesc(0x0E080076).Name("CPU Graphics Power Phase Control").Count(2).Options(kGfxPhaseNames), 0x573, 1,
     VrmSeed::StoredMinusOne, true, VrmAccess::Sequence, nullptr, &kGfxPhase},
};

C_CONST_ITEM* VrmGroupHeader;
C_VRM_OPTION_ITEM* VrmCpuLoadLine;
C_VRM_OPTION_ITEM* VrmCpuCurrent;
C_VRM_OPTION_ITEM* VrmCpuSwitching;
C_VRM_FREQUENCY_ITEM* VrmCpuFixedFrequency;
C_VRM_OPTION_ITEM* VrmCpuDuty;
C_VRM_OPTION_ITEM* VrmCpuPhase;
C_VRM_OPTION_ITEM* VrmGfxLoadLine;
C_VRM_OPTION_ITEM* VrmGfxCurrent;
C_VRM_OPTION_ITEM* VrmGfxSwitching;
C_VRM_FREQUENCY_ITEM* VrmGfxFixedFrequency;
C_VRM_OPTION_ITEM* VrmGfxPhase;

#define VRM_ITEM(var, Class, row) PLUGIN_ITEM(var, Class, kVrmRows[row].desc, kVrmRows[row])

constexpr ItemStep kChainVrm[] = {
    PLUGIN_GROUP_HEADER(VrmGroupHeader, 0x0E, 3),
    VRM_ITEM(VrmCpuLoadLine, C_VRM_OPTION_ITEM, VRM_CPU_LOAD_LINE),
    VRM_ITEM(VrmCpuCurrent, C_VRM_OPTION_ITEM, VRM_CPU_CURRENT),
    VRM_ITEM(VrmCpuSwitching, C_VRM_OPTION_ITEM, VRM_CPU_SWITCHING),
    VRM_ITEM(VrmCpuFixedFrequency, C_VRM_FREQUENCY_ITEM, VRM_CPU_FIXED_FREQUENCY),
    VRM_ITEM(VrmCpuDuty, C_VRM_OPTION_ITEM, VRM_CPU_DUTY),
    VRM_ITEM(VrmCpuPhase, C_VRM_OPTION_ITEM, VRM_CPU_PHASE),
    VRM_ITEM(VrmGfxLoadLine, C_VRM_OPTION_ITEM, VRM_GFX_LOAD_LINE),
    VRM_ITEM(VrmGfxCurrent, C_VRM_OPTION_ITEM, VRM_GFX_CURRENT),
    VRM_ITEM(VrmGfxSwitching, C_VRM_OPTION_ITEM, VRM_GFX_SWITCHING),
    VRM_ITEM(VrmGfxFixedFrequency, C_VRM_FREQUENCY_ITEM, VRM_GFX_FIXED_FREQUENCY),
    VRM_ITEM(VrmGfxPhase, C_VRM_OPTION_ITEM, VRM_GFX_PHASE),
    PLUGIN_CHAIN_END,
};
