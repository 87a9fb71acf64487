// The debug trace formatter. Writes character by character into one static
// buffer, most significant digit first, with no allocation and no run-time
// library, so that it links into the freestanding plug-in.
#include "platform/trace.h"

#include <stdarg.h>

#include "platform/os.h"

namespace {

char g_line[TRACE_BUFFER_SIZE];
// Next free position in g_line; the zero flag and width of the conversion
// being formatted. Reset at the start of each call or conversion.
uint32_t g_length;
bool g_zero_fill;
uint32_t g_width;

// Appends one character unless only the room for the NUL is left: a line
// longer than the buffer is cut, never written past its end.
void Put(char c) {
    if (g_length < TRACE_BUFFER_SIZE - 1) g_line[g_length++] = c;
}

// Appends value in the given base (10 or 16), padded to the current width,
// after the sign when negative is set.
void PutNumber(uint32_t value, uint32_t base, bool negative) {
    char digits[10];  // 4294967295 has ten decimal digits, FFFFFFFF eight hex ones
    uint32_t count = 0;
    do {
        uint32_t d = value % base;
        digits[count++] = char(d < 10 ? '0' + d : 'A' + (d - 10));
        value /= base;
    } while (value != 0);
    if (negative) Put('-');
    // Padding past a full line is dropped anyway; don't spin through a huge width.
    for (uint32_t pad = count; pad < g_width && g_length < TRACE_BUFFER_SIZE - 1; ++pad) Put(g_zero_fill ? '0' : ' ');
    while (count > 0) Put(digits[--count]);
}

const char* FormatV(const char* format, va_list args) {
    g_length = 0;
    for (const char* p = format; *p; ++p) {
        char c = *p;
        if (c == '\n') {
            Put('\r');
            Put('\n');
            continue;
        }
        if (c == '\r') continue;
        if (c != '%') {
            Put(c);
            continue;
        }
        g_zero_fill = false;
        g_width = 1;
        while (p[1] == '0') {
            g_zero_fill = true;
            ++p;
        }
        if (p[1] >= '1' && p[1] <= '9') {
            uint32_t width = 0;
            while (p[1] >= '0' && p[1] <= '9') {
                width = width * 10 + uint32_t(p[1] - '0');
                ++p;
            }
            g_width = width;
        }
        char conversion = *++p;
        switch (conversion) {
        case '\0':
            // A '%' at the very end: the output ends here.
            g_line[g_length] = '\0';
            return g_line;
        case '%': Put('%'); break;
        case 'x':
        case 'X': PutNumber(va_arg(args, uint32_t), 16, false); break;
        case 'd': {
            int32_t v = int32_t(va_arg(args, uint32_t));
            // The magnitude in unsigned arithmetic, so that of -2147483648 is 2147483648.
            PutNumber(v < 0 ? 0u - uint32_t(v) : uint32_t(v), 10, v < 0);
            break;
        }
        case 'u': PutNumber(va_arg(args, uint32_t), 10, false); break;
        case 'c': Put(char(va_arg(args, uint32_t) & 0xFF)); break;
        case 's':
            for (const char* s = va_arg(args, const char*); *s; ++s) Put(*s);
            break;
        default:
            // An unknown conversion appends nothing and takes no argument.
            break;
        }
    }
    g_line[g_length] = '\0';
    return g_line;
}

}  // namespace

extern "C" {

const char* TraceFormat(const char* format, ...) {
    if (!format) return "Null";
    va_list args;
    va_start(args, format);
    const char* line = FormatV(format, args);
    va_end(args);
    return line;
}

void Trace(const char* format, ...) {
    const char* line = "Null";
    if (format) {
        va_list args;
        va_start(args, format);
        line = FormatV(format, args);
        va_end(args);
    }
    OsDebugOutput(line);
}

}  // extern "C"
