// C exports of the simulated PRYM.dll for time: put the simulated board's
// virtual clock in place of the real one for the DLLs under Wine.
//
// SimClock_UseBoardClock(1) redirects kernel32's GetTickCount and Sleep, for
// every module bound or looked up afterwards (a DLL loaded after the
// call), to the board's virtual millisecond clock, as the native build has
// it: a busy wait on the tick count or a Sleep then costs no real time, the
// board's firmware-side actors see the sleeps, and the board counts them.
// SimClock_UseBoardClock(0) puts kernel32's own entries back (a module bound
// in between keeps the board's clock). Natively the board's clock is the only
// one and both calls just answer 1. SimClock_Now: the board's milliseconds.
#pragma once

#include <stdint.h>

#include "sim/api.h"

#if defined(_WIN32) && !defined(_WIN64)
#define SIM_CLOCK_CDECL __attribute__((cdecl))
#else
#define SIM_CLOCK_CDECL
#endif

// 1 on success, 0 when kernel32's entries could not be redirected.
SIM_API int SIM_CLOCK_CDECL SimClock_UseBoardClock(int on);
SIM_API uint32_t SIM_CLOCK_CDECL SimClock_Now(void);
// Moves the board's virtual clock on by ms: the wall time that passed while
// a tool kept the board, as the native tools move it.
SIM_API void SIM_CLOCK_CDECL SimClock_Advance(uint32_t ms);
