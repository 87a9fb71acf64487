// The debug trace: one formatted line per call, sent to the debugger.
//
// TraceFormat formats into one static 128-byte buffer (127 characters and the
// terminating NUL) and returns it; the text stays valid until the next call.
// Conversions: %x %X (upper-case hex), %d, %u, %c, %s, %%, with an optional
// zero flag and decimal width ("%08X"); every numeric argument is a 32-bit
// value. A line feed goes out as CR LF, a carriage return of the format is
// dropped. Output that does not fit is cut at 127 characters. A null format
// returns the constant text "Null" and leaves the buffer as it was.
//
// Not re-entrant: the buffer and the conversion state are unguarded statics,
// which is fine because the plug-in is called one callback at a time.
#pragma once

#include <stdint.h>

// Size of the static line buffer, including the terminating NUL.
#define TRACE_BUFFER_SIZE 128

#ifdef __cplusplus
extern "C" {
#endif

const char* TraceFormat(const char* format, ...);
// TraceFormat, then the result to OsDebugOutput (OutputDebugStringA).
void Trace(const char* format, ...);

#ifdef __cplusplus
}
#endif
