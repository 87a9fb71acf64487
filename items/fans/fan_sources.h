// Fan temperature sources (group 0x04): which temperatures drive each fan
// header of the Super I/O hardware monitor, the per-fan source lists the host
// reads back, the feed of software-written temperatures and the two value
// holders for temperatures the host measures itself (graphics card, memory).
//
// Sources are named by item Id (the temperature readings of group 0x06 and
// the two holders here); MapFanSourceCode turns one into the chip's
// source-select code for a fan's bank.
#pragma once

#include <stdint.h>

#include "plugin/item.h"

// ---- hardware monitor registers in a fan's bank ----
// Source selects: bits 0-4 the source code, bits 5-7 kept.
constexpr uint8_t HWM_FAN_SOURCE_SELECT[3] = {0x00, 0x1D, 0x1E};
constexpr uint8_t HWM_FAN_SOURCE_KEEP = 0xE0;
constexpr uint8_t HWM_FAN_SOURCE_MODE = 0x1F;
constexpr uint8_t HWM_FAN_SOURCE_MODE_MULTI = 0x01;  // 0: the fan follows select 0x00 alone
// Software-written temperatures, one byte each, in their own bank.
constexpr uint8_t HWM_SW_TEMP_BANK = 0x0C;
constexpr uint8_t HWM_SW_TEMP_CHASSIS = 0x2F;  // feeds the header in bank 0x01
constexpr uint8_t HWM_SW_TEMP_PUMP = 0x39;     // feeds the header in bank 0x0A
// Fan banks (FAN_HEADER.Bank; FAN_NO_BANK outside the table).
constexpr uint8_t HWM_BANK_CHASSIS_FAN = 0x01;
constexpr uint8_t HWM_BANK_CPU_FAN = 0x02;
constexpr uint8_t HWM_BANK_PUMP = 0x0A;
constexpr uint8_t HWM_BANK_0B = 0x0B;  // a bank whose software-temperature code is 0x1F

// ---- Super I/O update guard: cleared around every source or temperature update ----
constexpr uint8_t SIO_GUARD_DEVICE = 0x07;
constexpr uint8_t SIO_GUARD_REGISTER = 0x28;
constexpr uint8_t SIO_GUARD_BIT = 0x10;

// ---- source-select codes ----
constexpr uint8_t FAN_SOURCE_SOFTWARE = 0x0B;  // the software-written temperature
constexpr uint8_t FAN_SOURCE_ALT = 0x1F;       // default of an empty slot; software temperature of bank 0x0B
constexpr uint8_t FAN_SOURCE_NONE = 0xFF;

// Fan indexes with a source list.
constexpr uint32_t FAN_SOURCE_LISTS = 16;
constexpr uint32_t FAN_SOURCE_LIST_ID = 0x04070080;  // + fan index
// A list holds fewer than this many sources.
constexpr uint32_t FAN_SOURCE_SLOTS = 16;

// Ids of the two value holders.
constexpr uint32_t FAN_ID_GPU_TEMPERATURE = 0x0406002C;
constexpr uint32_t FAN_ID_DRAM_TEMPERATURE = 0x0406002D;

// The source-select code of a source Id for a fan in bank (FAN_SOURCE_NONE
// for an Id that selects nothing).
uint8_t MapFanSourceCode(uint32_t id, uint8_t bank);

// Programs a fan's source selects. source FAN_SOURCE_END selects
// multi-source mode with source1..source3 (source3 0: none); any other
// source is the single source. False when the global lock could not be taken
// (nothing was programmed).
bool WispMultiSourceSelection(uint32_t source, uint32_t fanIndex, uint32_t source1, uint32_t source2, uint32_t source3);

// One fan's source list, kept for the host to read back.
class C_FAN_SOURCE_LIST : public C_ITEM {
public:
    explicit C_FAN_SOURCE_LIST(const ITEM_INFO& info);
    // Status = ITEM_STATUS_OK and nothing else.
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;

    void SetSourceCnt(uint32_t n);            // ignored unless n < 16
    void SetSource(uint32_t i, uint32_t id);  // ignored unless i < SourceCount
    uint32_t GetSourceCnt();
    uint32_t GetSource(uint32_t i);  // FAN_SOURCE_END unless i < SourceCount

private:
    // What slot i holds, FAN_SOURCE_END where there is no slot.
    uint32_t Slot(uint32_t i) const { return i < FAN_SOURCE_SLOTS ? Sources[i] : FAN_SOURCE_END; }
    uint8_t SourceCount;
    uint32_t Sources[FAN_SOURCE_SLOTS];
};

// "WISP Multi Source Switch": a fan's source list in the host's Buffer, as
// 32-bit words ended by FAN_SOURCE_END. SetItem: word 0 the fan, then the
// sources; GetItem: value the fan, the sources come back. Before the fan's
// list is built both answer ITEM_STATUS_FAILED; a write whose global lock
// cannot be taken keeps the old list and sets no status.
class C_FAN_MULTI_SOURCE_ITEM : public C_ITEM {
public:
    explicit C_FAN_MULTI_SOURCE_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* status) override;
    void SetItem(ITEM_STATUS* status) override;
};

// "SIO Fan Source": (fan, temperature) word pairs in the host's Buffer, fed
// into the software-written temperature registers; each fan fed is switched
// to follow it alone.
class C_SIO_FAN_SOURCE_ITEM : public C_ITEM {
public:
    explicit C_SIO_FAN_SOURCE_ITEM(const ITEM_INFO& info);
    void SetItem(ITEM_STATUS* status) override;
};

// A temperature the host measured itself and hands in as a source; kept here
// until the host reads it back.
class C_EXTERNAL_TEMPERATURE_ITEM : public C_ITEM {
public:
    explicit C_EXTERNAL_TEMPERATURE_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* status) override;  // ITEM_STATUS_FAILED before the first SetItem
    void SetItem(ITEM_STATUS* status) override;

private:
    uint32_t StoredValue;
};

extern C_SIO_FAN_SOURCE_ITEM* FanSioSource;                  // 0x04060022
extern C_FAN_MULTI_SOURCE_ITEM* FanMultiSource;              // 0x040D002B
extern C_FAN_SOURCE_LIST* FanSourceLists[FAN_SOURCE_LISTS];  // 0x04070080 + fan
extern C_EXTERNAL_TEMPERATURE_ITEM* FanGpuTemperature;       // 0x0406002C
extern C_EXTERNAL_TEMPERATURE_ITEM* FanDramTemperature;      // 0x0406002D
