// Time exports of the simulated PRYM.dll: the board's virtual clock in place
// of kernel32's for the DLLs under Wine.
#include "sim/clock_api.h"

#include "api/kernel32_redirect.h"
#include "sim/board.h"

using sim::board;

namespace {

#if defined(_WIN32)

DWORD WINAPI BoardTickCount(void) { return board().TickCount(); }
VOID WINAPI BoardSleep(DWORD ms) { board().Sleep(ms); }

sim::Kernel32Redirect g_tick_count("GetTickCount");
sim::Kernel32Redirect g_sleep("Sleep");

#endif  // _WIN32

}  // namespace

SIM_API int SIM_CLOCK_CDECL SimClock_UseBoardClock(int on) {
#if defined(_WIN32)
    bool ok = g_tick_count.Set(on != 0, reinterpret_cast<void*>(&BoardTickCount));
    ok = g_sleep.Set(on != 0, reinterpret_cast<void*>(&BoardSleep)) && ok;
    return ok ? 1 : 0;
#else
    (void)on;
    return 1;
#endif
}

SIM_API uint32_t SIM_CLOCK_CDECL SimClock_Now(void) { return board().now_ms; }

SIM_API void SIM_CLOCK_CDECL SimClock_Advance(uint32_t ms) { board().now_ms += ms; }
