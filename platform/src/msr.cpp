// Model-specific registers. The driver takes 8 bytes, low half first.
#include "platform/hw.h"

void ReadMsr(uint32_t index, uint64_t* out) {
    uint8_t raw[8] = {};
    PRYM_ReadMSR(index, raw);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | raw[i];
    *out = v;
}

void WriteMsr(uint32_t index, uint64_t value) {
    uint8_t raw[8];
    for (int i = 0; i < 8; ++i) raw[i] = uint8_t(value >> (8 * i));
    PRYM_WriteMSR(index, raw);
}
