// The vendor driver library PRYM.dll: the only way either DLL reaches
// the hardware. In the Windows builds these are imported from PRYM.dll by their
// plain names; in the native build the board simulator (sim/) implements them.
#pragma once

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define PRYM_STDCALL __attribute__((stdcall))
#define PRYM_CDECL __attribute__((cdecl))
#else
#define PRYM_STDCALL
#define PRYM_CDECL
#endif

// Physical addresses are 32-bit in the 32-bit builds and pointer-sized in the
// 64-bit ones; a handle is an opaque pointer-sized value.
typedef uintptr_t PRYM_PHYS;
typedef uintptr_t PRYM_HANDLE;

// Seven general-register images loaded by SetPortValReg before the port write
// that raises a software SMI. Word 1 is bytes 4-7.
struct SMI_REG_BLOCK {
    uint32_t word[7];
};
static_assert(sizeof(SMI_REG_BLOCK) == 28, "SMI_REG_BLOCK is seven dwords");

// Progress record handed to the flash utility's callback (17 bytes, packed).
#pragma pack(push, 1)
struct FLASH_PROGRESS {
    uint32_t buffer;    // physical address of the flash data buffer
    uint32_t offset;    // flash offset of the request
    uint32_t count;     // byte count of the request
    uint32_t checksum;  // ~sum of the written dwords (write requests)
    uint8_t command;    // flash-service command 0x20..0x24
};
#pragma pack(pop)
static_assert(sizeof(FLASH_PROGRESS) == 17, "FLASH_PROGRESS is 17 packed bytes");

#ifdef __cplusplus
extern "C" {
#endif

uint32_t PRYM_STDCALL GetPortVal(uint32_t port, uint32_t* value, uint32_t size);
uint32_t PRYM_STDCALL SetPortVal(uint32_t port, uint32_t value, uint32_t size);
uint32_t PRYM_STDCALL PRYM_ReadMSR(uint32_t index, uint8_t* value);
uint32_t PRYM_STDCALL PRYM_WriteMSR(uint32_t index, const uint8_t* value);
uint8_t* PRYM_STDCALL MapPhysToLin(PRYM_PHYS phys, uint32_t length, PRYM_HANDLE* handle);
uint32_t PRYM_STDCALL UnmapPhysicalMemory(PRYM_HANDLE handle, uint8_t* linear);
PRYM_PHYS PRYM_STDCALL AllocatePhysMemory(uint32_t length, PRYM_HANDLE* handle);
uint32_t PRYM_STDCALL FreePhysMemory(PRYM_HANDLE handle);
uint32_t PRYM_STDCALL SetPortValReg(uint32_t port, uint32_t value, uint32_t size, SMI_REG_BLOCK regs);
uint32_t PRYM_CDECL SEG32_CALLBACK(uintptr_t callback, FLASH_PROGRESS record);

#ifdef __cplusplus
}
#endif
