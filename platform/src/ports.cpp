// I/O-port access: byte and dword reads, byte writes.
#include "platform/hw.h"

uint8_t ReadPortByte(uint16_t port) {
    uint32_t v = 0;
    GetPortVal(port, &v, 1);
    return uint8_t(v);
}

uint32_t ReadPortDword(uint16_t port) {
    uint32_t v = 0;
    GetPortVal(port, &v, 4);
    return v;
}

void WritePortByte(uint16_t port, uint32_t value) { SetPortVal(port, value & 0xFF, 1); }
