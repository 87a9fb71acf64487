// Group 0x04 as the host must see it, in registration order: the header, the
// three fan control settings, the three mode items, the two low-speed
// switches, the two temperature-source items and the two value holders.
// Shared by the native and the Windows registration tests.
#pragma once

#include <stdint.h>

struct FanRegistration {
    uint32_t id;
    const char* name;  // null: no name
    uint32_t flags;
    int32_t value, step, count;  // the other descriptor words are 0
};

inline constexpr FanRegistration kFanRegistrations[] = {
    {0x040600A0, nullptr, 0x40000000, 24, 0, 0},
    {0x04070010, "CPU Fan", 0, 0, 1, 2},
    {0x04070070, "SYS Fan", 0, 0, 1, 2},
    {0x04070060, "AUX3 Fan", 0, 0, 1, 2},
    {0x04060018, "CPU fan PWM-DC", 0x08000000, 0, 0, 0},
    {0x04070078, "SYS fan PWM-DC", 0x08000000, 0, 0, 0},
    {0x04070068, "AUX3 fan PWM-DC", 0x08000000, 0, 0, 0},
    {0x040D001D, "CPU Fan Low Speed Control Switch", 0x08000000, 0, 0, 0},
    {0x040D007D, "SYS Fan Low Speed Control Switch", 0x08000000, 0, 0, 0},
    {0x04060022, "SIO Fan Source", 0x08000000, 0, 0, 0},
    {0x040D002B, "WISP Multi Source Switch", 0x08000000, 0, 0, 0},
    {0x0406002C, "GPU Temperature", 0x08000000, 0, 0, 0},
    {0x0406002D, "DRAM Temperature", 0x08000000, 0, 0, 0},
};
inline constexpr uint32_t kFanRegistrationCount = sizeof kFanRegistrations / sizeof kFanRegistrations[0];
