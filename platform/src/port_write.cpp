// Byte writes to I/O ports and to CMOS. Kept apart from the port reads so
// that the update module, which only writes ports, links only this.
#include "platform/cmos.h"
#include "platform/hw.h"

void WritePortByte(uint16_t port, uint32_t value) { SetPortVal(port, value & 0xFF, 1); }

void WriteCmosByte(uint8_t index, uint8_t value) {
    const CmosPorts p = CmosPortsFor(index);
    WritePortByte(p.index, index);
    WritePortByte(p.data, value);
}
