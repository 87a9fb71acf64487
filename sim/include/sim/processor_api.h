// C exports of the simulated PRYM.dll for the processor: choose its variants
// before the plug-in loads (its constructors already read the processor) and
// look at what its MSRs and overclocking mailbox saw.
//
// Variants are named as sim::ParseProcessorVariants takes them, comma-
// separated: "no-igd,no-ecores,turbo-off,limited-bins,no-ring-oc,
// fixed-turbo-limits" (null or "" for the processor as the board ships).
#pragma once

#include <stdint.h>

#include "sim/api.h"

#if defined(_WIN32) && !defined(_WIN64)
#define SIM_CPU_CDECL __attribute__((cdecl))
#else
#define SIM_CPU_CDECL
#endif

// The whole board firmware (as SimAcpi_Install(0, 0)) with a processor of
// these variants; a processor already there becomes one of them. 0 (nothing
// changed) for an unknown variant, 1 otherwise.
SIM_API int SIM_CPU_CDECL SimProcessor_InstallBoard(const char* variants);
// Only the processor (with the PCI window it needs). Same answers.
SIM_API int SIM_CPU_CDECL SimProcessor_Install(const char* variants);
// The MSR as the processor holds it; 0 without a processor.
SIM_API int SIM_CPU_CDECL SimProcessor_ReadMsr(uint32_t index, uint64_t* out);
SIM_API void SIM_CPU_CDECL SimProcessor_WriteMsr(uint32_t index, uint64_t value);
// The V/F data word of a mailbox domain (0-5), and setting it.
SIM_API uint32_t SIM_CPU_CDECL SimProcessor_VfWord(uint32_t domain);
SIM_API void SIM_CPU_CDECL SimProcessor_SetVfWord(uint32_t domain, uint32_t word);
SIM_API uint32_t SIM_CPU_CDECL SimProcessor_FivrWord(void);
// Mailbox requests seen so far, and request i (interface word without the
// busy bit, data word); 0 when there is no request i.
SIM_API uint32_t SIM_CPU_CDECL SimProcessor_RequestCount(void);
SIM_API int SIM_CPU_CDECL SimProcessor_Request(uint32_t i, uint32_t* iface, uint32_t* data);
