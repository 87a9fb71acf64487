// Linked into every end-to-end test program of the plug-in: before main() (and
// so before any test loads the plug-in) the plug-in's GetTickCount and Sleep
// become the simulated board's virtual clock, as in the native tests. The
// waits the items make (a mailbox poll, a held SMBus semaphore, a global lock
// that stays owned) then cost no real time under Wine, whose tick count moves
// in steps of about 16 ms, and the board sees every sleep.
#include <cstdio>
#include <cstdlib>

#include "sim/clock_api.h"

namespace {

struct UseBoardClock {
    UseBoardClock() {
        if (SimClock_UseBoardClock(1) != 1) {
            std::fprintf(stderr, "could not put the board's clock in place of kernel32's\n");
            std::exit(3);
        }
    }
};

const UseBoardClock g_use_board_clock;

}  // namespace
