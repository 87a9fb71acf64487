// I/O-port access: byte and dword reads (the byte write is in port_write.cpp).
#include "platform/hw.h"

// The driver reports nothing: a read it refused leaves the variable as set
// here, all ones, what a port that nothing answers reads on the bus.
constexpr uint32_t kFloatingBus = 0xFFFFFFFF;

uint8_t ReadPortByte(uint16_t port) {
    uint32_t v = kFloatingBus;
    GetPortVal(port, &v, 1);
    return uint8_t(v);
}

uint32_t ReadPortDword(uint16_t port) {
    uint32_t v = kFloatingBus;
    GetPortVal(port, &v, 4);
    return v;
}
