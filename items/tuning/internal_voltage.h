// CPU internal voltage items of group 0x03: the voltage offset, target and
// target mode of one voltage domain of the processor (cores, system agent,
// L2, cache), exchanged with the host as a table of three sub-items through
// the status record's buffer and read from and written to the domain's V/F
// record in the overclocking mailbox.
#pragma once

#include <stdint.h>

#include "plugin/init_chain.h"

// The sub-item records and the write list are host buffers (plugin/item_types.h).

// What differs between the four items.
struct InternalVoltageRow {
    ItemDesc desc;
    uint8_t domain;      // overclocking mailbox domain
    int32_t offset_min;  // offset sub-item Min word
    int32_t offset_count;
    int32_t offset_shift;  // offset index = millivolts + offset_shift
    int32_t target_value;
    int32_t target_min;  // also the target base in millivolts
    int32_t target_count;
    const char* list_trace;  // the trace of one write-list entry
    bool needs_efficient_cores;
};

constexpr int32_t INTERNAL_VOLTAGE_OFFSET_MIN = ItemMin(0, -999);

enum InternalVoltageRowIndex { ROW_CORE_VOLTAGE, ROW_SA_VOLTAGE, ROW_L2_VOLTAGE, ROW_CACHE_VOLTAGE };
constexpr InternalVoltageRow kInternalVoltageRows[] = {
    {ItemDesc(0x030D0012).Name("Global Core SVID Voltage").Flags(ITEM_FLAG_HARDWARE), 0, INTERNAL_VOLTAGE_OFFSET_MIN,
     1999, 999, 750, 250, 1671, "*ptr  : 0x%X, *(ptr + 1)  : 0x%X\n", false},
    {ItemDesc(0x030D0022).Name("CPU System Agent Voltage").Flags(ITEM_FLAG_HARDWARE), 4, 0, 1000, 0, 300, 700, 901,
     "*ptr  : 0x%X, *(ptr + 1) : 0x%X\n", false},
    {ItemDesc(0x030D0026).Name("CPU L2 Voltage").Flags(ITEM_FLAG_HARDWARE), 5, INTERNAL_VOLTAGE_OFFSET_MIN, 1999, 999,
     750, 700, 1101, "*ptr  : 0x%X, *(ptr + 1)  : 0x%X\n", true},
    {ItemDesc(0x030D0028).Name("Cache SVID Voltage").Flags(ITEM_FLAG_HARDWARE), 2, INTERNAL_VOLTAGE_OFFSET_MIN, 1999,
     999, 750, 250, 1671, "*ptr  : 0x%X, *(ptr + 1)  : 0x%X\n", false},
};

class C_GROUP3_CPU_INTERNAL_VOLTAGE : public C_ITEM {
public:
    explicit C_GROUP3_CPU_INTERNAL_VOLTAGE(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;

    void GetInternalVoltage(ITEM_STATUS* status, const InternalVoltageRow& row);
    void SetInternalVoltage(ITEM_STATUS* status, const InternalVoltageRow& row);

private:
    SUB_ITEM_INFO SubItems[INTERNAL_VOLTAGE_SUB_ITEMS];
    uint32_t EndKey;
};
static_assert(sizeof(SUB_ITEM_INFO) * INTERNAL_VOLTAGE_SUB_ITEMS + 4 == INTERNAL_VOLTAGE_TABLE_SIZE,
              "the table is 88 bytes");

extern C_GROUP3_CPU_INTERNAL_VOLTAGE* CoreSvidVoltage;     // 0x030D0012
extern C_GROUP3_CPU_INTERNAL_VOLTAGE* SystemAgentVoltage;  // 0x030D0022
extern C_GROUP3_CPU_INTERNAL_VOLTAGE* L2Voltage;           // 0x030D0026
extern C_GROUP3_CPU_INTERNAL_VOLTAGE* CacheSvidVoltage;    // 0x030D0028
