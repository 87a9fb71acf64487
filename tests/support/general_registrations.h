// Group 0x00 as the host must see it, in registration order: the header, the
// plug-in's flag, capability and control words, "New CPU Installed" and the
// unnamed item 0C. Shared by the native and the Windows registration tests.
#pragma once

#include <stdint.h>

struct GeneralRegistration {
    uint32_t id;
    const char* name;  // null: no name
    int32_t step, count;
    int32_t value;  // what a read returns
};

inline constexpr GeneralRegistration kGeneralRegistrations[] = {
    {0x000600A0, nullptr, 0, 0, 0},
    {0x00060001, "Item flag", 0, 0, 64},
    {0x00060008, "Item capability", 0, 0, 0},
    {0x00060009, "Item control", 0, 0, 0},
    {0x00070005, "New CPU Installed", 1, 2, 0},
    {0x0006000C, nullptr, 0, 0, 0},
};
inline constexpr uint32_t kGeneralRegistrationCount = sizeof kGeneralRegistrations / sizeof kGeneralRegistrations[0];
