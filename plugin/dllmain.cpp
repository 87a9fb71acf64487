// The plug-in's entry point and its three exports. DllMain is the DLL's entry
// point itself (there is no run-time start-up): process attach builds and
// registers every item; nothing else happens at any other reason.
#include "plugin/dllmain.h"

#include "plugin/chains.h"

extern "C" {

int ITEM_STDCALL DllMain(void* instance, uint32_t reason, void* reserved) {
    if (reason == DLL_REASON_PROCESS_ATTACH) RunInitChains();
    return 1;
}

void ITEM_STDCALL PluginMain(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {}

void ITEM_STDCALL PluginMainA(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { PluginMain(a, b, c, d); }

void ITEM_STDCALL PluginMainW(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { PluginMain(a, b, c, d); }

}  // extern "C"
