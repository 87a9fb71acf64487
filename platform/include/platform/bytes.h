// Byte-string routines shared by the ACPI code, the firmware-variable mailbox
// and the update module. Strings of 16-bit units (UTF-16 variable names, ACPI
// search patterns) are written as u"..." literals.
#pragma once

#include <stdint.h>

// Number of 16-bit units before the terminating 0.
uint32_t WideLength(const char16_t* s);

// The smallest i with 0 <= i <= length - n such that data[i + j] equals the
// low byte of pattern[j] for every j < n, n being the units of the
// NUL-terminated pattern; -1 when there is none (also when n > length).
int32_t FindPattern(const uint8_t* data, uint32_t length, const char16_t* pattern);

// 0 when the n bytes are equal, else 1 + the index of the first byte that
// differs. Compares a machine word at a time, then the bytes of the word that
// differs and of the tail.
uint32_t CompareBytes(const void* a, const void* b, uint32_t n);

// Copies n bytes, a word at a time between a byte head and tail; the two
// ranges must not overlap.
void CopyBytes(void* dst, const void* src, uint32_t n);

// Sets n bytes to the low byte of value; returns dst.
void* FillBytes(void* dst, uint32_t value, uint32_t n);

// Little-endian loads and stores in byte buffers of any alignment (ACPI
// tables, the mailbox request block, the update module's records).
inline uint32_t LoadDword(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t LoadWord(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void StoreDword(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
