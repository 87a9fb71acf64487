// For end-to-end tests of the real tunerplug32.dll under Wine: the board's
// default firmware installed in the simulated PRYM.dll before the plug-in is
// loaded, the plug-in's debug trace caught in-process, and the descriptor
// words as the host receives them.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "refhost.h"
#include "sim/acpi_api.h"
#include "sim/processor_api.h"

// Every OutputDebugStringA line since the handler was installed.
inline std::vector<std::string>& WineTraceLines() {
    static std::vector<std::string> lines;
    return lines;
}

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the length (including
// the NUL) and the address of the text.
inline LONG CALLBACK CaptureWineTrace(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    if (r->ExceptionCode != DBG_PRINTEXCEPTION_C || r->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    const char* text = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
    WineTraceLines().emplace_back(text, strnlen(text, size_t(r->ExceptionInformation[0])));
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Loads the plug-in on the board already installed in the simulated PRYM.dll,
// with the simulator's firmware-table service in kernel32's place. Returns
// the module, or null; *load_lines gets the trace of process attach.
inline HMODULE LoadPluginOnInstalledBoard(const char* path, std::vector<std::string>* load_lines) {
    AddVectoredExceptionHandler(1, CaptureWineTrace);
    if (SimAcpi_FirmwareTableService(1) != 1) return nullptr;
    RefHostReset();
    WineTraceLines().clear();
    HMODULE plugin = LoadLibraryA(path);
    if (load_lines) *load_lines = WineTraceLines();
    return plugin;
}
// The same on the default simulated board (ACPI tables, global lock, variable
// mailbox and the seeded store, processor, Super I/O, chipset).
inline HMODULE LoadPluginOnDefaultBoard(const char* path, std::vector<std::string>* load_lines) {
    if (SimAcpi_Install(0, 0) != 1) return nullptr;
    return LoadPluginOnInstalledBoard(path, load_lines);
}
// The same board with a processor of these variants ("no-igd,no-ecores", ...;
// sim/processor_api.h).
inline HMODULE LoadPluginWithCpu(const char* path, const char* cpu_variants, std::vector<std::string>* load_lines) {
    if (SimProcessor_InstallBoard(cpu_variants) != 1) return nullptr;
    return LoadPluginOnInstalledBoard(path, load_lines);
}

// The ten descriptor words of registration i, as the host's info callback
// writes them.
struct HostWords {
    uint32_t w[10];
    const char* name() const { return reinterpret_cast<const char*>(uintptr_t(w[1])); }
    const char* const* options() const { return reinterpret_cast<const char* const*>(uintptr_t(w[7])); }
};
inline HostWords HostWordsOf(uint32_t i) {
    HostWords h;
    std::memset(&h, 0, sizeof h);
    RefHostInfo(i, reinterpret_cast<ITEM_INFO*>(h.w));
    return h;
}
