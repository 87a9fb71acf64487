// Byte-string routines. Linked into the plug-in and the update module; in
// them they call nothing outside this file.
#include "platform/bytes.h"

#include <stdint.h>

namespace {
// A machine word at any address that may alias any object (the buffers are
// plain bytes): 4 bytes in the 32-bit module and plug-in, 8 in the 64-bit
// module. The long routines below move or compare a word at a time between a
// byte head and a byte tail; written as plain loops, they call nothing (a DLL
// here links no run-time library).
typedef uintptr_t __attribute__((may_alias, aligned(1))) Word;
constexpr uint32_t kWord = sizeof(uintptr_t);

// Bytes before p reaches a word boundary, at most n.
uint32_t HeadBytes(const void* p, uint32_t n) {
    const uint32_t head = uint32_t(-uintptr_t(p) & (kWord - 1));
    return head < n ? head : n;
}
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

// In the clang AddressSanitizer builds (the fuzz targets) the copy, the fill
// and the long compares check their whole ranges once on entry, as the
// sanitizer's own memcpy does, and their loops then run without a check on
// every word: the update module moves and compares whole 16 MiB images
// through them. Every other build (the DLLs, the gcc sanitizer build) runs
// the same loops with nothing added.
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BYTES_RANGE_CHECKED 1
#endif
#endif

#ifdef BYTES_RANGE_CHECKED
extern "C" void __asan_loadN(uintptr_t address, uintptr_t size);
extern "C" void __asan_storeN(uintptr_t address, uintptr_t size);
#define BYTES_UNCHECKED_LOOPS __attribute__((no_sanitize("address", "undefined")))
namespace {
// Shorter compares (signatures, GUIDs, names; the identity search compares a
// GUID at every 8 bytes of the flash) cost less checked byte by byte.
constexpr uint32_t kLongCompare = 256;
void CheckRead(const void* p, uint32_t n) { __asan_loadN(uintptr_t(p), n); }
void CheckWrite(const void* p, uint32_t n) { __asan_storeN(uintptr_t(p), n); }
}  // namespace
#else
#define BYTES_UNCHECKED_LOOPS
namespace {
void CheckRead(const void*, uint32_t) {}
void CheckWrite(const void*, uint32_t) {}
}  // namespace
#endif

namespace {
// The first differing word, then the byte within it or in the tail.
#define BYTES_COMPARE_WORDS(x, y, n)                                                                         \
    uint32_t i = 0;                                                                                          \
    while (n - i >= kWord && *reinterpret_cast<const Word*>(x + i) == *reinterpret_cast<const Word*>(y + i)) \
        i += kWord;                                                                                          \
    for (; i < n; ++i)                                                                                       \
        if (x[i] != y[i]) return i + 1;                                                                      \
    return 0

#ifdef BYTES_RANGE_CHECKED
uint32_t CompareChecked(const uint8_t* x, const uint8_t* y, uint32_t n) { BYTES_COMPARE_WORDS(x, y, n); }
#endif

BYTES_UNCHECKED_LOOPS uint32_t CompareLong(const uint8_t* x, const uint8_t* y, uint32_t n) {
    CheckRead(x, n);
    CheckRead(y, n);
    BYTES_COMPARE_WORDS(x, y, n);
}
}  // namespace

uint32_t CompareBytes(const void* a, const void* b, uint32_t n) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
#ifdef BYTES_RANGE_CHECKED
    if (n < kLongCompare) return CompareChecked(x, y, n);
#endif
    return CompareLong(x, y, n);
}

BYTES_UNCHECKED_LOOPS void CopyBytes(void* dst, const void* src, uint32_t n) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    CheckRead(s, n);
    CheckWrite(d, n);
    uint32_t i = 0;
    for (const uint32_t head = HeadBytes(d, n); i < head; ++i) d[i] = s[i];
    for (; n - i >= kWord; i += kWord) *reinterpret_cast<Word*>(d + i) = *reinterpret_cast<const Word*>(s + i);
    for (; i < n; ++i) d[i] = s[i];
}

BYTES_UNCHECKED_LOOPS void* FillBytes(void* dst, uint32_t value, uint32_t n) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    CheckWrite(d, n);
    const uint8_t byte = uint8_t(value);
    const uintptr_t word = uintptr_t(-1) / 0xFF * byte;  // the byte in every lane
    uint32_t i = 0;
    for (const uint32_t head = HeadBytes(d, n); i < head; ++i) d[i] = byte;
    for (; n - i >= kWord; i += kWord) *reinterpret_cast<Word*>(d + i) = word;
    for (; i < n; ++i) d[i] = byte;
    return dst;
}
