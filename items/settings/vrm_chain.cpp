// CPU voltage regulator settings: the regulator controller's register tables,
// the group's rows and the init chain of group 0x0E, in registration order.
#include <stddef.h>

#include "items/settings/vrm_items.h"
#include "platform/vrm.h"
#include "plugin/chains.h"
#include "plugin/variables.h"

namespace {

// The regulator controller's registers are in platform/vrm.h.
constexpr uint8_t VRM_WHOLE = 0xFF;  // a code that fills its register

// Table lengths, taken from the tables.
template <typename T, size_t N>
constexpr uint8_t LengthOf(const T (&)[N]) {
    // Lengths are kept in one byte; a table of 256 entries would wrap to 0, so it is rejected when
    // compiling.
    static_assert(N <= 0xFF, "a regulator table fits a byte count");
    return uint8_t(N);
}
// Describes a code that lives in a single register. The codes are referred to, not copied, so they
// must outlive the table, as the namespace-scope arrays below do.
template <size_t N>
constexpr VrmCodeTable OneRegister(uint8_t reg, uint8_t field, const uint8_t (&codes)[N]) {
    // The second register slot is just filler; the count of 1 marks it as unused.
    return {{reg, 0}, 1, field, codes, LengthOf(codes)};
}
// Describes a setting that spans two registers with one shared code list, so there is no way to
// give the two registers different codes here.
template <size_t N>
constexpr VrmCodeTable TwoRegisters(uint8_t a, uint8_t b, uint8_t field, const uint8_t (&codes)[N]) {
    return {{a, b}, 2, field, codes, LengthOf(codes)};
}
// rows: one row of bytes per value, a byte per step.
template <size_t S, size_t B>
constexpr VrmSequence Sequence(const VrmStep (&steps)[S], const uint8_t (&rows)[B], uint8_t parked) {
    // The row count comes from a division: 20 bytes over 10 steps make 2 rows. A missing or extra
    // byte would shift the columns of the rows after it, so an uneven total does not compile.
    static_assert(B % S == 0, "every row has a byte per step");
    return {steps, LengthOf(steps), rows, uint8_t(B / S), parked};
}
// A sequence without a parked value.
constexpr uint8_t kNothingParked = 0xFF;

// Load-line codes: index 7 has no option name but a code.
constexpr uint8_t kLoadLineCodes[] = {0xEE, 0xCC, 0x99, 0x88, 0x66, 0x44, 0x22, 0x00};
// Runs parallel to kCpuCurrentNames: entry 3 is 0xB0 here and "130%" there. Change both lists
// together.
constexpr uint8_t kCpuCurrentCodes[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};
// Five codes for the five names of kGfxCurrentNames; the graphics list stops at "140%".
constexpr uint8_t kGfxCurrentCodes[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0};
// Six codes, matching the Count(6) of Fixed. Entry 1, 0x44, is also the default code that
// kCpuPhaseRows writes back.
constexpr uint8_t kCpuFrequencyCodes[] = {0x22, 0x44, 0x66, 0x88, 0x99, 0xBB};
// Entry 1, 0x33, is the code that kGfxPhaseRows writes back to the graphics frequency register.
constexpr uint8_t kGfxFrequencyCodes[] = {0x22, 0x33, 0x44, 0x55, 0x66, 0x77};

// Shares kLoadLineCodes with the graphics table below, so editing a code changes both settings.
constexpr VrmCodeTable kCpuLoadLine =
    TwoRegisters(VRM_REG_CPU_LOAD_LINE_A, VRM_REG_CPU_LOAD_LINE_B, VRM_WHOLE, kLoadLineCodes);
constexpr VrmCodeTable kGfxLoadLine = OneRegister(VRM_REG_GFX_LOAD_LINE, VRM_WHOLE, kLoadLineCodes);
// The field is narrower in purpose than VRM_WHOLE: the code owns just the bits of
// VRM_CURRENT_FIELD, and the same holds for the graphics table.
constexpr VrmCodeTable kCpuCurrent = OneRegister(VRM_REG_CPU_CURRENT, VRM_CURRENT_FIELD, kCpuCurrentCodes);
constexpr VrmCodeTable kGfxCurrent = OneRegister(VRM_REG_GFX_CURRENT, VRM_CURRENT_FIELD, kGfxCurrentCodes);
// The CPU phase sequence lists these two registers as well, so applying a phase row replaces a
// frequency code set through this table.
constexpr VrmCodeTable kCpuFrequency =
    TwoRegisters(VRM_REG_CPU_FREQUENCY_A, VRM_REG_CPU_FREQUENCY_B, VRM_WHOLE, kCpuFrequencyCodes);
// This register is also the last step of kGfxPhaseSteps, with the same effect as on the CPU side.
constexpr VrmCodeTable kGfxFrequency = OneRegister(VRM_REG_GFX_FREQUENCY, VRM_WHOLE, kGfxFrequencyCodes);

// Power duty: the four duty registers, one row per value.
constexpr VrmStep kDutySteps[] = {
    {VRM_REG_CPU_DUTY, VRM_DUTY_KEEP},
    {VRM_REG_CPU_DUTY + 1, VRM_DUTY_KEEP},
    {VRM_REG_CPU_DUTY + 2, VRM_DUTY_KEEP},
    {VRM_REG_CPU_DUTY + 3, VRM_DUTY_KEEP},
};
// Four bytes to a row, in the order of kDutySteps, so the row for value 1 starts at byte 4. The
// two rows are equal: both options write the same codes.
constexpr uint8_t kDutyRows[] = {
    0x44, 0x44, 0x44, 0x44,  // "K.Sense"
    0x44, 0x44, 0x44, 0x44,  // "Extreme"
};
// The parked value 0xFF lies outside the values 0 and 1 that have rows, so it matches neither
// option.
constexpr VrmSequence kCpuDuty = Sequence(kDutySteps, kDutyRows, kNothingParked);

// Phase control: mode bits, phase registers and the switching frequency,
// which the rows return to its default code.
constexpr VrmStep kCpuPhaseSteps[] = {
    {VRM_REG_CPU_MODE1, uint8_t(~VRM_MODE1_PHASE)},
    {VRM_REG_CPU_MODE2, uint8_t(~VRM_MODE2_PHASE)},
    {VRM_REG_PHASE_CPU_1, 0},
    {VRM_REG_PHASE_CPU_1 + 1, 0},
    {VRM_REG_PHASE_CPU_1 + 2, 0},
    {VRM_REG_PHASE_CPU_1 + 3, 0},
    {VRM_REG_PHASE_SHARED, uint8_t(~VRM_PHASE_SHARED_CPU)},
    {VRM_REG_PHASE_CPU_6, 0},
    {VRM_REG_CPU_FREQUENCY_A, 0},
    {VRM_REG_CPU_FREQUENCY_B, 0},
};
// clang-format off
constexpr uint8_t kCpuPhaseRows[] = {
    0x00,            0x00,            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x44, 0x44,  // "Standard"
    VRM_MODE1_PHASE, VRM_MODE2_PHASE, 0x33, 0x33, 0x19, 0x00, 0x00, 0x00, 0x44, 0x44,  // "Extreme"
};
// clang-format on
constexpr VrmStep kGfxPhaseSteps[] = {
    {VRM_REG_GFX_MODE1, uint8_t(~VRM_MODE1_PHASE)},
    {VRM_REG_GFX_MODE2, uint8_t(~VRM_MODE2_PHASE)},
    {VRM_REG_PHASE_GFX_1, 0},
    {VRM_REG_PHASE_SHARED, uint8_t(~VRM_PHASE_SHARED_GFX)},
    {VRM_REG_PHASE_GFX_2, 0},
    {VRM_REG_GFX_FREQUENCY, 0},
};
// Six bytes to a row, one per entry of kGfxPhaseSteps; reordering the steps means reordering the
// columns too. Both rows hold the same bytes, ending in the default frequency code.
constexpr uint8_t kGfxPhaseRows[] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x33,  // "Standard"
    0x00, 0x00, 0x00, 0x00, 0x00, 0x33,  // "Extreme"
};
// Phase value 3 is accepted and remembered without touching the regulator.
constexpr uint8_t kPhaseParked = 3;
// 20 bytes over 10 steps give rows for values 0 and 1. The parked value 3 has no row, so it must
// be caught before a row is looked up.
constexpr VrmSequence kCpuPhase = Sequence(kCpuPhaseSteps, kCpuPhaseRows, kPhaseParked);
// This sequence and the CPU one both write VRM_REG_PHASE_SHARED. Each masks out its own bits
// there, so that one side's change leaves the other's bits alone.
constexpr VrmSequence kGfxPhase = Sequence(kGfxPhaseSteps, kGfxPhaseRows, kPhaseParked);

// ---- option names ----
constexpr const char* kLoadLineNames[] = {"Level 1", "Level 2", "Level 3", "Level 4", "Level 5", "Level 6", "Level 7"};
constexpr const char* kCpuCurrentNames[] = {"100%", "110%", "120%", "130%", "140%", "150%", "160%", "170%"};
constexpr const char* kGfxCurrentNames[] = {"100%", "110%", "120%", "130%", "140%"};
// Same order as the rows of kDutyRows.
constexpr const char* kDutyNames[] = {"K.Sense", "Extreme"};
// Same order as the rows of kCpuPhaseRows; a third name would need a third row.
constexpr const char* kCpuPhaseNames[] = {"Standard", "Extreme"};
constexpr const char* kGfxPhaseNames[] = {"Standard", "Extreme"};

// A list item: one index per option name.
template <size_t N>
constexpr ItemDesc Listed(uint32_t id, const char* name, const char* const (&names)[N]) {
    // The count is taken from the array, so it cannot disagree with the names. kLoadLineNames
    // gives 7, although the code table has 8 entries.
    return ItemDesc(id).Name(name).Count(int32_t(N)).Options(names);
}
// Describes a frequency as a number, not a list of names. The default 30 lies (30 - 25) / 5 = 1
// step above the minimum, in line with entry 1 of the frequency code tables being the default
// code.
constexpr ItemDesc Fixed(uint32_t id, const char* name) {
    return ItemDesc(id).Name(name).Value(30).Min(25).Step(5).Count(6);
}

}  // namespace

// Row order must match the VRM_ indices that the chain below uses. The access kind decides which
// pointer is filled in: Code rows have a code table, Sequence rows a sequence, and None rows
// neither. The flag before the access kind is false in the CPU rows and true in the graphics rows.
constexpr VrmRow kVrmRows[VRM_ITEM_COUNT] = {
    {Listed(0x0E080020, "CPU Load-line Calibration", kLoadLineNames), OCMR_VRM_CPU_LOAD_LINE, 1,
     VrmSeed::StoredMinusOne, false, VrmAccess::Code, &kCpuLoadLine, nullptr},
    {Listed(0x0E080021, "CPU Current Capability", kCpuCurrentNames), OCMR_VRM_CPU_CURRENT, 1, VrmSeed::StoredMinusOne,
     false, VrmAccess::Code, &kCpuCurrent, nullptr},
    {ItemDesc(0x0E070022).Name("CPU VRM Switching Frequency").Step(1).Count(2), OCMR_VRM_CPU_SWITCHING, 1,
     VrmSeed::Stored, false, VrmAccess::None, nullptr, nullptr},
    {Fixed(0x0E010025, "Fixed CPU VRM Switching Frequency"), OCMR_VRM_CPU_FIXED_FREQUENCY, 2, VrmSeed::Stored, false,
     VrmAccess::Code, &kCpuFrequency, nullptr},
    {Listed(0x0E080024, "CPU Power Duty Control", kDutyNames), OCMR_VRM_CPU_DUTY, 1, VrmSeed::Stored, false,
     VrmAccess::Sequence, nullptr, &kCpuDuty},
    {Listed(0x0E080026, "CPU Power Phase Control", kCpuPhaseNames), OCMR_VRM_CPU_PHASE, 1, VrmSeed::StoredMinusOne,
     false, VrmAccess::Sequence, nullptr, &kCpuPhase},
    {Listed(0x0E08002A, "CPU Graphics Load-line Calibration", kLoadLineNames), OCMR_VRM_GFX_LOAD_LINE, 1,
     VrmSeed::StoredMinusOne, true, VrmAccess::Code, &kGfxLoadLine, nullptr},
    {Listed(0x0E08002B, "CPU Graphics Current Capability", kGfxCurrentNames), OCMR_VRM_GFX_CURRENT, 1,
     VrmSeed::StoredMinusOne, true, VrmAccess::Code, &kGfxCurrent, nullptr},
    {ItemDesc(0x0E070072).Name("CPU Graphics VRM Switching Frequency").Step(1).Count(2), OCMR_VRM_GFX_SWITCHING, 1,
     VrmSeed::Stored, true, VrmAccess::None, nullptr, nullptr},
    {Fixed(0x0E010075, "Fixed CPU Graphics Switching Frequency"), OCMR_VRM_GFX_FIXED_FREQUENCY, 2, VrmSeed::Stored,
     true, VrmAccess::Code, &kGfxFrequency, nullptr},
    {Listed(0x0E080076, "CPU Graphics Power Phase Control", kGfxPhaseNames), OCMR_VRM_GFX_PHASE, 1,
     VrmSeed::StoredMinusOne, true, VrmAccess::Sequence, nullptr, &kGfxPhase},
};

// Null until the chain has built the objects.
C_CONST_ITEM* VrmGroupHeader;
C_VRM_OPTION_ITEM* VrmCpuLoadLine;
C_VRM_OPTION_ITEM* VrmCpuCurrent;
C_VRM_OPTION_ITEM* VrmCpuSwitching;
// The two fixed frequencies have a class of their own; their rows describe a numeric range where
// the option items have a list or a two-value switch.
C_VRM_FREQUENCY_ITEM* VrmCpuFixedFrequency;
C_VRM_OPTION_ITEM* VrmCpuDuty;
C_VRM_OPTION_ITEM* VrmCpuPhase;
C_VRM_OPTION_ITEM* VrmGfxLoadLine;
C_VRM_OPTION_ITEM* VrmGfxCurrent;
C_VRM_OPTION_ITEM* VrmGfxSwitching;
C_VRM_FREQUENCY_ITEM* VrmGfxFixedFrequency;
C_VRM_OPTION_ITEM* VrmGfxPhase;

// One index selects both the descriptor and the row handed to the constructor, so the two cannot
// come from different settings.
#define VRM_ITEM(var, Class, row) PLUGIN_ITEM(var, Class, kVrmRows[row].desc, kVrmRows[row])

// The class named in a step must fit both the pointer's type and the row: the two rows made with
// Fixed go to C_VRM_FREQUENCY_ITEM, the other nine to C_VRM_OPTION_ITEM.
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
