// The plug-in's entry point and exports. In the DLL the exports are named
// main, mainA and mainW (stdcall, four 32-bit arguments, no result; see
// tunerplug32.def); the C++ names differ because a function called main must
// be the program's own. Natively they are plain functions that tests call.
#pragma once

#include "plugin/item_types.h"

#define DLL_REASON_PROCESS_DETACH 0
#define DLL_REASON_PROCESS_ATTACH 1
#define DLL_REASON_THREAD_ATTACH 2
#define DLL_REASON_THREAD_DETACH 3

#ifdef __cplusplus
extern "C" {
#endif

// Process attach (1): run the twelve init chains. Always returns 1.
int ITEM_STDCALL DllMain(void* instance, uint32_t reason, void* reserved);

// Return at once; mainA and mainW pass their arguments to main.
void ITEM_STDCALL PluginMain(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void ITEM_STDCALL PluginMainA(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void ITEM_STDCALL PluginMainW(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

#ifdef __cplusplus
}
#endif
