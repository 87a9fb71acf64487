// Core select and core ratio items.
#include "items/tuning/core_ratio.h"

#include "items/tuning/vf_trace.h"
#include "platform/cpu.h"
#include "platform/hw.h"
#include "platform/oc_mailbox.h"
#include "platform/trace.h"

CORE_RATIO_STATE CoreRatioState;

C_CORE_SELECT_ITEM* PerfCoreSelect;
C_CORE_SELECT_ITEM* EffCoreSelect;
C_TURBO_RATIO_ITEM* DefaultPerfRatio;
C_TURBO_RATIO_ITEM* PerfCoreRatio;
C_TURBO_RATIO_ITEM* EffCoreRatio;

namespace {

// Everything that differs between the kinds of slot.
struct SlotAccess {
    C_NVRAM_ITEM** count;         // AP data: selectable cores
    C_CORE_SELECT_ITEM** select;  // the slot in use
    uint32_t limit_msr;           // ratio limits, byte k = slot k
    uint8_t* apply;               // staged for the processor
    uint8_t* store;               // staged for the next boot
    C_NVRAM_ITEM** stored_ratio;  // settings bytes, one per slot
    C_NVRAM_ITEM** mode;          // settings byte: ratio mode
    bool raises_max_oc_ratio;     // the core domain's MaxOcRatio follows
};

constexpr SlotAccess kSlotAccess[] = {
    // CoreKind::Performance
    {&ApPerfCoreCount, &PerfCoreSelect, MSR_TURBO_RATIO_LIMIT, CoreRatioState.PerfRatioApply,
     CoreRatioState.PerfRatioStore, OcmrPerfCoreRatio, &OcmrPerfRatioMode, true},
    // CoreKind::Efficient
    {&ApEffCoreCount, &EffCoreSelect, MSR_EFF_TURBO_RATIO_LIMIT, CoreRatioState.EffRatioApply,
     CoreRatioState.EffRatioStore, OcmrEffCoreRatio, &OcmrEffRatioMode, false},
    // CoreKind::PerformanceDefault: the performance slots, read from AP data
    {&ApPerfCoreCount, &PerfCoreSelect, MSR_TURBO_RATIO_LIMIT, CoreRatioState.PerfRatioApply,
     CoreRatioState.PerfRatioStore, OcmrPerfCoreRatio, &OcmrPerfRatioMode, false},
};

const SlotAccess& Access(CoreKind kind) { return kSlotAccess[uint32_t(kind)]; }

int32_t ReadObject(C_ITEM* object) {
    ITEM_STATUS local = {};
    object->GetItem(&local);
    return local.value;
}

uint64_t Msr(uint32_t index) {
    uint64_t v = 0;
    ReadMsr(index, &v);
    return v;
}

}  // namespace

// ---- C_CORE_SELECT_ITEM ----------------------------------------------------

C_CORE_SELECT_ITEM::C_CORE_SELECT_ITEM(const ITEM_INFO& info, CoreKind kind) : C_ITEM(info), SelectedCore(0) {
    // No more cores to select than there are ratio-limit slots, whatever the
    // AP data says.
    int32_t cores = ReadObject(*Access(kind).count);
    if (cores < 0) cores = 0;
    if (cores > TUNING_CORE_SLOTS) cores = TUNING_CORE_SLOTS;
    this->info.Count = cores;
    if (kind == CoreKind::Performance) CoreRatioState.PerfCoreCount = uint8_t(this->info.Count);
}

void C_CORE_SELECT_ITEM::GetItem(ITEM_STATUS* status) {
    status->value = SelectedCore;
    status->Status = ITEM_STATUS_OK;
}

void C_CORE_SELECT_ITEM::SetItem(ITEM_STATUS* status) {
    SelectedCore = uint8_t(status->value);
    status->Status = ITEM_STATUS_OK;
}

// ---- C_TURBO_RATIO_ITEM ----------------------------------------------------

C_TURBO_RATIO_ITEM::C_TURBO_RATIO_ITEM(const ITEM_INFO& info, CoreKind kind_)
    : C_ITEM(info), kind(kind_), SwPatchFlag(0) {
    if (kind == CoreKind::PerformanceDefault) return;
    uint64_t platform_info = Msr(MSR_PLATFORM_INFO);
    uint64_t flex = Msr(MSR_FLEX_RATIO);
    int32_t base = kind == CoreKind::Performance ? PLATFORM_INFO_MAX_NON_TURBO_RATIO(platform_info)
                                                 : ReadObject(ApEffCoreMinRatio);
    if (!(platform_info & PLATFORM_INFO_TURBO_LIMITS_SETTABLE)) {
        this->info.Flags |= ITEM_FLAG_FIXED;
        this->info.Min = base;
    } else if (Msr(MSR_MISC_ENABLE) & MISC_ENABLE_TURBO_DISABLED) {
        this->info.Min = base;
    } else {
        this->info.Min = FLEX_RATIO_RATIO(flex) ? FLEX_RATIO_RATIO(flex) : base;
    }
    uint32_t eax = 0;
    CpuId(CPUID_POWER_MANAGEMENT, &eax, nullptr, nullptr, nullptr);
    if (!(eax & CPUID_POWER_MANAGEMENT_TURBO)) this->info.Flags |= ITEM_FLAG_FIXED;

    OcCapabilities caps = {};
    caps.Domain = OC_DOMAIN_CORE;
    uint32_t completion = 0;
    if (ReadOcCapabilities(&caps, &completion) != 0 || completion != 0) return;
    if (!caps.RatioOverclockable) this->info.Flags |= ITEM_FLAG_FIXED;
    int32_t highest = FLEX_RATIO_OC_BINS(flex) == FLEX_RATIO_OC_BINS_UNLIMITED
                          ? caps.RatioLimit
                          : TURBO_RATIO_LIMIT_SLOT(Msr(Access(kind).limit_msr), 0);
    // A base ratio above the highest one (corrupt AP data) leaves no ratio
    // to offer rather than a negative Count.
    int32_t count = highest - this->info.Min + 1;
    this->info.Count = count < 0 ? 0 : count;
}

void C_TURBO_RATIO_ITEM::GetItem(ITEM_STATUS* status) {
    const SlotAccess& access = Access(kind);
    uint32_t slot = uint32_t(ReadObject(*access.select));
    Trace("C_TURBO_RATIO_ITEM::GetItem  = 0x%X, ItemStatus.value = 0x%X\n", info.Id, slot);
    if (slot < TUNING_CORE_SLOTS) {
        if (Msr(MSR_MISC_ENABLE) & MISC_ENABLE_TURBO_DISABLED) {
            status->value = 0;
        } else {
            int32_t ratio = kind == CoreKind::PerformanceDefault ? ReadObject(ApPerfCoreDefaultRatio[slot])
                                                                 : TURBO_RATIO_LIMIT_SLOT(Msr(access.limit_msr), slot);
            status->value = ratio > info.Min ? ratio - info.Min : 0;
        }
    }
    Trace("C_TURBO_RATIO_ITEM::GetItem  = 0x%X\n", uint32_t(status->value));
    status->Status = ITEM_STATUS_OK;
}

void C_TURBO_RATIO_ITEM::SetItem(ITEM_STATUS* status) {
    if (kind == CoreKind::PerformanceDefault) {
        status->Status = ITEM_STATUS_OK;
        return;
    }
    Trace("C_TURBO_RATIO_ITEM::SetItem 0x%X, pStatus->value = 0x%X, pStatus->operation = 0x%X\n", info.Id,
          uint32_t(status->value), status->operation);
    const SlotAccess& access = Access(kind);
    uint32_t slot = uint32_t(ReadObject(*access.select));
    Trace("C_TURBO_RATIO_ITEM::SetItem ItemStatus.value = 0x%X, SwPatchFlag = 0x%X\n", slot, uint32_t(SwPatchFlag));
    // A slot's ratio must be one the descriptor offers; the request for all
    // slots does not use the value.
    bool stages = slot < TUNING_CORE_SLOTS && (status->operation & (ITEM_OP_APPLY | ITEM_OP_STORE));
    if (stages && !(status->value >= 0 && status->value < info.Count)) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    status->Status = ITEM_STATUS_OK;
    uint8_t ratio = uint8_t(uint32_t(status->value) + uint32_t(info.Min));
    if (status->operation & ITEM_OP_APPLY) {
        if (slot == CORE_SELECT_ALL) {
            if (SwPatchFlag == 1) {
                // Ratios staged for the next boot are stored again; nothing
                // reaches the processor.
                StoreStaged(status, true);
            } else {
                uint64_t limits = Msr(access.limit_msr);
                for (int k = 0; k < TUNING_CORE_SLOTS; ++k) {
                    if (!access.apply[k]) continue;
                    limits = (limits & ~TURBO_RATIO_LIMIT_SLOT_MASK(k)) | uint64_t(access.apply[k]) << (8 * k);
                }
                WriteMsr(access.limit_msr, limits);
                if (access.raises_max_oc_ratio) {
                    uint8_t highest = 0;
                    // The AP data count may exceed the slots there are.
                    uint32_t cores = CoreRatioState.PerfCoreCount;
                    if (cores > TUNING_CORE_SLOTS) cores = TUNING_CORE_SLOTS;
                    for (uint32_t k = 0; k < cores; ++k)
                        if (access.apply[k] > highest) highest = access.apply[k];
                    if (!RaiseMaxOcRatio(highest)) {
                        status->Status = ITEM_STATUS_FAILED;
                        return;
                    }
                }
            }
        } else if (slot < TUNING_CORE_SLOTS) {
            access.apply[slot] = ratio;
        } else {
            status->Status = ITEM_STATUS_FAILED;
        }
        SwPatchFlag = 0;
    } else if (status->operation & ITEM_OP_STORE) {
        if (slot == CORE_SELECT_ALL) {
            StoreStaged(status, false);
            SetPerCoreMode();
        } else if (slot < TUNING_CORE_SLOTS) {
            access.store[slot] = ratio;
        } else {
            status->Status = ITEM_STATUS_FAILED;
        }
        SwPatchFlag = 1;
    }
}

// With unlimited overclocking bins, the core domain's highest overclocking
// ratio becomes the largest staged ratio. False after a mailbox failure.
bool C_TURBO_RATIO_ITEM::RaiseMaxOcRatio(uint8_t ratio) {
    if (FLEX_RATIO_OC_BINS(Msr(MSR_FLEX_RATIO)) != FLEX_RATIO_OC_BINS_UNLIMITED) return true;
    VfItem vf = {};
    vf.Domain = OC_DOMAIN_CORE;
    vf.SubIndex = 0;
    uint32_t completion = 0;
    if (ReadVfItem(&vf, &completion) != 0 || completion != 0) {
        Trace(
            "[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error "
            "code:0x%x \n",
            completion);
        return false;
    }
    vf.VfSettings.MaxOcRatio = ratio;
    vf.SubIndex = 0;
    TraceVfItem(vf, false);
    // A request that timed out is as failed as one with a completion code.
    uint32_t result = WriteVfItem(vf, &completion);
    if (result != 0 || completion != 0) {
        Trace(
            "[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error "
            "code:0x%x \n",
            completion);
        return false;
    }
    return true;
}

// Every slot staged for the next boot into its settings byte, through the
// host's record: with its own operation, or with ITEM_OP_STORE forced.
void C_TURBO_RATIO_ITEM::StoreStaged(ITEM_STATUS* status, bool force_store) {
    const SlotAccess& access = Access(kind);
    for (int k = 0; k < TUNING_CORE_SLOTS; ++k) {
        if (!access.store[k]) continue;
        status->value = access.store[k];
        if (force_store) status->operation = ITEM_OP_STORE;
        access.stored_ratio[k]->SetItem(status);
    }
}

// The ratio mode byte says "per-core ratios stored".
void C_TURBO_RATIO_ITEM::SetPerCoreMode() {
    C_NVRAM_ITEM* mode = *Access(kind).mode;
    ITEM_STATUS local = {};
    mode->GetItem(&local);
    local.value = OCMR_RATIO_MODE_PER_CORE;
    local.operation = ITEM_OP_STORE;
    mode->SetItem(&local);
}
