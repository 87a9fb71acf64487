// Byte-string routines. Linked into the plug-in and the update module; they
// call nothing outside this file.
#include "platform/bytes.h"

#include <stdint.h>

namespace {
// A 32-bit load that may alias any object (the buffers are plain bytes).
typedef uint32_t __attribute__((may_alias)) AliasedWord;
}  // namespace

uint32_t WideLength(const char16_t* s) {
    uint32_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

int32_t FindPattern(const uint8_t* data, uint32_t length, const char16_t* pattern) {
    uint32_t n = WideLength(pattern);
    if (n > length) return -1;
    for (uint32_t i = 0; i <= length - n; ++i) {
        uint32_t j = 0;
        while (j < n && data[i + j] == uint8_t(pattern[j])) ++j;
        if (j == n) return int32_t(i);
    }
    return -1;
}

uint32_t CompareBytes(const void* a, const void* b, uint32_t n) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    uint32_t i = 0;
    if (((uintptr_t(x) | uintptr_t(y) | n) & 3) == 0) {
        const AliasedWord* wx = reinterpret_cast<const AliasedWord*>(x);
        const AliasedWord* wy = reinterpret_cast<const AliasedWord*>(y);
        // Stop at the first word that differs; the byte loop below then finds
        // the byte within it.
        while (i < n && wx[i / 4] == wy[i / 4]) i += 4;
    }
    for (; i < n; ++i)
        if (x[i] != y[i]) return i + 1;
    return 0;
}

void CopyBytes(void* dst, const void* src, uint32_t n) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
}

void* FillBytes(void* dst, uint32_t value, uint32_t n) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < n; ++i) d[i] = uint8_t(value);
    return dst;
}
