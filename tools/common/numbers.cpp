/*
 * Turns command-line text into 32-bit numbers and lists of them. ParseNumber does the work digit
 * by digit; ParseSigned and ParseNumberList build on it, the latter after SplitList, and each
 * writes *out only on success.
 */
#include "tools/common/numbers.h"

namespace tools {

namespace {

int Digit(char c, unsigned radix) {
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    return d >= 0 && unsigned(d) < radix ? d : -1;
}

}  // namespace

// A 0x prefix selects base 16 whatever base says; without it "10" is 16 under kHex and 10
// otherwise, and a leading 0 does not mean octal. Empty text, signs, spaces and a bare "0x" are
// refused.
bool ParseNumber(const std::string& text, uint32_t* out, Base base) {
    size_t i = 0;
    unsigned radix = base == Base::kHex ? 16 : 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        i = 2;
    }
    if (i >= text.size()) return false;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        int d = Digit(text[i], radix);
        if (d < 0) return false;
        v = v * radix + unsigned(d);
        // Checked after each digit, v stays within 32 bits and the next multiplication cannot
        // overflow 64.
        if (v > 0xFFFFFFFFull) return false;
    }
    *out = uint32_t(v);
    return true;
}

bool ParseSigned(const std::string& text, int32_t* out) {
    bool negative = !text.empty() && text[0] == '-';
    uint32_t magnitude = 0;
    if (!ParseNumber(negative ? text.substr(1) : text, &magnitude)) return false;
    if (negative) {
        // -0x80000000 is the lowest int32_t, one further from 0 than the highest. The unsigned
        // subtraction turns 5 into 0xFFFFFFFB, which is -5.
        if (magnitude > 0x80000000u) return false;
        *out = int32_t(0u - magnitude);
    } else {
        *out = int32_t(magnitude);
    }
    return true;
}

// Empty items are kept: "1,,2" gives three and "" gives one, and ParseNumberList then refuses the
// empty item.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

bool ParseNumberList(const std::string& text, std::vector<uint32_t>* out, std::string* bad, Base base) {
    std::vector<uint32_t> values;
    for (const std::string& one : SplitList(text)) {
        uint32_t v = 0;
        if (!ParseNumber(one, &v, base)) {
            *bad = one;
            return false;
        }
        values.push_back(v);
    }
    *out = values;
    return true;
}

const char* Expected(Base base) {
    return base == Base::kHex ? "a hexadecimal number (0x optional)" : "a number (decimal, or hexadecimal with 0x)";
}

}  // namespace tools
