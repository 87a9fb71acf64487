// CPU internal voltage items.
#include "items/tuning/internal_voltage.h"

#include "items/tuning/core_ratio.h"
#include "items/tuning/tuning_support.h"
#include "items/tuning/vf_trace.h"
#include "platform/cpu.h"
#include "platform/hw.h"
#include "platform/oc_mailbox.h"
#include "platform/trace.h"

C_GROUP3_CPU_INTERNAL_VOLTAGE* CoreSvidVoltage;
C_GROUP3_CPU_INTERNAL_VOLTAGE* SystemAgentVoltage;
C_GROUP3_CPU_INTERNAL_VOLTAGE* L2Voltage;
C_GROUP3_CPU_INTERNAL_VOLTAGE* CacheSvidVoltage;

namespace {

const InternalVoltageRow* FindRow(uint32_t id) {
    for (const InternalVoltageRow& row : kInternalVoltageRows)
        if (row.desc.info().Id == id) return &row;
    return nullptr;
}

// The domain's V/F record; false (traced) when the mailbox did not answer it.
bool ReadDomain(uint8_t domain, VfItem* vf) {
    *vf = VfItem{};
    vf->Domain = domain;
    vf->SubIndex = 0;
    uint32_t completion = 0;
    if (ReadVfItem(vf, &completion) == 0 && completion == 0) return true;
    Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n", completion);
    return false;
}

// A word of the host's list, byte by byte: the list may sit at any address.
uint32_t ListWord(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Whether the sub-item of key offers index value; keys the item does not
// have are ignored by the write and need no check.
bool Offered(const InternalVoltageRow& row, uint32_t key, uint32_t value) {
    switch (key) {
    case SUB_KEY_OFFSET: return value < uint32_t(row.offset_count);
    case SUB_KEY_TARGET: return value < uint32_t(row.target_count);
    case SUB_KEY_MODE: return value < 2;
    default: return true;
    }
}

// The host's write list ends with SUB_KEY_END inside its BufferSize bytes
// (the end record's value word need not be there), and every index it holds
// is one its sub-item offers.
bool ListAcceptable(const ITEM_STATUS* status, const InternalVoltageRow& row) {
    if (!status->Buffer) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(status->Buffer);
    const uint32_t size = status->BufferSize;
    for (uint32_t at = 0;; at += sizeof(SUB_ITEM_VALUE)) {
        if (size < sizeof(uint32_t) || at > size - sizeof(uint32_t)) return false;  // no room for a key
        uint32_t key = ListWord(bytes + at);
        if (key == SUB_KEY_END) return true;
        if (size < sizeof(SUB_ITEM_VALUE) || at > size - sizeof(SUB_ITEM_VALUE)) return false;  // nor its value
        if (!Offered(row, key, ListWord(bytes + at + sizeof(uint32_t)))) return false;
    }
}

}  // namespace

C_GROUP3_CPU_INTERNAL_VOLTAGE::C_GROUP3_CPU_INTERNAL_VOLTAGE(const ITEM_INFO& info) : C_ITEM(info) {
    const InternalVoltageRow* row = FindRow(info.Id);
    if (!row) row = &kInternalVoltageRows[ROW_CORE_VOLTAGE];
    if (row->needs_efficient_cores) {
        ITEM_STATUS local = {};
        ApEffCoreCount->GetItem(&local);
        if (local.value == 0) this->info.Flags |= ITEM_FLAG_INTERNAL;
    }
    SubItems[0] = {SUB_KEY_OFFSET, 0, ITEM_FLAG_HARDWARE, 0, row->offset_min, 1, row->offset_count};
    SubItems[1] = {SUB_KEY_TARGET, 0, ITEM_FLAG_HARDWARE, row->target_value, row->target_min, 1, row->target_count};
    SubItems[2] = {SUB_KEY_MODE, 0, ITEM_FLAG_HARDWARE, 0, 0, 1, 2};
    EndKey = SUB_KEY_END;
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem(ITEM_STATUS* status) {
    const InternalVoltageRow* row = FindRow(info.Id);
    if (!row) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    GetInternalVoltage(status, *row);
    Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x%08X\n", info.Id);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem(ITEM_STATUS* status) {
    const InternalVoltageRow* row = FindRow(info.Id);
    if (!row) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    SetInternalVoltage(status, *row);
    Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x%08X\n", info.Id);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage(ITEM_STATUS* status, const InternalVoltageRow& row) {
    Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage\n");
    VfItem vf;
    if (!ReadDomain(row.domain, &vf)) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    int32_t target = vf.VfSettings.VoltageTarget;
    SubItems[0].Current = uint32_t(vf.VfSettings.VoltageOffset + row.offset_shift);
    SubItems[1].Current = target > row.target_min ? uint32_t(target - row.target_min) : 0;
    SubItems[2].Current = vf.VfSettings.VoltageTargetMode;
    // A host without a buffer has no room either.
    if (!status->Buffer || status->BufferSize < INTERNAL_VOLTAGE_TABLE_SIZE) {
        status->Status = ITEM_STATUS_BUFFER_TOO_SMALL;
    } else {
        const uint8_t* from = reinterpret_cast<const uint8_t*>(SubItems);
        uint8_t* to = static_cast<uint8_t*>(status->Buffer);
        for (uint32_t i = 0; i < INTERNAL_VOLTAGE_TABLE_SIZE; ++i) to[i] = from[i];
        status->BufferSize = INTERNAL_VOLTAGE_TABLE_SIZE;
        status->Status = ITEM_STATUS_OK;
    }
    TraceVfItem(vf, true);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage(ITEM_STATUS* status, const InternalVoltageRow& row) {
    Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage\n");
    // The list is read only inside the host's buffer; one without its end
    // there, or with an index its sub-item does not offer, is refused before
    // anything reaches the processor.
    if (!ListAcceptable(status, row)) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    // Flag3 is cleared in the configuration as read; a configuration that
    // could not be read is not written back (a zeroed record would clear
    // Flag2 too). Either failure is only traced: the V/F write goes on.
    FivrConfig fivr = {};
    uint32_t completion = 0;
    uint32_t read = GetFivrConfig(&fivr, &completion);
    if (completion != 0) Trace("GetFivrConfig error!!! error code:0x%x \n", completion);
    if (read == 0 && completion == 0) {
        fivr.Flag3 = 0;
        SetFivrConfig(fivr, &completion);
        if (completion != 0) Trace("SetFivrConfig error!!! error code:0x%x \n", completion);
    }

    VfItem vf;
    if (!ReadDomain(row.domain, &vf)) {
        status->Status = ITEM_STATUS_FAILED;
        return;
    }
    const uint8_t* list = static_cast<const uint8_t*>(status->Buffer);
    for (uint32_t at = 0;; at += sizeof(SUB_ITEM_VALUE)) {
        uint32_t key = ListWord(list + at);
        if (key == SUB_KEY_END) break;
        uint32_t value = ListWord(list + at + sizeof(uint32_t));
        Trace(row.list_trace, key, value);
        switch (key) {
        case SUB_KEY_OFFSET: vf.VfSettings.VoltageOffset = int16_t(uint16_t(value - uint32_t(row.offset_shift))); break;
        case SUB_KEY_TARGET:
            vf.VfSettings.VoltageTarget = value ? uint16_t(value + uint32_t(row.target_min)) : 0;
            break;
        case SUB_KEY_MODE: vf.VfSettings.VoltageTargetMode = uint8_t(value); break;
        default: break;
        }
    }
    vf.SubIndex = 0;
    TraceVfItem(vf, false);
    // With limited overclocking bins a target needs the target mode.
    uint64_t flex = 0;
    ReadMsr(MSR_FLEX_RATIO, &flex);
    if (FLEX_RATIO_OC_BINS(flex) != FLEX_RATIO_OC_BINS_UNLIMITED && vf.VfSettings.VoltageTargetMode == 0)
        vf.VfSettings.VoltageTarget = 0;
    completion = 0;
    uint32_t result = WriteVfItem(vf, &completion);
    if (result != 0 || completion != 0) {
        Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x \n", completion);
        status->Status = ITEM_STATUS_FAILED;
    } else {
        status->Status = ITEM_STATUS_OK;
    }
}
