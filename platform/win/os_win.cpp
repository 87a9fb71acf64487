// The operating-system seam over kernel32 (Windows DLLs).
#include <windows.h>
#include <cpuid.h>

#include "platform/os.h"

extern "C" {

// Passes time, sleep and debug text to kernel32 and runs CPUID directly; the tick count wraps to 0
// after about 49.7 days.
uint32_t OsTickCount(void) { return GetTickCount(); }

void OsSleep(uint32_t ms) { Sleep(ms); }

void OsDebugOutput(const char* text) { OutputDebugStringA(text); }

// regs receives EAX, EBX, ECX and EDX in that order.
void OsCpuId(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
    unsigned a, b, c, d;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
}

}  // extern "C"
