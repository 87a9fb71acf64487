// CPUID and the core count derived from the extended topology leaf.
#include "platform/hw.h"
#include "platform/os.h"

uint32_t CpuIdEx(uint32_t leaf, uint32_t subleaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx) {
    uint32_t r[4] = {};
    OsCpuId(leaf, subleaf, r);
    if (eax) *eax = r[0];
    if (ebx) *ebx = r[1];
    if (ecx) *ecx = r[2];
    if (edx) *edx = r[3];
    return 1;
}

uint32_t CpuId(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx) {
    return CpuIdEx(leaf, 0, eax, ebx, ecx, edx);
}

uint32_t GetCoreCount() {
    uint32_t per_core = 0, per_package = 0;
    CpuIdEx(0xB, 0, nullptr, &per_core, nullptr, nullptr);
    CpuIdEx(0xB, 1, nullptr, &per_package, nullptr, nullptr);
    per_core &= 0xFF;
    per_package &= 0xFF;
    // Some processors and hypervisors leave the thread level empty.
    if (per_core == 0) return 0;
    return per_package / per_core;
}
