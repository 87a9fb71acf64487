// I/O-port access: byte and dword reads (the byte write is in port_write.cpp).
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
