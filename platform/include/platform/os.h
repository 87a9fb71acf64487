// The few operating-system services the system uses. In the Windows builds
// these are thin wrappers over kernel32 (platform/win/os_win.cpp); in the native
// build the board simulator implements them over its virtual clock, its debug
// output capture and its switchable firmware-table service.
#pragma once

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define OS_WINAPI __attribute__((stdcall))
#else
#define OS_WINAPI
#endif

// kernel32's GetSystemFirmwareTable(provider, table id, buffer, size).
typedef uint32_t(OS_WINAPI* GetSystemFirmwareTableFn)(uint32_t provider, uint32_t table_id, void* buffer,
                                                      uint32_t size);

#ifdef __cplusplus
extern "C" {
#endif

// Milliseconds since start; wraps after 49.7 days.
uint32_t OsTickCount(void);
// Gives up the processor for at least ms milliseconds.
void OsSleep(uint32_t ms);
// One line to the debugger.
void OsDebugOutput(const char* text);
// LoadLibraryA / GetProcAddress: a module handle or 0, an entry point or 0.
void* OsLoadLibrary(const char* name);
void* OsGetProcAddress(void* module, const char* name);
// CPUID with a sub-leaf; regs receives EAX, EBX, ECX, EDX.
void OsCpuId(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);

#ifdef __cplusplus
}
#endif
