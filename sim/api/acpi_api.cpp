// ACPI set-up and inspection exports of the simulated PRYM.dll, and the
// firmware-table service redirect for processes under Wine.
#include "sim/acpi_api.h"

#include <cstring>

#include "firmware/default_firmware.h"
#include "sim/board.h"

#if defined(_WIN32)
#include <windows.h>
#endif

using sim::board;

namespace {

#if defined(_WIN32)

// The slot in kernel32's export address table that GetProcAddress reads for
// GetSystemFirmwareTable, its original RVA and the jump stub that stands in.
struct Redirect {
    DWORD* slot = nullptr;
    DWORD original = 0;
    uint8_t* stub = nullptr;
    uint8_t* module = nullptr;
};
Redirect g_redirect;

DWORD* FindExportSlot(uint8_t* base, const char* name) {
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
uint8_t* AllocateStub(uint8_t* base) {
    const SIZE_T kSize = 0x1000;
#if defined(_WIN64)
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    uintptr_t start = (uintptr_t(base) + nt->OptionalHeader.SizeOfImage + 0xFFFF) & ~uintptr_t(0xFFFF);
    for (uintptr_t at = start; at - uintptr_t(base) < 0x80000000u; at += 0x10000) {
        void* p = VirtualAlloc(reinterpret_cast<void*>(at), kSize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
        if (p) return static_cast<uint8_t*>(p);
    }
    return nullptr;
#else
    (void)base;  // 32-bit RVAs wrap: any address will do
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
#endif
}

void WriteStub(uint8_t* stub, void* target) {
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

bool SetSlot(DWORD value) {
    DWORD old_protect = 0;
    if (!VirtualProtect(g_redirect.slot, sizeof(DWORD), PAGE_READWRITE, &old_protect)) return false;
    *g_redirect.slot = value;
    DWORD ignored = 0;
    VirtualProtect(g_redirect.slot, sizeof(DWORD), old_protect, &ignored);
    return true;
}

bool RedirectKernel32(bool on) {
    if (!g_redirect.slot) {
        if (!on) return true;  // never redirected
        HMODULE k32 = GetModuleHandleA("kernel32.dll");
        if (!k32) return false;
        uint8_t* base = reinterpret_cast<uint8_t*>(k32);
        DWORD* slot = FindExportSlot(base, "GetSystemFirmwareTable");
        if (!slot) return false;
        uint8_t* stub = AllocateStub(base);
        if (!stub) return false;
        WriteStub(stub, reinterpret_cast<void*>(&sim::SimFirmwareTableService));
        g_redirect = {slot, *slot, stub, base};
    }
    DWORD rva = on ? DWORD(uintptr_t(g_redirect.stub) - uintptr_t(g_redirect.module)) : g_redirect.original;
    return SetSlot(rva);
}

#endif  // _WIN32

}  // namespace

SIM_API int SIM_ACPI_CDECL SimAcpi_Install(uint32_t flags, uint32_t rsdp_offset) {
    sim::DefaultFirmwareConfig config;
    config.acpi.ramb = !(flags & SIM_ACPI_NO_RAMB);
    config.acpi.global_lock_enabled = !(flags & SIM_ACPI_LOCK_DISABLED);
    config.acpi.fadt_signed = !(flags & SIM_ACPI_UNSIGNED_FADT);
    config.seed_variables = !(flags & SIM_ACPI_NO_SEED_VARIABLES);
    if (rsdp_offset) config.acpi.rsdp_offset = rsdp_offset;
    sim::InstallDefaultFirmware(board(), config);
    return 1;
}

SIM_API int SIM_ACPI_CDECL SimAcpi_FirmwareTableService(int on) {
    sim::AcpiModel* acpi = sim::FindAcpi(board());
    if (!acpi) return 0;
    acpi->SetFirmwareTableService(on != 0);
#if defined(_WIN32)
    return RedirectKernel32(on != 0) ? 1 : 0;
#else
    return 1;
#endif
}

SIM_API int SIM_ACPI_CDECL SimAcpi_GetInfo(SimAcpiInfo* out) {
    sim::AcpiModel* acpi = sim::FindAcpi(board());
    if (!acpi || !out || out->size < sizeof(SimAcpiInfo)) return 0;
    sim::MailboxFirmware* mailbox = sim::FindMailbox(board());
    SimAcpiInfo info = {};
    info.size = sizeof info;
    info.rsdp = uint32_t(acpi->rsdp_address());
    info.rsdt = uint32_t(acpi->rsdt_address());
    info.fadt = uint32_t(acpi->fadt_address());
    info.facs = uint32_t(acpi->facs_address());
    info.dsdt = uint32_t(acpi->dsdt_address());
    info.mailbox = uint32_t(acpi->mailbox_address());
    info.pm1a_port = acpi->pm1a_port();
    info.smi_cmd_port = acpi->smi_cmd_port();
    info.lock_word = acpi->lock_word();
    info.service_calls = uint32_t(acpi->service_calls);
    info.release_signals = uint32_t(acpi->release_signals);
    info.firmware_releases = uint32_t(acpi->firmware_releases);
    info.mailbox_requests = mailbox ? uint32_t(mailbox->requests.size()) : 0;
    info.pm1_status = acpi->pm1_status;
    info.pm1_enable = acpi->pm1_enable;
    info.smi_enable = acpi->smi_enable;
    *out = info;
    return 1;
}

SIM_API void SIM_ACPI_CDECL SimAcpi_SetLockWord(uint32_t value) {
    if (sim::AcpiModel* acpi = sim::FindAcpi(board())) acpi->set_lock_word(value);
}

SIM_API void SIM_ACPI_CDECL SimAcpi_HoldLock(uint32_t sleeps) {
    if (sim::AcpiModel* acpi = sim::FindAcpi(board())) acpi->HoldLock(sleeps);
}

SIM_API int SIM_ACPI_CDECL SimAcpi_ReadPhys(uint32_t phys, uint8_t* out, uint32_t length) {
    const uint8_t* p = board().Phys(phys, length);
    if (!p || !out) return 0;
    std::memcpy(out, p, length);
    return 1;
}
