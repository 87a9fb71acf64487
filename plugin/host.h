// The host library's one entry point that the plug-in calls: KORVA.dll's
// Register, imported by name and bound at load time. Natively the reference
// host (sim/host) implements it.
#pragma once

#include "plugin/item_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Hands one item's info, read and write callbacks to the host. The result is
// ignored.
uint32_t ITEM_STDCALL Register(ItemCallback info, ItemCallback read, ItemCallback write);

#ifdef __cplusplus
}
#endif
