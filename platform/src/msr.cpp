// Model-specific registers. The driver takes 8 bytes, low half first.
#include "platform/hw.h"

void ReadMsr(uint32_t index, uint64_t* out) {
    // The driver reports nothing: the bytes start as *out, so that a read it
    // refused leaves *out as it was and each caller decides, by what it puts
    // there, what an unanswered read looks like.
    uint8_t raw[8];
    for (int i = 0; i < 8; ++i) raw[i] = uint8_t(*out >> (8 * i));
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
