// Group 0x11: the Super I/O watchdog timer, written straight into the chip.
#pragma once

#include <stdint.h>

#include "plugin/item.h"

// Watchdog registers of the Super I/O chip (logical device, register, bits).
constexpr uint8_t SIO_DEVICE_WDT_CONTROL = 0x0D;
constexpr uint8_t SIO_WDT_CONTROL = 0xF0;
constexpr uint8_t SIO_WDT_CONTROL_ENABLE = 0x08;  // bit 3: the timer resets the board
constexpr uint8_t SIO_WDT_CONTROL_MODE = 0x10;    // bit 4: minutes; cleared, so the timer counts seconds
constexpr uint8_t SIO_DEVICE_WDT = 0x08;
constexpr uint8_t SIO_WDT_ACTIVATE = 0x30;        // the device's activation register
constexpr uint8_t SIO_WDT_ACTIVATE_TIMER = 0x10;  // bit 4
constexpr uint8_t SIO_WDT_COUNTER = 0xF9;         // the timer value; 0 stops it

// "Watch Dog Timer": a write arms the timer with the low byte of the value,
// or stops it with 0. It cannot be read.
class C_WATCHDOG_ITEM : public C_ITEM {
public:
    explicit C_WATCHDOG_ITEM(const ITEM_INFO& info);
    void SetItem(ITEM_STATUS* status) override;
};

extern C_CONST_ITEM* WatchdogGroupHeader;  // 0x110600A0
extern C_WATCHDOG_ITEM* WatchdogTimer;     // 0x11060007 "Watch Dog Timer"
