// What a host needs to know about the registered items beyond their
// descriptors, for showing and checking values as a person reads them: the
// group each item belongs to, the kind and unit of its numbers, the names of
// its flag bits, which items exchange a buffer and how, and the values an
// item takes outside its index range. The descriptors themselves (range,
// default, options) are the items' own, read through the info callback.
//
// Header only, constant data: hosts built for Windows read it without linking
// the plug-in.
#pragma once

#include <stdint.h>

#include "items/fans/fan_sources.h"
#include "items/tuning/core_ratio.h"
#include "items/tuning/internal_voltage.h"
#include "items/tuning/pmic.h"
#include "plugin/item_types.h"

// ---- the Id: 0xGGTTIIII ----
#define ITEM_ID_GROUP(id) (uint8_t((id) >> 24))
#define ITEM_ID_TYPE(id) (uint8_t((id) >> 16))

// Type byte TT: what the item's numbers are, by convention of the Ids.
constexpr uint8_t ITEM_TYPE_FREQUENCY = 0x01;
constexpr uint8_t ITEM_TYPE_VOLTAGE = 0x02;
constexpr uint8_t ITEM_TYPE_TEMPERATURE = 0x03;
constexpr uint8_t ITEM_TYPE_FAN_SPEED = 0x04;
constexpr uint8_t ITEM_TYPE_NUMBER = 0x06;  // plain numbers: headers, ratios, selectors, counts
constexpr uint8_t ITEM_TYPE_SWITCH = 0x07;  // on/off settings
constexpr uint8_t ITEM_TYPE_OPTION = 0x08;  // Options names the values
constexpr uint8_t ITEM_TYPE_TABLE = 0x0D;   // CPU internal voltages, fan low-speed and multi-source settings
constexpr uint8_t ITEM_TYPE_PMIC = 0x0E;    // DRAM PMIC values

// ---- groups ----
// The hardware monitor: its items return the reading itself, not an index.
constexpr uint8_t ITEM_GROUP_READINGS = 0x06;
struct ItemGroupRow {
    uint8_t group;  // GG
    const char* name;
    const char* what;
};
constexpr ItemGroupRow kItemGroups[] = {
    {0x00, "general", "the plug-in's constants"},
    {0x03, "tuning", "CPU ratios, CPU and board voltages, DRAM PMIC"},
    {0x04, "fans", "fan control"},
    {0x06, "monitor", "hardware monitor readings"},
    {0x09, "oc-profile", "overclocking profile"},
    {0x0B, "power", "power management, ASPM, hot plug"},
    {0x0E, "vrm", "CPU voltage regulator settings"},
    {0x10, "boot", "boot"},
    {0x11, "watchdog", "watchdog"},
    {0x13, "lighting", "lighting"},
};

// ---- Flags, as the host reads them ----
// The plug-in passes these bits (item_types.h) through; the host shows each
// by its word.
struct ItemFlagName {
    uint32_t bit;
    const char* word;
};
constexpr ItemFlagName kItemFlagNames[] = {
    {ITEM_FLAG_FIXED, "fixed"},
    {ITEM_FLAG_READING, "reading"},
    {ITEM_FLAG_HARDWARE, "hardware"},
    {ITEM_FLAG_INTERNAL, "internal"},
};

// ---- kinds and units ----
enum class ItemKind : uint8_t {
    Number,  // a plain number, no unit
    Selector,
    Ratio,
    Frequency,
    Voltage,
    Temperature,
    FanSpeed,
    Current,
    Percentage,
    Option,
    Switch,
    Buffer,
};
// What one step of an item's number is worth.
enum class ItemUnit : uint8_t {
    None,
    Multiplier,    // x
    KiloHertz,     // kHz
    MilliVolt,     // mV
    TenMicroVolt,  // 10 uV (board voltage descriptors whose Min carries scale code 0xFE)
    TenthCelsius,  // 0.1 C
    Rpm,
    MilliAmpere,
    Percent,
};

// The kind and unit by the Id's type byte; the rows below name the items
// that differ from it.
struct ItemKindRow {
    uint32_t id;
    ItemKind kind;
    ItemUnit unit;
};
constexpr ItemKindRow kItemKindByType[] = {
    // id holds the type byte alone
    {ITEM_TYPE_FREQUENCY, ItemKind::Frequency, ItemUnit::None},
    {ITEM_TYPE_VOLTAGE, ItemKind::Voltage, ItemUnit::MilliVolt},
    {ITEM_TYPE_TEMPERATURE, ItemKind::Temperature, ItemUnit::TenthCelsius},
    {ITEM_TYPE_FAN_SPEED, ItemKind::FanSpeed, ItemUnit::Rpm},
    {ITEM_TYPE_NUMBER, ItemKind::Number, ItemUnit::None},
    {ITEM_TYPE_SWITCH, ItemKind::Switch, ItemUnit::None},
    {ITEM_TYPE_OPTION, ItemKind::Option, ItemUnit::None},
    {ITEM_TYPE_TABLE, ItemKind::Buffer, ItemUnit::None},
    {ITEM_TYPE_PMIC, ItemKind::Voltage, ItemUnit::MilliVolt},
};
constexpr ItemKindRow kItemKindExceptions[] = {
    // BCLK counts kilohertz (40000..538000 = 40..538 MHz)
    {0x03010011, ItemKind::Frequency, ItemUnit::KiloHertz},
    // the graphics item exchanges the graphics ratio - 1
    {0x03010060, ItemKind::Ratio, ItemUnit::Multiplier},
    {0x030600F0, ItemKind::Selector, ItemUnit::None},
    {0x030600F5, ItemKind::Selector, ItemUnit::None},
    {0x030600F9, ItemKind::Ratio, ItemUnit::Multiplier},
    {0x03060013, ItemKind::Ratio, ItemUnit::Multiplier},
    {0x03060015, ItemKind::Ratio, ItemUnit::Multiplier},
    {0x030600FD, ItemKind::Ratio, ItemUnit::Multiplier},
    {0x03060F0A, ItemKind::Ratio, ItemUnit::Multiplier},  // AVX ratio offset
    // board voltage descriptors count 10 uV
    {0x0302001B, ItemKind::Voltage, ItemUnit::TenMicroVolt},
    {0x03020034, ItemKind::Voltage, ItemUnit::TenMicroVolt},
    {0x03020035, ItemKind::Voltage, ItemUnit::TenMicroVolt},
    {0x03020036, ItemKind::Voltage, ItemUnit::TenMicroVolt},
    {0x03020037, ItemKind::Voltage, ItemUnit::TenMicroVolt},
    {0x03020038, ItemKind::Voltage, ItemUnit::TenMicroVolt},
    {0x03020039, ItemKind::Voltage, ItemUnit::TenMicroVolt},
    {kPmicRows[PMIC_VDD_FREQUENCY].desc.info().Id, ItemKind::Frequency, ItemUnit::KiloHertz},
    {kPmicRows[PMIC_VDDQ_FREQUENCY].desc.info().Id, ItemKind::Frequency, ItemUnit::KiloHertz},
    {kPmicRows[PMIC_VPP_FREQUENCY].desc.info().Id, ItemKind::Frequency, ItemUnit::KiloHertz},
    {kPmicRows[PMIC_CURRENT_CAPABILITY].desc.info().Id, ItemKind::Current, ItemUnit::MilliAmpere},
    {kPmicExistDesc.info().Id, ItemKind::Buffer, ItemUnit::None},
    {kPmicSelectDesc.info().Id, ItemKind::Selector, ItemUnit::None},
    // the fan PWM-DC items report the header's drive mode as a number
    {0x04060018, ItemKind::Number, ItemUnit::None},
    {0x04070078, ItemKind::Number, ItemUnit::None},
    {0x04070068, ItemKind::Number, ItemUnit::None},
    {0x04060022, ItemKind::Buffer, ItemUnit::None},  // SIO Fan Source
    {FAN_ID_GPU_TEMPERATURE, ItemKind::Temperature, ItemUnit::None},
    {FAN_ID_DRAM_TEMPERATURE, ItemKind::Temperature, ItemUnit::None},
};

// ---- items that exchange a buffer ----
enum class ItemBuffer : uint8_t {
    None,
    SubItemTable,    // internal voltages: 88-byte table out, (key, index) word pairs in
    PmicPresence,    // one byte per DRAM module out
    ModeBytes,       // low-speed switches: (enable, mode) bytes in
    FanSourcePairs,  // (fan, temperature) word pairs in
    SourceList,      // a fan's source Ids out, (fan, sources...) words in
};
struct ItemBufferRow {
    uint32_t id;
    ItemBuffer buffer;
};
constexpr ItemBufferRow kItemBuffers[] = {
    {kInternalVoltageRows[ROW_CORE_VOLTAGE].desc.info().Id, ItemBuffer::SubItemTable},
    {kInternalVoltageRows[ROW_SA_VOLTAGE].desc.info().Id, ItemBuffer::SubItemTable},
    {kInternalVoltageRows[ROW_L2_VOLTAGE].desc.info().Id, ItemBuffer::SubItemTable},
    {kInternalVoltageRows[ROW_CACHE_VOLTAGE].desc.info().Id, ItemBuffer::SubItemTable},
    {kPmicExistDesc.info().Id, ItemBuffer::PmicPresence},
    {0x040D001D, ItemBuffer::ModeBytes},
    {0x040D007D, ItemBuffer::ModeBytes},
    {0x04060022, ItemBuffer::FanSourcePairs},
    {0x040D002B, ItemBuffer::SourceList},
};
// Every word list a host hands in ends with this word.
constexpr uint32_t ITEM_BUFFER_END = SUB_KEY_END;
// The sub-items of an internal voltage's table, by key.
constexpr const char* kSubItemNames[INTERNAL_VOLTAGE_SUB_ITEMS] = {"offset", "target", "mode"};
static_assert(SUB_KEY_OFFSET == 0 && SUB_KEY_TARGET == 1 && SUB_KEY_MODE == 2, "names by key");
// The sub-items count millivolts, except the mode.
constexpr ItemUnit kSubItemUnits[INTERNAL_VOLTAGE_SUB_ITEMS] = {ItemUnit::MilliVolt, ItemUnit::MilliVolt,
                                                                ItemUnit::None};

// ---- values outside the index range ----
// An item that also takes a value past its last index, by name.
struct ItemSpecialValue {
    uint32_t id;
    int32_t value;
    const char* name;
    const char* means;
};
constexpr ItemSpecialValue kItemSpecialValues[] = {
    {0x030600F0, CORE_SELECT_ALL, "all", "every performance-core slot: the next ratio write programs the staged ones"},
    {0x030600F5, CORE_SELECT_ALL, "all", "every efficient-core slot: the next ratio write programs the staged ones"},
    {kPmicSelectDesc.info().Id, PMIC_ALL_MODULES, "all", "every module present"},
};

// ---- how a write takes effect ----
// A ratio item whose writes are staged per slot until its select item holds
// CORE_SELECT_ALL and the item is written once more.
struct ItemStagedBy {
    uint32_t id;
    uint32_t select_id;
};
constexpr ItemStagedBy kItemStagedBy[] = {
    {0x03060013, 0x030600F0},
    {0x03060015, 0x030600F5},
};
