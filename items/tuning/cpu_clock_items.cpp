// Cache ratio, graphics ratio, AVX offset and base clock items.
#include "items/tuning/cpu_clock_items.h"

#include "items/tuning/core_ratio.h"
#include "items/tuning/tuning_support.h"
#include "platform/cpu.h"
#include "platform/hw.h"
#include "platform/oc_mailbox.h"
#include "platform/trace.h"
#include "plugin/variables.h"

C_OCMR_ITEM_BCLK* BclkFrequency;
GT_RATIO_ITEM* GraphicsRatio;
C_RING_RATIO_ITEM* CacheRatio;
C_AVX_OFFSET_ITEM* AvxOffset;

namespace {

// The number the arithmetic uses: Min without the host's scale code.
int32_t MinOf(const ITEM_INFO& info) { return ItemMinNumber(info.Min); }

uint64_t Msr(uint32_t index) {
    uint64_t v = 0;
    ReadMsr(index, &v);
    return v;
}

// A request that went through and that the processor completed.
bool Answered(uint32_t status, uint32_t completion) { return status == 0 && completion == 0; }

// An index the descriptor offers: 0 to Count - 1.
bool Offered(const ITEM_INFO& info, int32_t v) { return v >= 0 && v < info.Count; }

// The ratio of index v, in the unsigned arithmetic of the register byte.
uint32_t RatioOf(const ITEM_INFO& info, int32_t v) { return uint32_t(v) + uint32_t(MinOf(info)); }

// The graphics domain's V/F record; a failed request or a completion code is
// traced with error_trace.
bool ReadGraphicsVf(VfItem* vf, const char* error_trace) {
    *vf = VfItem{};
    vf->Domain = OC_DOMAIN_GRAPHICS;
    uint32_t completion = 0;
    uint32_t result = ReadVfItem(vf, &completion);
    if (Answered(result, completion)) return true;
    Trace(error_trace, completion);
    return false;
}

uint32_t ReadAvxWord(uint32_t* data, uint32_t* completion) {
    *data = 0;
    *completion = 0;
    return ReadOcMailbox(OC_MAILBOX_TYPE_MSR, OC_CMD_AVX_OFFSET, data, completion);
}

}  // namespace

// ---- C_RING_RATIO_ITEM -----------------------------------------------------

C_RING_RATIO_ITEM::C_RING_RATIO_ITEM(const ITEM_INFO& info) : C_ITEM(info) {
    Trace("C_RING_RATIO_ITEM::Constructor Start...\n");
    OcCapabilities caps = {};
    caps.Domain = OC_DOMAIN_RING;
    uint32_t completion = 0;
    ReadOcCapabilities(&caps, &completion);  // a failed read leaves the record zero
    if (!caps.RatioOverclockable) {
        this->info.Flags |= ITEM_FLAG_INTERNAL;
        return;
    }
    this->info.Min = 8;
    int32_t highest = FLEX_RATIO_OC_BINS(Msr(MSR_FLEX_RATIO)) == FLEX_RATIO_OC_BINS_UNLIMITED
                          ? caps.RatioLimit
                          : int32_t(RING_RATIO_LIMIT_MAX(Msr(MSR_RING_RATIO_LIMIT)));
    this->info.Count = highest - this->info.Min + 1;
    Trace("C_RING_RATIO_ITEM::Constructor End...\n");
}

void C_RING_RATIO_ITEM::GetItem(ITEM_STATUS* status) {
    // Not clamped: a highest ratio below Min reads negative.
    status->value = int32_t(RING_RATIO_LIMIT_MAX(Msr(MSR_RING_RATIO_LIMIT))) - MinOf(info);
    status->Status = ITEM_STATUS_OK;
}

void C_RING_RATIO_ITEM::SetItem(ITEM_STATUS* status) {
    // An index beyond the range would wrap into another ratio.
    if (!Offered(info, status->value)) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    uint8_t ratio = uint8_t(RatioOf(info, status->value));
    uint64_t limits = Msr(MSR_RING_RATIO_LIMIT);
    uint32_t low = (uint32_t(limits) & RING_RATIO_LIMIT_FIELDS_CLEAR) | RING_RATIO_LIMIT_FIELDS(ratio);
    WriteMsr(MSR_RING_RATIO_LIMIT, (limits & 0xFFFFFFFF00000000ull) | low);
    // The record goes back with only its ratio changed, so it must have been
    // read: a completion code leaves it unread, and it is not written.
    VfItem vf = {};
    vf.Domain = OC_DOMAIN_RING;
    uint32_t completion = 0;
    uint32_t result = ReadVfItem(&vf, &completion);
    if (!Answered(result, completion)) {
        Trace(
            "[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n",
            completion);
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    vf.VfSettings.MaxOcRatio = ratio;
    result = WriteVfItem(vf, &completion);
    if (!Answered(result, completion)) {
        Trace(
            "[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x \n",
            completion);
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    status->Status = ITEM_STATUS_OK;
}

// ---- GT_RATIO_ITEM ---------------------------------------------------------

GT_RATIO_ITEM::GT_RATIO_ITEM(const ITEM_INFO& info) : C_ITEM(info) {
    Trace("GT_RATIO_ITEM::Constructor Start...\n");
    if (!ProbeIgd()) {
        this->info.Flags |= ITEM_FLAG_INTERNAL;
        return;
    }
    uint8_t highest = 0;
    ReadPhysByte(GRAPHICS_RATIO_MAX, &highest);
    this->info.Value = int32_t(highest) - 1;
    this->info.Flags |= ITEM_FLAG_FIXED;
    Trace("GT_RATIO_ITEM::Constructor End...\n");
}

void GT_RATIO_ITEM::GetItem(ITEM_STATUS* status) {
    VfItem vf;
    if (!ReadGraphicsVf(&vf,
                        "[GT_RATIO_ITEM::GetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error "
                        "code:0x%x \n")) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    uint8_t ratio = vf.VfSettings.MaxOcRatio;
    if (ratio == 0) {
        // Without the window there is no ratio to report.
        uint32_t mapped = ReadPhysByte(GRAPHICS_RATIO_LIMIT, &ratio);
        if (mapped == 0 && ratio == GRAPHICS_RATIO_NO_LIMIT) mapped = ReadPhysByte(GRAPHICS_RATIO_MAX, &ratio);
        if (mapped != 0) {
            status->Status = ITEM_STATUS_FAILED;
            return;
        }
    }
    Trace("[GT_RATIO_ITEM::GetItem]pStatus->value = %d \n", uint32_t(ratio));
    status->value = int32_t(ratio) - MinOf(info);
    status->Status = ITEM_STATUS_OK;
}

void GT_RATIO_ITEM::SetItem(ITEM_STATUS* status) {
    if (!Offered(info, status->value)) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    int32_t ratio = int32_t(RatioOf(info, status->value));
    VfItem vf;
    if (!ReadGraphicsVf(&vf,
                        "[GT_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error "
                        "code:0x%x \n")) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    vf.VfSettings.MaxOcRatio = uint8_t(ratio);
    uint32_t completion = 0;
    uint32_t result = WriteVfItem(vf, &completion);
    if (!Answered(result, completion)) {
        Trace("[GT_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x \n",
              completion);
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    if (WritePhysByte(GRAPHICS_RATIO_LIMIT, uint8_t(ratio)) != 0) {
        // The limit byte is out of reach: nothing is stored for it either.
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    // The support object stores the ratio when the host asked for a store.
    status->operation |= ITEM_OP_APPLY;
    status->value = ratio;
    OcmrGraphicsRatio->SetItem(status);
    // A store the firmware did not take is a failure.
    const bool stored = status->Status != ITEM_STATUS_FAILED;
    status->value = ratio - MinOf(info);
    Trace("[GT_RATIO_ITEM::SetItem]pStatus->value = %X \n", uint32_t(status->value));
    status->Status = stored ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}

// ---- C_AVX_OFFSET_ITEM -----------------------------------------------------

C_AVX_OFFSET_ITEM::C_AVX_OFFSET_ITEM(const ITEM_INFO& info) : C_ITEM(info) {
    uint32_t data, completion;
    uint32_t result = ReadAvxWord(&data, &completion);
    if (Answered(result, completion)) this->info.Value = int32_t((data >> OC_AVX_OFFSET_SHIFT) & OC_AVX_OFFSET_MASK);
}

void C_AVX_OFFSET_ITEM::GetItem(ITEM_STATUS* status) {
    Trace("C_AVX_OFFSET_ITEM::GetItem\n");
    uint32_t data, completion;
    uint32_t result = ReadAvxWord(&data, &completion);
    if (Answered(result, completion)) status->value = int32_t((data >> OC_AVX_OFFSET_SHIFT) & OC_AVX_OFFSET_MASK);
    status->Status = ITEM_STATUS_OK;
}

void C_AVX_OFFSET_ITEM::SetItem(ITEM_STATUS* status) {
    Trace("C_AVX_OFFSET_ITEM::SetItem\n");
    // An offset the descriptor does not offer, or one wider than the 5-bit
    // field, which would reach the word's other bits.
    if (!Offered(info, status->value) || uint32_t(status->value) > OC_AVX_OFFSET_MASK) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    uint32_t data, completion;
    uint32_t result = ReadAvxWord(&data, &completion);
    if (Answered(result, completion)) {
        data = (data & ~OC_AVX_OFFSET_FIELD) | uint32_t(status->value) << OC_AVX_OFFSET_SHIFT;
        result = WriteOcMailbox(OC_MAILBOX_TYPE_MSR, OC_CMD_AVX_OFFSET, data, &completion);
    }
    // The word is written only after it was read; either request failing
    // leaves the offset as it was.
    status->Status = Answered(result, completion) ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}

// ---- C_OCMR_ITEM_BCLK ------------------------------------------------------

C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK(const ITEM_INFO& info)
    : C_NVRAM_ITEM(info, OCMR_SETTINGS_BINDING, 4, OCMR_BCLK_FREQUENCY) {
    Trace("C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK");
}

void C_OCMR_ITEM_BCLK::GetItem(ITEM_STATUS* status) { status->Status = ITEM_STATUS_OK; }

void C_OCMR_ITEM_BCLK::SetItem(ITEM_STATUS* status) { status->Status = ITEM_STATUS_OK; }
