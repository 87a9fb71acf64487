// Core ratio items of group 0x03: the two core select items that hold the
// ratio-limit slot the host works on, and the performance-core, efficient-core
// and default performance-core ratio items. A ratio write with ITEM_OP_APPLY
// stages the slot's ratio; selecting slot CORE_SELECT_ALL and writing once
// more programs every staged slot into the turbo ratio limit MSR (and, for
// performance cores with unlimited overclocking bins, the core domain's
// highest overclocking ratio). ITEM_OP_STORE does the same into the
// overclocking settings variable for the next boot.
#pragma once

#include <stdint.h>

#include "items/tuning/tuning_support.h"
#include "plugin/init_chain.h"

// The slot value that means "every slot".
constexpr uint8_t CORE_SELECT_ALL = 0xFF;

// The kinds of ratio-limit slot, and the default ratios of the firmware.
enum class CoreKind : uint8_t { Performance, Efficient, PerformanceDefault };

class C_CORE_SELECT_ITEM : public C_ITEM {
public:
    C_CORE_SELECT_ITEM(const ITEM_INFO& info, CoreKind kind);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;

private:
    uint8_t SelectedCore;
};

class C_TURBO_RATIO_ITEM : public C_ITEM {
public:
    C_TURBO_RATIO_ITEM(const ITEM_INFO& info, CoreKind kind);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;

private:
    bool RaiseMaxOcRatio(uint8_t ratio);
    void StoreStaged(ITEM_STATUS* status, bool force_store);
    void SetPerCoreMode();

    CoreKind kind;
    uint8_t SwPatchFlag;
};

// Staged ratios and the performance-core count: plain shared state, zero at
// load, never cleared.
struct CORE_RATIO_STATE {
    uint8_t PerfCoreCount;
    uint8_t PerfRatioApply[TUNING_CORE_SLOTS];
    uint8_t EffRatioApply[TUNING_CORE_SLOTS];
    uint8_t PerfRatioStore[TUNING_CORE_SLOTS];
    uint8_t EffRatioStore[TUNING_CORE_SLOTS];
};
extern CORE_RATIO_STATE CoreRatioState;

extern C_CORE_SELECT_ITEM* PerfCoreSelect;    // 0x030600F0
extern C_CORE_SELECT_ITEM* EffCoreSelect;     // 0x030600F5
extern C_TURBO_RATIO_ITEM* DefaultPerfRatio;  // 0x030600F9
extern C_TURBO_RATIO_ITEM* PerfCoreRatio;     // 0x03060013
extern C_TURBO_RATIO_ITEM* EffCoreRatio;      // 0x03060015

// ---- the items ----
struct CoreRatioRow {
    ItemDesc desc;
    CoreKind kind;
};
enum CoreRatioRowIndex { ROW_PERF_SELECT, ROW_EFF_SELECT, ROW_DEFAULT_PERF_RATIO, ROW_PERF_RATIO, ROW_EFF_RATIO };
constexpr CoreRatioRow kCoreRatioRows[] = {
    {ItemDesc(0x030600F0).Name("Physical performance core select").Flags(ITEM_FLAG_FIXED), CoreKind::Performance},
    {ItemDesc(0x030600F5).Name("Physical efficient core select").Flags(ITEM_FLAG_FIXED), CoreKind::Efficient},
    {ItemDesc(0x030600F9).Name("Default Performance Core Ratio").Flags(ITEM_FLAG_READING).Min(8).Step(1).Count(76),
     CoreKind::PerformanceDefault},
    {ItemDesc(0x03060013).Name("Performance Core Ratio").Flags(ITEM_FLAG_FIXED).Step(1).Count(84),
     CoreKind::Performance},
    {ItemDesc(0x03060015).Name("Efficient Core Ratio").Flags(ITEM_FLAG_FIXED).Step(1).Count(84), CoreKind::Efficient},
};
