// Hardware access primitives over the driver library: I/O ports, physical
// memory through a one-page window, PCI configuration space through ECAM,
// MSRs, CPUID and the two host-bridge probes for the integrated graphics.
//
// Every routine here is a thin layer over PRYM.dll (platform/prym.h); nothing
// is cached and every physical window is unmapped before the routine returns.
#pragma once

#include <stdint.h>

#include "platform/prym.h"
#include "platform/status.h"

// The only error code of the memory and PCI routines: the physical window
// could not be mapped. Success is 0.
constexpr uint32_t ERR_MAP_FAILED = PLATFORM_INVALID_PARAMETER;

// ---- I/O ports (16-bit port numbers) ----
uint8_t ReadPortByte(uint16_t port);
uint32_t ReadPortDword(uint16_t port);
void WritePortByte(uint16_t port, uint32_t value);

// ---- physical memory ----
// Kept inline so that code linking only the ACPI table lookup (the update
// module) needs nothing of physmem.cpp.
inline uint8_t* MapPhysical(PRYM_PHYS address, uint32_t length, PRYM_HANDLE* handle) {
    return MapPhysToLin(address, length, handle);
}
inline void UnmapPhysical(PRYM_HANDLE handle, uint8_t* linear) { UnmapPhysicalMemory(handle, linear); }

// Each maps the page holding address, accesses it and unmaps: 0, or
// ERR_MAP_FAILED with the output left as it was. Any address is safe: an
// access that crosses a page end maps both pages (and fails when they cannot
// be mapped), an unaligned one is made byte by byte, low byte first.
uint32_t ReadPhysByte(PRYM_PHYS address, uint8_t* out);
uint32_t ReadPhysWord(PRYM_PHYS address, uint16_t* out);
uint32_t ReadPhysDword(PRYM_PHYS address, uint32_t* out);
uint32_t WritePhysByte(PRYM_PHYS address, uint8_t value);
uint32_t WritePhysWord(PRYM_PHYS address, uint16_t value);
uint32_t WritePhysDword(PRYM_PHYS address, uint32_t value);

// ---- PCI configuration through ECAM ----
constexpr PRYM_PHYS PCI_ECAM_BASE = 0xC0000000u;
// 0xC0000000 + bus << 20 + device << 15 + function << 12 + offset.
inline PRYM_PHYS PciEcamAddress(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset) {
    return PCI_ECAM_BASE + ((bus & 0xFF) << 20) + ((device & 0x1F) << 15) + ((function & 0x7) << 12) + (offset & 0xFFF);
}
uint32_t ReadPciByte(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint8_t* out);
uint32_t ReadPciWord(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint16_t* out);
uint32_t ReadPciDword(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t* out);
uint32_t WritePciByte(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint8_t value);
uint32_t WritePciWord(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint16_t value);
uint32_t WritePciDword(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t value);

// ---- MSRs (a 64-bit value is two 32-bit halves, low half first) ----
// A read the driver does not carry out leaves *out as it was.
void ReadMsr(uint32_t index, uint64_t* out);
void WriteMsr(uint32_t index, uint64_t value);

// ---- CPUID ----
// Stores each register whose pointer is not null; returns 1.
uint32_t CpuId(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx);
uint32_t CpuIdEx(uint32_t leaf, uint32_t subleaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx);
// Logical processors of the package divided by those of one core (CPUID leaf
// 0xB, sub-leaves 1 and 0); 0 when the processor reports no logical
// processors per core.
uint32_t GetCoreCount();

// ---- host-bridge probes ----
// Host bridge 0:0.0 registers.
// clang-format off
constexpr uint32_t HOST_BRIDGE_GGC = 0x50;                // graphics control
constexpr uint32_t   GGC_IGD_VGA_DISABLE = 1u << 1;      //   the device is disabled for VGA
constexpr uint32_t HOST_BRIDGE_DEVEN = 0x54;              // device enable
constexpr uint32_t   DEVEN_IGD_ENABLE = 1u << 4;         //   device 2 (the integrated graphics) enabled
// clang-format on
// The vendor ID the integrated graphics device 0:2.0 answers with when present.
constexpr uint16_t IGD_VENDOR_ID = 0x8086;

// 1 when the integrated graphics device is enabled and not disabled for VGA,
// set by the constructors that call GetIgdState, read by the VRM items.
extern uint8_t IGD_OR_OGD;
// *out = 1 when GGC_IGD_VGA_DISABLE is clear and DEVEN_IGD_ENABLE is set; a
// failed read counts as 0. Traces both registers.
void GetIgdState(uint8_t* out);
// *out = vendor ID of device 0:2.0 (0 when the read fails). Traced.
void GetIgdVendorId(uint16_t* out);
// The graphics-presence probe of the items: GetIgdState into IGD_OR_OGD,
// then the vendor ID; true when it is IGD_VENDOR_ID.
bool ProbeIgd();
