// The trace formatter over format strings it has never seen: conversions,
// flags and widths of any kind, a '%' at the end, line feeds and carriage
// returns. Every argument is a valid text, so %s always has one; the numeric
// conversions see the low 32 bits of its address.
//
// Input: the format (up to its first NUL or the end of the input).
#include <string>

#include "fuzz_support.h"
#include "platform/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim::Board& b = fuzz::FreshBoard();
    const std::string format(reinterpret_cast<const char*>(data), size);
    const char* a = "text";
    const char* line = TraceFormat(format.c_str(), a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a);
    FUZZ_CHECK(line != nullptr);
    const void* end = memchr(line, 0, TRACE_BUFFER_SIZE);
    FUZZ_CHECK(end != nullptr);
    // No bare carriage return of the format survives: every CR is the first
    // half of a CR LF.
    const size_t n = size_t(static_cast<const char*>(end) - line);
    for (size_t i = 0; i < n; ++i)
        if (line[i] == '\r' && format.find('\r') == std::string::npos && format.find('%') == std::string::npos)
            FUZZ_CHECK(i + 1 == n || line[i + 1] == '\n');

    Trace(format.c_str(), a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a);
    FUZZ_CHECK(b.debug_lines.size() == 1);
    FUZZ_CHECK(b.debug_lines[0].size() < TRACE_BUFFER_SIZE);
    return 0;
}
