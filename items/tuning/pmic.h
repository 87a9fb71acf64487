// DDR5 module PMIC items (group 0x03): the output voltages, switching
// frequencies and current capability of the memory modules' power-management
// ICs, read and changed directly over the SMBus on one selected module or on
// every module present, and the two items that tell the host which modules
// answer and hold its choice.
//
// Nothing is cached: every read and write goes to the PMIC at once, whatever
// the operation bits say. A field index outside 0..Count-1 and a "pmic
// select" value other than 0-3 or 0xFF are refused (ITEM_STATUS_FAILED,
// nothing changed). A register transfer that fails, and a write that found
// no module, answer ITEM_STATUS_FAILED; a presence read that fails counts as
// an absent module.
#pragma once

#include <stdint.h>

#include "plugin/init_chain.h"
#include "plugin/item.h"

// ---- PMIC registers (modules 0-3 at SMBus 0x48-0x4B) ----
constexpr uint8_t PMIC_SMBUS_ADDRESS = 0x48;
constexpr uint8_t PMIC_MODULES = 4;
static_assert(PMIC_MODULES == PMIC_PRESENCE_BYTES, "a presence byte per module");
constexpr uint8_t PMIC_ALL_MODULES = 0xFF;  // "pmic select": every module present
constexpr uint8_t PMIC_CURRENT = 0x1C;      // also 0x1E, 0x1F; bits 7:2
constexpr uint8_t PMIC_VDD = 0x21;          // bits 7:1
constexpr uint8_t PMIC_VDDQ = 0x25;
constexpr uint8_t PMIC_VPP = 0x27;
constexpr uint8_t PMIC_FREQUENCY_VDD = 0x29;  // bits 5:4; non-zero when the PMIC is there
constexpr uint8_t PMIC_PRESENCE = 0x29;
constexpr uint8_t PMIC_FREQUENCY_VDDQ_VPP = 0x2A;  // VDDQ bits 5:4, VPP bits 1:0
constexpr uint8_t PMIC_SPD_HUB = 0x2B;             // VLDO bits 7:6, VDDIO bits 2:1

// The settings byte of support object 0x03FF0020 that selects 10 mV steps
// for VDD and VDDQ (5 mV otherwise).
constexpr int32_t PMIC_STEP_SELECT_10MV = 2;

// One field of a PMIC register, as an item exchanges it.
struct PmicRow {
    ItemDesc desc;
    uint8_t reg;
    uint8_t shift;
    uint8_t mask;   // of the field, after the shift
    uint8_t bias;   // value = field - bias (0 stays 0); a write stores value + bias
    bool mirrored;  // the write goes to reg, reg + 2 and reg + 3 in turn
    int32_t min;
    int32_t step;  // 0: 10 or 5 as the step selector says
    int32_t count;
};

class C_PMIC_SELECT_ITEM;

class C_PMIC_ITEM : public C_ITEM {
public:
    // step_selector: support object 0x03FF0020, read for the VDD and VDDQ
    // items only; may be null (5 mV steps).
    C_PMIC_ITEM(const ITEM_INFO& info, const PmicRow& row, C_ITEM* step_selector);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;

protected:
    const PmicRow* row;
    uint8_t PmicRegister;
};

class C_PMIC_SELECT_ITEM : public C_ITEM {
public:
    explicit C_PMIC_SELECT_ITEM(const ITEM_INFO& info);
    // "does pmic exist": the four presence bytes into the host's Buffer and
    // BufferSize 4 (ITEM_STATUS_BUFFER_TOO_SMALL and nothing written when it
    // cannot hold them), then the stored byte; "pmic select": the stored byte.
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;

protected:
    uint8_t SelectedPmic;
};

// The rows in chain order.
enum PmicItem : uint8_t {
    PMIC_SPD_HUB_VLDO,
    PMIC_SPD_HUB_VDDIO,
    PMIC_DRAM_VDD,
    PMIC_DRAM_VDDQ,
    PMIC_DRAM_VPP,
    PMIC_VDD_FREQUENCY,
    PMIC_VDDQ_FREQUENCY,
    PMIC_VPP_FREQUENCY,
    PMIC_CURRENT_CAPABILITY,
    PMIC_ITEM_COUNT,
};
// The rows, in chain order.
inline constexpr PmicRow kPmicRows[PMIC_ITEM_COUNT] = {
    {ItemDesc(0x030E0010).Name("SPD HUB VLDO (1.8V)").Flags(ITEM_FLAG_HARDWARE), PMIC_SPD_HUB, 6, 0x03, 0, false, 1700,
     100, 4},
    {ItemDesc(0x030E0014).Name("SPD HUB VDDIO (1.0V)").Flags(ITEM_FLAG_HARDWARE), PMIC_SPD_HUB, 1, 0x03, 0, false, 900,
     100, 4},
    {ItemDesc(0x030E0016).Name("DRAM VDD Voltage").Flags(ITEM_FLAG_HARDWARE), PMIC_VDD, 1, 0x7F, 0, false, 800, 0, 128},
    {ItemDesc(0x030E0017).Name("DRAM VDDQ Voltage").Flags(ITEM_FLAG_HARDWARE), PMIC_VDDQ, 1, 0x7F, 0, false, 800, 0,
     128},
    {ItemDesc(0x030E0018).Name("DRAM VPP Voltage").Flags(ITEM_FLAG_HARDWARE), PMIC_VPP, 1, 0x7F, 0, false, 1500, 5,
     128},
    {ItemDesc(0x030E0020).Name("DRAM VDD Switching Frequency").Flags(ITEM_FLAG_HARDWARE), PMIC_FREQUENCY_VDD, 4, 0x03,
     0, false, 750, 250, 4},
    {ItemDesc(0x030E0021).Name("DRAM VDDQ Switching Frequency").Flags(ITEM_FLAG_HARDWARE), PMIC_FREQUENCY_VDDQ_VPP, 4,
     0x03, 0, false, 750, 250, 4},
    {ItemDesc(0x030E0023).Name("DRAM VPP Switching Frequency").Flags(ITEM_FLAG_HARDWARE), PMIC_FREQUENCY_VDDQ_VPP, 0,
     0x03, 0, false, 750, 250, 4},
    {ItemDesc(0x030E0025).Name("DRAM Current Capability").Flags(ITEM_FLAG_HARDWARE), PMIC_CURRENT, 2, 0x3F, 1, true,
     125, 125, 63},
};
constexpr ItemDesc kPmicExistDesc = ItemDesc(0x030E0019).Name("does pmic exist").Flags(ITEM_FLAG_FIXED);
constexpr ItemDesc kPmicSelectDesc = ItemDesc(0x030E001A).Name("pmic select").Flags(ITEM_FLAG_FIXED);

// The items' variables. The PMIC items read "pmic select" through its
// variable at every operation (it is built after them).
extern C_PMIC_ITEM* PmicSpdHubVldo;         // 0x030E0010
extern C_PMIC_ITEM* PmicSpdHubVddio;        // 0x030E0014
extern C_PMIC_ITEM* PmicDramVdd;            // 0x030E0016
extern C_PMIC_ITEM* PmicDramVddq;           // 0x030E0017
extern C_PMIC_ITEM* PmicDramVpp;            // 0x030E0018
extern C_PMIC_ITEM* PmicVddFrequency;       // 0x030E0020
extern C_PMIC_ITEM* PmicVddqFrequency;      // 0x030E0021
extern C_PMIC_ITEM* PmicVppFrequency;       // 0x030E0023
extern C_PMIC_ITEM* PmicCurrentCapability;  // 0x030E0025
extern C_PMIC_SELECT_ITEM* PmicExist;       // 0x030E0019 "does pmic exist"
extern C_PMIC_SELECT_ITEM* PmicSelect;      // 0x030E001A "pmic select"
