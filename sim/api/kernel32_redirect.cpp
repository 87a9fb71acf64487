#include "api/kernel32_redirect.h"

#if defined(_WIN32)

#include <stdint.h>

#include <cstring>

namespace sim {

namespace {

// The slot in the export address table that the loader and GetProcAddress
// read for name.
DWORD* FindExportSlot(unsigned char* base, const char* name) {
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0) return nullptr;
    auto* exports = reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto* names = reinterpret_cast<DWORD*>(base + exports->AddressOfNames);
    auto* ordinals = reinterpret_cast<WORD*>(base + exports->AddressOfNameOrdinals);
    auto* functions = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        if (std::strcmp(reinterpret_cast<const char*>(base + names[i]), name) == 0) return &functions[ordinals[i]];
    return nullptr;
}

// An RVA is a 32-bit offset from the module base, so the stub must lie above
// kernel32 and within 4 GiB of it: try the free space just past its image.
unsigned char* AllocateStub(unsigned char* base) {
    const SIZE_T kSize = 0x1000;
#if defined(_WIN64)
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    uintptr_t start = (uintptr_t(base) + nt->OptionalHeader.SizeOfImage + 0xFFFF) & ~uintptr_t(0xFFFF);
    for (uintptr_t at = start; at - uintptr_t(base) < 0x80000000u; at += 0x10000) {
        void* p = VirtualAlloc(reinterpret_cast<void*>(at), kSize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
        if (p) return static_cast<unsigned char*>(p);
    }
    return nullptr;
#else
    (void)base;  // 32-bit RVAs wrap: any address will do
    return static_cast<unsigned char*>(VirtualAlloc(nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
#endif
}

void WriteStub(unsigned char* stub, void* target) {
    uintptr_t t = reinterpret_cast<uintptr_t>(target);
    size_t n = 0;
#if defined(_WIN64)
    stub[n++] = 0x48;  // mov rax, imm64
    stub[n++] = 0xB8;
    std::memcpy(stub + n, &t, 8);
    n += 8;
#else
    stub[n++] = 0xB8;  // mov eax, imm32
    std::memcpy(stub + n, &t, 4);
    n += 4;
#endif
    stub[n++] = 0xFF;  // jmp rax / eax
    stub[n++] = 0xE0;
    FlushInstructionCache(GetCurrentProcess(), stub, n);
}

bool SetSlot(DWORD* slot, DWORD value) {
    DWORD old_protect = 0;
    if (!VirtualProtect(slot, sizeof(DWORD), PAGE_READWRITE, &old_protect)) return false;
    *slot = value;
    DWORD ignored = 0;
    VirtualProtect(slot, sizeof(DWORD), old_protect, &ignored);
    return true;
}

}  // namespace

bool Kernel32Redirect::Set(bool on, void* target) {
    if (!slot_) {
        if (!on) return true;  // never redirected
        HMODULE k32 = GetModuleHandleA("kernel32.dll");
        if (!k32) return false;
        auto* base = reinterpret_cast<unsigned char*>(k32);
        DWORD* slot = FindExportSlot(base, name_);
        if (!slot) return false;
        unsigned char* stub = AllocateStub(base);
        if (!stub) return false;
        slot_ = slot;
        original_ = *slot;
        stub_ = stub;
        module_ = base;
    }
    if (on) WriteStub(stub_, target);
    DWORD rva = on ? DWORD(uintptr_t(stub_) - uintptr_t(module_)) : original_;
    return SetSlot(slot_, rva);
}

}  // namespace sim

#endif  // _WIN32
