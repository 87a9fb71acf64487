// The regulator setting items: seeds, read-back and programming.
#include "items/settings/vrm_items.h"

#include "platform/acpi.h"
#include "platform/hw.h"
#include "platform/vrm.h"
#include "platform/trace.h"
#include "plugin/variables.h"

namespace {

// The regulator's transfers as the items count them: true when completed.
bool WriteVrm(uint8_t reg, uint8_t value) { return VrmWrite(reg, value) == 0; }
bool UpdateVrm(uint8_t reg, uint8_t keep, uint8_t bits) { return VrmUpdate(reg, keep, bits) == 0; }

// The first index whose code every register of the table holds, or -1;
// false when a register could not be read.
bool ReadBack(const VrmCodeTable& t, int32_t* index) {
    uint8_t held[2] = {};
    for (uint8_t r = 0; r < t.reg_count; ++r) {
        if (VrmRead(t.regs[r], &held[r]) != 0) return false;
        held[r] &= t.field;
    }
    *index = -1;
    for (uint8_t i = 0; i < t.count; ++i) {
        bool all = true;
        for (uint8_t r = 0; r < t.reg_count; ++r) all = all && held[r] == t.codes[i];
        if (all) {
            *index = i;
            break;
        }
    }
    return true;
}

// Each register in turn; false at the first transfer that failed (the
// later registers untouched).
bool ProgramCode(const VrmCodeTable& t, uint8_t index) {
    for (uint8_t r = 0; r < t.reg_count; ++r) {
        bool done = t.field == 0xFF ? WriteVrm(t.regs[r], t.codes[index])
                                    : UpdateVrm(t.regs[r], uint8_t(~t.field), t.codes[index]);
        if (!done) return false;
    }
    return true;
}

bool ProgramSequence(const VrmSequence& s, uint8_t value) {
    const uint8_t* row = s.rows + value * s.step_count;
    for (uint8_t k = 0; k < s.step_count; ++k) {
        const VrmStep& step = s.steps[k];
        bool done = step.keep == 0 ? WriteVrm(step.reg, row[k]) : UpdateVrm(step.reg, step.keep, row[k]);
        if (!done) return false;
    }
    return true;
}

// What both classes report: the remembered index, replaced by the
// regulator's own setting where it can be read back; ITEM_STATUS_FAILED
// when the registers could not be read.
void ReportSetting(const VrmRow& row, uint32_t current, ITEM_STATUS* status) {
    status->value = int32_t(current);
    if (!AcquireGlobalLock(GLOBAL_LOCK_TRIES)) return;
    status->Status = ITEM_STATUS_OK;
    if (row.access == VrmAccess::Code) {
        int32_t index = -1;
        if (!ReadBack(*row.codes, &index))
            status->Status = ITEM_STATUS_FAILED;
        else if (index >= 0)
            status->value = index;
    }
    ReleaseGlobalLock();
}

// Whether value has a setting: the tables' rows, or the parked value;
// items without registers take the indices their descriptor offers.
bool InRange(const VrmRow& row, uint32_t value) {
    switch (row.access) {
    case VrmAccess::Code: return value < row.codes->count;
    case VrmAccess::Sequence: return value < row.sequence->row_count || value == row.sequence->parked;
    case VrmAccess::None: return value < uint32_t(row.desc.info().Count);
    }
    return false;
}

// What both classes do with a new index: check it, program the regulator
// under the lock (items without registers, and a parked value, skip both),
// remember it once the regulator took it.
void ApplySetting(const VrmRow& row, uint32_t* current, ITEM_STATUS* status) {
    uint32_t v = uint32_t(status->value);
    if (!InRange(row, v)) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    bool parked = row.access == VrmAccess::Sequence && v == row.sequence->parked;
    if (row.access != VrmAccess::None && !parked) {
        if (!AcquireGlobalLock(GLOBAL_LOCK_TRIES)) return;
        bool done = row.access == VrmAccess::Code ? ProgramCode(*row.codes, uint8_t(v))
                                                  : ProgramSequence(*row.sequence, uint8_t(v));
        ReleaseGlobalLock();
        if (!done) {
            status->Status = ITEM_STATUS_FAILED;
            return;
        }
    }
    *current = v;
    status->Status = ITEM_STATUS_OK;
}

bool GraphicsOff(const VrmRow& row) { return IGD_OR_OGD == 0 && row.graphics_rail; }

}  // namespace

// ---- C_VRM_OPTION_ITEM -----------------------------------------------------------

C_VRM_OPTION_ITEM::C_VRM_OPTION_ITEM(const ITEM_INFO& info_, const VrmRow& row_)
    : C_NVRAM_ITEM(info_, OCMR_SETTINGS_BINDING, row_.size, row_.offset), row(&row_), CurrentIndex(0) {
    ITEM_STATUS seed = {};
    C_CACHED_ITEM::GetItem(&seed);
    CurrentIndex = uint32_t(seed.value);
    if (row->seed == VrmSeed::StoredMinusOne && CurrentIndex != 0) --CurrentIndex;
    if (IGD_OR_OGD == 0) {
        Trace("IGD_OR_OGD = %d \n", uint32_t(IGD_OR_OGD));
        if (GraphicsOff(*row)) info.Flags |= ITEM_FLAG_INTERNAL;
    }
}

void C_VRM_OPTION_ITEM::GetItem(ITEM_STATUS* status) { ReportSetting(*row, CurrentIndex, status); }

void C_VRM_OPTION_ITEM::SetItem(ITEM_STATUS* status) { ApplySetting(*row, &CurrentIndex, status); }

// ---- C_VRM_FREQUENCY_ITEM --------------------------------------------------------

C_VRM_FREQUENCY_ITEM::C_VRM_FREQUENCY_ITEM(const ITEM_INFO& info_, const VrmRow& row_)
    : C_NVRAM_ITEM(info_, OCMR_SETTINGS_BINDING, row_.size, row_.offset),
      row(&row_),
      CurrentIndex((uint32_t(info_.Value) * 10 - uint32_t(info_.Min) * 10) / (uint32_t(info_.Step) * 10)) {
    if (GraphicsOff(*row)) info.Flags |= ITEM_FLAG_INTERNAL;
}

void C_VRM_FREQUENCY_ITEM::GetItem(ITEM_STATUS* status) { ReportSetting(*row, CurrentIndex, status); }

void C_VRM_FREQUENCY_ITEM::SetItem(ITEM_STATUS* status) { ApplySetting(*row, &CurrentIndex, status); }
