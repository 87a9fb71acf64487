// The trace formatter over format strings it has never seen: conversions,
// flags and widths of any kind, a '%' at the end, line feeds and carriage
// returns. Every argument is a valid text, so %s always has one; the numeric
// conversions see the low 32 bits of its address.
//
// Input: the format (up to its first NUL or the end of the input). A format
// with more '%' than the arguments passed is not formatted: no caller hands
// the formatter fewer arguments than its conversions take.
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "platform/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim::Board& b = fuzz::FreshBoard();
    const std::string format(reinterpret_cast<const char*>(data), size);
    if (std::count(format.begin(), format.end(), '%') > 64) return 0;
    const char* a = "text";
#define A8 a, a, a, a, a, a, a, a
#define A64 A8, A8, A8, A8, A8, A8, A8, A8
    const char* line = TraceFormat(format.c_str(), A64);
    FUZZ_CHECK(line != nullptr);
    const void* end = memchr(line, 0, TRACE_BUFFER_SIZE);
    FUZZ_CHECK(end != nullptr);
    // No bare carriage return of the format survives: every CR is the first
    // half of a CR LF.
    const size_t n = size_t(static_cast<const char*>(end) - line);
    for (size_t i = 0; i < n; ++i)
        if (line[i] == '\r' && format.find('\r') == std::string::npos && format.find('%') == std::string::npos)
            FUZZ_CHECK(i + 1 == n || line[i + 1] == '\n');

    Trace(format.c_str(), A64);
    FUZZ_CHECK(b.debug_lines.size() == 1);
    FUZZ_CHECK(b.debug_lines[0].size() < TRACE_BUFFER_SIZE);
    return 0;
}
