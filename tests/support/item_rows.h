// The item objects of a group's row table, by row: the globals the chains
// fill, in the order of the rows, for tests that walk a whole table.
#pragma once

#include "items/settings/vrm_items.h"
#include "items/tuning/pmic.h"

inline C_PMIC_ITEM* PmicItemOf(PmicItem row) {
    C_PMIC_ITEM* const items[PMIC_ITEM_COUNT] = {
        PmicSpdHubVldo,   PmicSpdHubVddio,   PmicDramVdd,      PmicDramVddq,          PmicDramVpp,
        PmicVddFrequency, PmicVddqFrequency, PmicVppFrequency, PmicCurrentCapability,
    };
    return items[row];
}

inline C_ITEM* VrmItemOf(VrmItem row) {
    C_ITEM* const items[VRM_ITEM_COUNT] = {
        VrmCpuLoadLine, VrmCpuCurrent, VrmCpuSwitching, VrmCpuFixedFrequency, VrmCpuDuty,  VrmCpuPhase,
        VrmGfxLoadLine, VrmGfxCurrent, VrmGfxSwitching, VrmGfxFixedFrequency, VrmGfxPhase,
    };
    return items[row];
}
