// The simulated board's own record of what went wrong during a command: the
// SMBus transactions that no device answered (an injected controller fault,
// a module that is not there).
#include <unistd.h>

#include "board_file.h"
#include "devices/smbus.h"
#include "sim/board.h"
#include "tunerctl.h"

BoardProbe ProbeBoard() {
    BoardProbe p;
    if (sim::SmbusHost* smbus = sim::FindSmbus(sim::board())) {
        p.smbus_transactions = uint32_t(smbus->transactions.size());
        p.smbus_status_reads = smbus->status_reads;
        for (const sim::SmbusTransaction& t : smbus->transactions)
            if (!t.acked) ++p.smbus_errors;
    }
    return p;
}

void WaitBetweenPolls(uint32_t ms) {
    usleep(useconds_t(ms) * 1000);
    // The board lives on meanwhile: its clock follows the wall clock.
    KeepBoardTime();
}

std::string BoardSmbusFault() {
    sim::SmbusHost* smbus = sim::FindSmbus(sim::board());
    if (!smbus) return "";
    switch (smbus->fault) {
    case sim::SmbusFault::SemaphoreHeld: return "semaphore-held";
    case sim::SmbusFault::NoCompletion: return "no-completion";
    case sim::SmbusFault::BusError: return "bus-error";
    case sim::SmbusFault::None: break;
    }
    return "";
}
