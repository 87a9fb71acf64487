// A whole simulated board in one file: the tools keep their board in it
// between commands (tools/common/board_state.h has the file handling).
//
// The board's profile says which board it is: its variants and the faults
// chosen for it. Everything else is the models' own state, each model
// writing and reading its part (SaveState/LoadState):
//
//   offset  size  field
//   0       8     magic "SIMBOARD"
//   8       4     format version (kBoardStateVersion)
//   12      4     number of sections
//   16      8     bytes after the header
//   24      4     CRC-32 of the bytes after the header
//   28      4     0
//   32            sections: a four-character tag, the length (32 bits) and
//                 that many bytes, in the order of the section table
//
// Sections: PROF the profile, CLCK the virtual clock and the wall time of
// the save, CORE the plain MSR file and CMOS, FLSH the flash, VARS the
// variable store, ACPI the PM1 registers and the global lock, CPU the
// processor's mailbox state and graphics ratio bytes, PCI configuration
// space, SIO the Super I/O chip (configuration, GPIO, hardware monitor
// banks), PADS the chipset GPIO pads, SMB the SMBus controller and its
// devices' registers (regulator, board voltage controller, PMICs), SENS the
// sensor window, CLIM the living board's load, heat and fan model. A
// section whose model the board lacks is skipped, a model without its
// section keeps what its install gave it. What belongs to one command only
// (access logs, counters, the flash utility's injected flash faults, a
// capsule being uploaded) is not kept.
//
// All numbers little-endian. Everything here runs in the simulated PRYM.dll
// as well (sim/board_api.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "devices/smbus.h"
#include "sim/board.h"

namespace sim {

constexpr char kBoardStateMagic[8] = {'S', 'I', 'M', 'B', 'O', 'A', 'R', 'D'};
constexpr uint32_t kBoardStateVersion = 1;
constexpr uint32_t kBoardStateHeaderSize = 32;
// Between two commands the board's clock moves on by the wall time that
// passed, at most this much (a board left for a week comes back an hour on).
constexpr uint64_t kLongestIdleMs = 3600 * 1000;

// Which board this is: its variants and faults, as names.
struct BoardProfile {
    // Processor variants, as ParseProcessorVariants takes them ("no-igd,...").
    std::string processor;
    uint8_t pmic_mask = 0x03;       // bit i: a PMIC on module i
    bool regulator_offset = false;  // both regulator rails in offset mode
    SmbusFault smbus_fault = SmbusFault::None;
    bool mailbox_busy = false;  // the overclocking mailbox never finishes
};

// Board variants by name, comma-separated: the processor variants and
// "one-pmic", "no-pmic", "regulator-offset"; "default" for the board as it
// ships. False with *error for an unknown name.
bool ParseBoardVariants(const std::string& text, BoardProfile* profile, std::string* error);
extern const char kBoardVariantNames[];
// "smbus KIND" (KIND as ParseSmbusFaultName; "smbus none" clears it),
// "mailbox busy", "mailbox none", "clear" (every fault off): the fault words
// of `tunerctl board fault`.
bool ParseBoardFault(const std::vector<std::string>& words, BoardProfile* profile, std::string* error);
extern const char kBoardFaultNames[];
// "no-igd,one-pmic" or "default"; "none" or "smbus bus-error, mailbox busy".
std::string BoardVariantText(const BoardProfile& profile);
std::string BoardFaultText(const BoardProfile& profile);

// The board as a tool boots it: the default firmware and the update
// firmware with the factory image (an erased flash without factory_image,
// for a board whose flash a state file gives next), then the profile. A
// living board: the sensor window follows the climate model
// (devices/climate.h).
void InstallToolBoard(Board& board, const BoardProfile& profile = BoardProfile(), bool factory_image = true);
// Drops the records the board keeps of every access for the tests that look
// at them: the log, debug lines, SMIs, POST codes, callbacks and each model's
// requests. A tool that runs the board for hours calls it between two
// passes, so that the records do not grow without end; nothing the board
// holds changes.
void ForgetAccessRecords(Board& board);
// Puts a profile on a board whose firmware is installed: the processor of
// its variants (in place), the PMICs, the regulator's mode, the faults; the
// board keeps it (FindBoardProfile) and becomes a living board whose
// firmware keeps its variables in the flash (firmware/nvram.h).
void ApplyBoardProfile(Board& board, const BoardProfile& profile);
// The profile the board carries (null when none was applied).
const BoardProfile* FindBoardProfile(Board& board);

// The whole board; wall_ms is the time of the save (milliseconds since
// 1970), which the next load measures the idle time from.
std::vector<uint8_t> SaveBoardState(Board& board, uint64_t wall_ms);

// What a load puts back: everything, or only what the firmware keeps when
// the board's hardware changes (flash, variable store, the clock).
enum class StateScope { kWhole, kFirmware };
// Checks the file (magic, version, length, checksum, sections) before it
// changes anything; then applies the profile and the models' states and
// moves the clock on by the idle time up to wall_ms (at most kLongestIdleMs).
// False with *error saying what is wrong ("truncated: ...", "corrupt: ...",
// "format version 7; this build reads version 1", ...).
bool LoadBoardState(Board& board, const uint8_t* data, size_t size, uint64_t wall_ms, std::string* error,
                    StateScope scope = StateScope::kWhole);

// What a state file says about itself without loading it: the profile, the
// virtual clock and the wall time of its save. False with *error as above.
struct BoardStateSummary {
    BoardProfile profile;
    uint32_t clock_ms = 0;
    uint64_t saved_wall_ms = 0;
    uint32_t sections = 0;
};
bool ReadBoardStateSummary(const uint8_t* data, size_t size, BoardStateSummary* out, std::string* error);

}  // namespace sim
