// The operating-system seam of the native build: virtual time, captured debug
// output and a kernel32 whose firmware-table service the test can switch.
#include <cstdio>
#include <cstring>

#include "platform/os.h"
#include "sim/board.h"

using sim::board;

namespace {
// Any non-null value stands for the kernel32 module.
char g_kernel32_module;
}  // namespace

extern "C" {

uint32_t OsTickCount(void) { return board().TickCount(); }

void OsSleep(uint32_t ms) { board().Sleep(ms); }

void OsDebugOutput(const char* text) {
    sim::Board& b = board();
    b.debug_lines.emplace_back(text ? text : "");
    if (b.echo_debug) std::fputs(text ? text : "", stderr);
}

void* OsLoadLibrary(const char* name) {
    if (name && strcasecmp(name, "kernel32.dll") == 0 && board().kernel32_present) return &g_kernel32_module;
    return nullptr;
}

void* OsGetProcAddress(void* module, const char* name) {
    if (module != &g_kernel32_module || !name) return nullptr;
    if (std::strcmp(name, "GetSystemFirmwareTable") == 0)
        return reinterpret_cast<void*>(board().firmware_table_service);
    return nullptr;
}

void OsCpuId(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) { board().CpuId(leaf, subleaf, regs); }

}  // extern "C"
