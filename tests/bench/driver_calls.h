// Driver calls of the plug-in on the simulated board, by kind, against what
// the access routines' rules demand for the same work.
//
// The simulator's access log of a stretch of work (a plug-in load, one item
// read) is split into the accesses of the platform routines that have a rule
// of their own (driver_costs.md beside this file: an overclocking-mailbox
// request, an SMBus byte, a Super I/O or hardware-monitor register, the global
// lock around a reading, a firmware-variable get or set, a one-page physical
// access, the SMBus base lookup) and the accesses an item makes itself (its
// own MSRs, CPUID, the sensor window, the ACPI table walk). Each routine's
// accesses are matched, in order, against the exact sequence its rule
// prescribes for what the board answered (a busy bit seen twice is two
// polls); what the rules demand is the sum of the matched sequences and of the
// item's own accesses. An access at a routine's registers that fits no
// sequence (an extra poll, a second map, a stray write) is counted but not
// demanded, so the measured count then exceeds the demand.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "sim/board.h"

namespace bench {

enum Kind {
    kPortReads,
    kPortWrites,
    kMsrReads,
    kMsrWrites,
    kMaps,
    kUnmaps,
    kSmis,
    kMailboxRequests,
    kSmbusTransactions,
    kCpuid,
    kSleeps,
    kWaitedMs,  // simulated milliseconds; demanded: the waits the rules prescribe
    kKinds
};

// Short names, as the kept figures and the table use them.
extern const char* const kKindNames[kKinds];

struct Counts {
    uint64_t n[kKinds] = {};
    Counts& operator+=(const Counts& o) {
        for (int k = 0; k < kKinds; ++k) n[k] += o.n[k];
        return *this;
    }
};

// The platform routines with a rule of their own, as matched.
enum Routine {
    kOcMailboxRequest,
    kSmbusByte,
    kSuperIoTransaction,
    kHwmRegister,
    kGlobalLockAcquire,
    kGlobalLockRelease,
    kVariableGet,
    kVariableSet,
    kPageAccess,
    kSmbusBaseLookup,
    kRoutines
};
extern const char* const kRoutineNames[kRoutines];

struct Tally {
    Counts measured, demanded;
    uint64_t routines[kRoutines] = {};
    uint64_t unmatched = 0;  // accesses at a routine's registers that fit no sequence
    Tally& operator+=(const Tally& o);
};

// Where the current board's firmware put what the routines reach.
struct BoardPlaces {
    uint16_t smbus_base = 0;
    uint16_t pm1a_port = 0;
    uint16_t smi_cmd_port = 0;
    uint64_t facs = 0;
    uint64_t mailbox = 0;
};
BoardPlaces PlacesOf(sim::Board& board);

// A stretch of work on the board: the log entries it added and the counters
// that are not in the log.
struct Mark {
    size_t log = 0;
    uint64_t cpuid = 0, now_ms = 0;
};
Mark MarkOf(const sim::Board& board);
Tally TallySince(const sim::Board& board, const Mark& from, const BoardPlaces& places);

// One row of the cost table: a piece of the plug-in's work on a fresh default
// board, with the tally of each item where it is made of item accesses.
struct Phase {
    std::string key;  // as in the kept figures
    std::string name;
    Tally tally;
    uint32_t items = 0;  // the items read or written (the writes: those that took the value)
    struct Item {
        uint32_t id;
        Tally tally;
    };
    std::vector<Item> per_item;
};

// Load, read of every registered item, write of every item with its own value
// (what a host's "apply" of an unchanged page does), monitoring poll (every
// reading of group 0x06), in this order, on one fresh default board.
std::vector<Phase> RunPluginPhases();

// Figures kept in the repository beside a benchmark: lines
// "KEY NAME=COUNT ...", '#' starts a comment; a missing file holds none.
// Written in the order given.
using Figure = std::vector<std::pair<std::string, uint64_t>>;
using Figures = std::vector<std::pair<std::string, Figure>>;
Figures ReadFigures(const std::string& path);
bool WriteFigures(const std::string& path, const Figures& figures, const std::string& heading);
// The count NAME under KEY, or null.
const uint64_t* FindFigure(const Figures& figures, const std::string& key, const std::string& name);
// "=", "+3", "-1", or "new" when nothing was kept.
std::string ChangeAgainst(uint64_t now, const uint64_t* kept);
Figure FigureOf(const Counts& counts);

}  // namespace bench
