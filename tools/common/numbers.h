// The one number parser of the tools. Every number a person types goes
// through it, so every tool accepts and rejects the same spellings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

enum class Base {
    kC,    // decimal, or hexadecimal with 0x
    kHex,  // hexadecimal, 0x optional (item Ids)
};

// A 32-bit unsigned number; false (out untouched) for anything else: empty
// text, a sign, stray characters, more than 32 bits.
bool ParseNumber(const std::string& text, uint32_t* out, Base base = Base::kC);
// A 32-bit value that may be negative ("-5") or a 32-bit pattern ("0xFFFFFFFF").
bool ParseSigned(const std::string& text, int32_t* out);

// The items of a comma-separated list, as typed ("a,,b": "a", "", "b").
std::vector<std::string> SplitList(const std::string& text);
// Comma-separated numbers ("0,0x949,1"), each as ParseNumber takes it; false
// with *bad the first item that is not one (out untouched).
bool ParseNumberList(const std::string& text, std::vector<uint32_t>* out, std::string* bad, Base base = Base::kC);

// What ParseNumber wants, for messages: "a number (decimal, or hex with 0x)".
const char* Expected(Base base);

}  // namespace tools
