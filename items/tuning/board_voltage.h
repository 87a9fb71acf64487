// Board voltage items (group 0x03): the processor core and graphics voltages
// of the regulator controller, three processor rails of the board voltage
// controller, and four fixed rails that a chipset GPIO pad raises by one step.
// Each is also a field of the overclocking settings variable; the rail items
// store the host's choice there (index + 1) for the next boot.
//
// An index outside 0..Count-1 is refused with ITEM_STATUS_FAILED before
// anything is stored or programmed. A read or write the SMBus controller or
// the pad window did not complete answers ITEM_STATUS_FAILED, and a
// programming sequence stops at it. Only the regulator items' mode registers,
// read once at load, count a failed read as 0.
#pragma once

#include <stdint.h>

#include "plugin/backing_store.h"
#include "platform/vrm.h"
#include "plugin/init_chain.h"
#include "plugin/variables.h"

// ---- regulator rails (platform/vrm.h) ----
constexpr int32_t VRM_OFFSET_ZERO_INDEX = 127;  // offset mode: index of 0 mV

// ---- board voltage controller (SMBus 0x10) ----
constexpr uint8_t MISC_VOLTAGE_SMBUS_ADDRESS = 0x10;
constexpr uint8_t MISC_VOLTAGE_NEGATIVE = 0x80;  // sign of a sign-and-magnitude count
constexpr uint8_t MISC_VOLTAGE_MAGNITUDE = 0x7F;

// The registers of one regulator rail and the trace lines that name it.
struct VrmRailRegs {
    uint8_t mode1, mode2, vid;
    uint8_t offsets[VRM_CPU_OFFSET_COUNT];  // written in this order; the first is the one read
    uint8_t offset_count;
    const char* out_trace;     // "trakD1+ ..." / "trakD2+ ..."
    const char* vid_trace;     // "trakC1+ ..." / "trakC3+ ..."
    const char* offset_trace;  // "trakC2+ ..." / "trakC4+ ..."
};

// Everything that differs between the board voltage items.
struct BoardVoltageRow {
    ItemDesc desc;
    uint32_t offset;  // in the overclocking settings variable
    uint8_t size;
    const VrmRailRegs* rail;  // C_VRM_VOLTAGE_ITEM
    uint8_t reg;              // C_MISC_VOLTAGE: the controller's register
    uint32_t pad;             // C_GPIO_VOLTAGE_ITEM: the chipset pad that raises the rail
};

class C_VRM_VOLTAGE_ITEM : public C_NVRAM_ITEM {
public:
    // Reads the rail's mode registers once; the mode chooses the descriptor
    // and stays fixed for the life of the process.
    C_VRM_VOLTAGE_ITEM(const ITEM_INFO& info, const BoardVoltageRow& row);
    void GetItem(ITEM_STATUS* status) override;
    // ITEM_OP_APPLY programs the rail; ITEM_OP_STORE is ignored.
    void SetItem(ITEM_STATUS* status) override;

protected:
    const VrmRailRegs* rail;
    uint8_t read_reg;
    int32_t default_index;
    uint32_t id;
    uint8_t ModeValue1;
    uint8_t ModeValue2;
};

class C_MISC_VOLTAGE : public C_NVRAM_ITEM {
public:
    C_MISC_VOLTAGE(const ITEM_INFO& info, const BoardVoltageRow& row);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;

protected:
    uint8_t reg;
    int32_t default_index;
};

class C_GPIO_VOLTAGE_ITEM : public C_NVRAM_ITEM {
public:
    C_GPIO_VOLTAGE_ITEM(const ITEM_INFO& info, const BoardVoltageRow& row);
    // 1 while the rail's pad is an output driven high.
    void GetItem(ITEM_STATUS* status) override;
    // Odd index: pad driven high; even: pad released as an input.
    void SetItem(ITEM_STATUS* status) override;
};

// The chipset pad that raises a GPIO rail (its row's pad), by item Id; 0 for
// another Id.
uint32_t GpioVoltagePad(uint32_t id);

// ---- rows, in chain order ----
enum BoardVoltageItem : uint8_t {
    BV_CORE_VRM,
    BV_MEMORY_CONTROLLER,
    BV_CPU_INPUT,
    BV_CPU_18_SMALL,
    BV_PLL_TERMINATION,
    BV_PCH_CORE,
    BV_PCH_105_PRIMARY,
    BV_PCH_18_PRIMARY,
    BV_GRAPHICS_VRM,
    BV_ITEM_COUNT,
};

inline constexpr VrmRailRegs kVrmCoreRail = {
    VRM_REG_CPU_MODE1,
    VRM_REG_CPU_MODE2,
    VRM_REG_CPU_VID,
    {VRM_REG_CPU_OFFSET, VRM_REG_CPU_OFFSET + 1, VRM_REG_CPU_OFFSET + 2, VRM_REG_CPU_OFFSET + 3},
    VRM_CPU_OFFSET_COUNT,
    "trakD1+ dOutValue  : 0x%x\n",
    "trakC1+ nVolIndex  : 0x%x\n",
    "trakC2+ nVolIndex  : 0x%x\n"};
inline constexpr VrmRailRegs kVrmGraphicsRail = {VRM_REG_GFX_MODE1,
                                                 VRM_REG_GFX_MODE2,
                                                 VRM_REG_GFX_VID,
                                                 {VRM_REG_GFX_OFFSET, VRM_REG_GFX_OFFSET + 1, 0, 0},
                                                 VRM_GFX_OFFSET_COUNT,
                                                 "trakD2+ dOutValue  : 0x%x\n",
                                                 "trakC3+ nVolIndex  : 0x%x\n",
                                                 "trakC4+ nVolIndex  : 0x%x\n"};

// The regulator items' descriptors before construction replaces them.
constexpr ItemDesc VrmVoltageDesc(uint32_t id, const char* name) {
    return ItemDesc(id).Name(name).Flags(ITEM_FLAG_HARDWARE).Min(60000).Step(500).Count(221);
}
// The other rails: Min is the voltage of index 0 under the host's scale code 0xFE.
constexpr uint8_t RAIL_MIN_SCALE = 0xFE;
constexpr ItemDesc RailDesc(uint32_t id, const char* name, int32_t value, int32_t min, int32_t step, int32_t count) {
    return ItemDesc(id)
        .Name(name)
        .Flags(ITEM_FLAG_HARDWARE)
        .Value(value)
        .Min(ItemMin(RAIL_MIN_SCALE, min))
        .Step(step)
        .Count(count);
}

inline constexpr BoardVoltageRow kBoardVoltageRows[BV_ITEM_COUNT] = {
    {VrmVoltageDesc(0x03020027, "Actual VRM Core Voltage"), OCMR_CORE_VRM_VOLTAGE, 1, &kVrmCoreRail, 0, 0},
    {RailDesc(0x0302001B, "Memory Controller Voltage", 11, 100600, 1000, 101), OCMR_MEMORY_CONTROLLER_VOLTAGE, 2,
     nullptr, 3, 0},
    {RailDesc(0x03020034, "CPU Input Voltage", 30, 150000, 1000, 61), OCMR_CPU_INPUT_VOLTAGE, 2, nullptr, 1, 0},
    {RailDesc(0x03020035, "CPU 1.8V Small Rail", 0, 180000, 10000, 2), OCMR_CPU_18_SMALL_RAIL, 2, nullptr, 0,
     0x08000014},
    {RailDesc(0x03020036, "PLL Termination Voltage", 25, 80000, 1000, 101), OCMR_PLL_TERMINATION_VOLTAGE, 2, nullptr, 2,
     0},
    {RailDesc(0x03020037, "PCH Core Voltage", 0, 82000, 10000, 2), OCMR_PCH_CORE_VOLTAGE, 2, nullptr, 0, 0x08000013},
    {RailDesc(0x03020038, "PCH 1.05V Primary Voltage", 0, 105000, 10000, 2), OCMR_PCH_105_PRIMARY_VOLTAGE, 2, nullptr,
     0, 0x08000015},
    {RailDesc(0x03020039, "PCH 1.8V Primary Voltage", 0, 180000, 10000, 2), OCMR_PCH_18_PRIMARY_VOLTAGE, 2, nullptr, 0,
     0x08110015},
    {VrmVoltageDesc(0x03020061, "CPU Graphics Voltage"), OCMR_GRAPHICS_VRM_VOLTAGE, 1, &kVrmGraphicsRail, 0, 0},
};

// The items' variables.
extern C_VRM_VOLTAGE_ITEM* VrmCoreVoltage;         // 0x03020027
extern C_MISC_VOLTAGE* MemoryControllerVoltage;    // 0x0302001B
extern C_MISC_VOLTAGE* CpuInputVoltage;            // 0x03020034
extern C_GPIO_VOLTAGE_ITEM* Cpu18SmallRail;        // 0x03020035
extern C_MISC_VOLTAGE* PllTerminationVoltage;      // 0x03020036
extern C_GPIO_VOLTAGE_ITEM* PchCoreVoltage;        // 0x03020037
extern C_GPIO_VOLTAGE_ITEM* Pch105PrimaryVoltage;  // 0x03020038
extern C_GPIO_VOLTAGE_ITEM* Pch18PrimaryVoltage;   // 0x03020039
extern C_VRM_VOLTAGE_ITEM* VrmGraphicsVoltage;     // 0x03020061
