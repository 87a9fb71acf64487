// The board's fan headers: which hardware-monitor bank drives each one and
// the GPIO pins that select or report its drive mode. Indexed by fan index
// (0 CPU fan, 1 chassis fan, 2 AIO pump); an index outside the table stands
// for no header.
#pragma once

#include <stdint.h>

// Where a pin is: a chipset pad, a Super I/O pin, or nowhere.
enum : uint8_t {
    GPIO_KIND_PCH_PAD = 0,
    GPIO_KIND_SIO_PIN = 2,
    GPIO_KIND_NONE = 3,
};

struct GPIO_REF {
    uint8_t Kind;
    uint32_t Pad;    // chipset pad identifier (GPIO_KIND_PCH_PAD)
    uint8_t SioPin;  // group * 10 + bit (GPIO_KIND_SIO_PIN)
};

constexpr GPIO_REF SioPin(uint8_t pin) { return {GPIO_KIND_SIO_PIN, 0, pin}; }
constexpr GPIO_REF PchPad(uint32_t pad) { return {GPIO_KIND_PCH_PAD, pad, 0}; }

struct FAN_HEADER_RECORD {
    uint8_t Index;
    char Label[16];          // display label, NUL-padded
    uint8_t Bank;            // hardware-monitor bank of the header; 0 = no header
    uint8_t HeaderNumber;    // the header's number in the firmware's fan numbering
    GPIO_REF SwitchPinA;     // first mode-select pin
    GPIO_REF DetectPin;      // its level reports the drive mode
    uint8_t LowSpeedSwitch;  // non-zero: the header has a low-speed control switch
    GPIO_REF SwitchPinB;     // second mode-select pin
};

constexpr uint8_t FAN_HEADER_COUNT = 3;
// Bank of a fan index outside the table.
constexpr uint8_t FAN_NO_BANK = 0xFF;

inline constexpr FAN_HEADER_RECORD FAN_HEADER[FAN_HEADER_COUNT] = {
    {0, "CPU Fan", 0x02, 0, SioPin(71), PchPad(0x08050010), 2, SioPin(3)},
    {1, "Chassis Fan", 0x01, 1, SioPin(50), PchPad(0x080B000D), 2, SioPin(52)},
    {2, "AIO Pump", 0x0A, 5, SioPin(34), PchPad(0x08050015), 0, PchPad(0)},
};

// FAN_HEADER[fan].Bank, or FAN_NO_BANK for an index outside the table.
constexpr uint8_t FanHeaderBank(uint32_t fan) { return fan < FAN_HEADER_COUNT ? FAN_HEADER[fan].Bank : FAN_NO_BANK; }
