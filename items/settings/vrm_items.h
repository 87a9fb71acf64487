// CPU voltage regulator settings (group 0x0E): load-line calibration, current
// capability, switching frequency, power duty and phase control of the core
// and graphics rails, programmed at once over SMBus into the regulator
// controller under the ACPI global lock.
//
// A value without a setting is refused (ITEM_STATUS_FAILED, nothing
// programmed, nothing remembered), and so is a setting the regulator did not
// take or whose registers could not be read back. The load-line items take
// index 7 (a code without an option name), the phase items park 3.
//
// Each item is bound to one byte (two for the fixed frequencies) of the
// overclocking settings variable, which only seeds the index an item starts
// from; nothing here writes the variable. Items read the controller back
// where its registers say which setting is active.
#pragma once

#include <stdint.h>

#include "plugin/backing_store.h"
#include "plugin/init_chain.h"

// One code per index, held in every register listed. field: the bits the code
// occupies; 0xFF is the whole register (plain writes), anything else a
// read-modify-write that keeps the other bits.
struct VrmCodeTable {
    uint8_t regs[2];
    uint8_t reg_count;
    uint8_t field;
    const uint8_t* codes;
    uint8_t count;
};

// One register of a programming sequence: keep = the bits a read-modify-write
// keeps; 0 is a plain write without a read.
struct VrmStep {
    uint8_t reg;
    uint8_t keep;
};

// A fixed sequence of register writes with one row of bytes per value.
// parked: a value accepted without touching the regulator (0xFF: none).
struct VrmSequence {
    const VrmStep* steps;
    uint8_t step_count;
    const uint8_t* rows;  // row_count rows of step_count bytes
    uint8_t row_count;
    uint8_t parked;
};

enum class VrmAccess : uint8_t {
    None,      // no regulator registers: the index is only remembered
    Code,      // VrmCodeTable: programmed and read back
    Sequence,  // VrmSequence: programmed, not read back
};

// How the seed comes from the stored byte.
enum class VrmSeed : uint8_t {
    Stored,          // the byte as stored
    StoredMinusOne,  // one less, 0 staying 0
};

// Everything that differs between the group's items.
struct VrmRow {
    ItemDesc desc;
    uint32_t offset;  // in the overclocking settings variable
    uint8_t size;
    VrmSeed seed;
    bool graphics_rail;  // kept internal without integrated graphics
    VrmAccess access;
    const VrmCodeTable* codes;
    const VrmSequence* sequence;
};

class C_VRM_OPTION_ITEM : public C_NVRAM_ITEM {
public:
    C_VRM_OPTION_ITEM(const ITEM_INFO& info, const VrmRow& row);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;

protected:
    const VrmRow* row;
    uint32_t CurrentIndex;
};

class C_VRM_FREQUENCY_ITEM : public C_NVRAM_ITEM {
public:
    C_VRM_FREQUENCY_ITEM(const ITEM_INFO& info, const VrmRow& row);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;

protected:
    const VrmRow* row;
    uint32_t CurrentIndex;
};

// The rows in chain order and the items' variables.
enum VrmItem : uint8_t {
    VRM_CPU_LOAD_LINE,
    VRM_CPU_CURRENT,
    VRM_CPU_SWITCHING,
    VRM_CPU_FIXED_FREQUENCY,
    VRM_CPU_DUTY,
    VRM_CPU_PHASE,
    VRM_GFX_LOAD_LINE,
    VRM_GFX_CURRENT,
    VRM_GFX_SWITCHING,
    VRM_GFX_FIXED_FREQUENCY,
    VRM_GFX_PHASE,
    VRM_ITEM_COUNT,
};
extern const VrmRow kVrmRows[VRM_ITEM_COUNT];

extern C_CONST_ITEM* VrmGroupHeader;                // 0x0E0600A0
extern C_VRM_OPTION_ITEM* VrmCpuLoadLine;           // 0x0E080020
extern C_VRM_OPTION_ITEM* VrmCpuCurrent;            // 0x0E080021
extern C_VRM_OPTION_ITEM* VrmCpuSwitching;          // 0x0E070022
extern C_VRM_FREQUENCY_ITEM* VrmCpuFixedFrequency;  // 0x0E010025
extern C_VRM_OPTION_ITEM* VrmCpuDuty;               // 0x0E080024
extern C_VRM_OPTION_ITEM* VrmCpuPhase;              // 0x0E080026
extern C_VRM_OPTION_ITEM* VrmGfxLoadLine;           // 0x0E08002A
extern C_VRM_OPTION_ITEM* VrmGfxCurrent;            // 0x0E08002B
extern C_VRM_OPTION_ITEM* VrmGfxSwitching;          // 0x0E070072
extern C_VRM_FREQUENCY_ITEM* VrmGfxFixedFrequency;  // 0x0E010075
extern C_VRM_OPTION_ITEM* VrmGfxPhase;              // 0x0E080076
