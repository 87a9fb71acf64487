// PCI configuration access through the memory-mapped configuration space.
#include "platform/hw.h"

// Turns a bus, device, function and offset into a physical address with PciEcamAddress and hands
// it to the physical-memory access of the same width. The result code comes back unchanged: 0, or
// ERR_MAP_FAILED when the window cannot be mapped, and then a read leaves *out untouched.
uint32_t ReadPciByte(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint8_t* out) {
    return ReadPhysByte(PciEcamAddress(bus, device, function, offset), out);
}
uint32_t ReadPciWord(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint16_t* out) {
    return ReadPhysWord(PciEcamAddress(bus, device, function, offset), out);
}
// An offset that is a multiple of 4 is read as one 32-bit access; 0x12 would go as four byte
// reads.
uint32_t ReadPciDword(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t* out) {
    return ReadPhysDword(PciEcamAddress(bus, device, function, offset), out);
}
uint32_t WritePciByte(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint8_t value) {
    return WritePhysByte(PciEcamAddress(bus, device, function, offset), value);
}
uint32_t WritePciWord(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint16_t value) {
    return WritePhysWord(PciEcamAddress(bus, device, function, offset), value);
}
uint32_t WritePciDword(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t value) {
    return WritePhysDword(PciEcamAddress(bus, device, function, offset), value);
}
