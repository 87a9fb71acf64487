// Loading the plug-in on the simulated board, as the host's process attach
// would. The board comes from the board file (or is made for the command
// from the board options) before process attach, because the item
// constructors already read the hardware.
#include <cstdio>
#include <cstring>
#include <string>

#include "board_file.h"
#include "devices/smbus.h"
#include "firmware/board_state.h"
#include "firmware/default_firmware.h"
#include "plugin/dllmain.h"
#include "refhost.h"
#include "sim/board.h"
#include "tunerctl.h"

namespace {

struct CommandBoard {
    bool from_file = false;  // the board is the board file's
    bool write_back = false;
    uint64_t clock_wall_ms = 0;  // wall time the virtual clock was last moved to
    tools::BoardFile file;
};

CommandBoard& Current() {
    static CommandBoard b;
    return b;
}

// Commands that only read the board; every other command writes it back.
const char* const kReadingCommands[] = {"list", "info", "get", "readings", "watch", "serve"};

bool Reads(const std::string& command) {
    if (command == "board") return !BoardCommandWrites();
    for (const char* c : kReadingCommands)
        if (command == c) return true;
    return false;
}

// A board of the board options, as the tool always made one.
void BootOneOff(const Options& options) {
    sim::Board& board = sim::board();
    // ACPI tables, the global lock, the variable mailbox and the PCI host
    // bridge, as the board's firmware leaves them at boot.
    sim::DefaultFirmwareConfig config;
    // The options were checked by main.
    std::string error;
    sim::ParseProcessorVariants(options.cpu, &config.processor);
    for (const std::string& sensor : options.sensors) ParseSensorOption(sensor, &config.sensors, &error);
    if (!options.pmics.empty()) ParsePmicOption(options.pmics, &config.smbus.pmic_mask, &error);
    sim::InstallDefaultFirmware(board, config);
    // The fault is a setting of the installed controller, on before the
    // item constructors first reach the bus.
    sim::SmbusFault fault = sim::SmbusFault::None;
    if (!options.smbus_fault.empty() && ParseSmbusFault(options.smbus_fault, &fault, &error))
        sim::FindSmbus(board)->fault = fault;
}

int OpenBoardFile(const Options& options, const std::string& command) {
    CommandBoard& b = Current();
    b.from_file = true;
    std::string path = options.board_file.empty() ? tools::DefaultBoardFile() : options.board_file;
    // A board that is not there yet is made, which writes.
    bool reads = Reads(command) && tools::FileExists(tools::ResolvePath(path));
    std::string error;
    switch (b.file.Open(path, reads ? tools::BoardFile::kRead : tools::BoardFile::kWrite,
                        unsigned(options.lock_wait * 1000), &error)) {
    case tools::BoardFile::kOk: break;
    case tools::BoardFile::kBusy: std::fprintf(stderr, "tunerctl: %s\n", error.c_str()); return kExitBoardBusy;
    case tools::BoardFile::kError: std::fprintf(stderr, "tunerctl: %s\n", error.c_str()); return kExitBoardFile;
    }
    b.write_back = !reads;
    bool exists = b.file.Exists();
    sim::InstallToolBoard(sim::board(), sim::BoardProfile(), !exists);
    if (!exists) {
        // A new board as it ships, kept from now on.
        if (!b.file.Save(CommandBoardBackend(), &error)) {
            std::fprintf(stderr, "tunerctl: %s\n", error.c_str());
            return kExitBoardFile;
        }
    } else if (!b.file.Load(CommandBoardBackend(), &error)) {
        std::fprintf(stderr, "tunerctl: %s\n", error.c_str());
        return kExitBoardFile;
    }
    b.clock_wall_ms = tools::WallMilliseconds();
    return 0;
}

}  // namespace

bool BoardIsOneOff(const Options& o) {
    return !o.cpu.empty() || !o.sensors.empty() || !o.pmics.empty() || !o.smbus_fault.empty();
}

tools::BoardFile& CommandBoardFile() { return Current().file; }

tools::BoardBackend CommandBoardBackend() {
    return {[](uint64_t wall_ms) { return sim::SaveBoardState(sim::board(), wall_ms); },
            [](const uint8_t* data, size_t size, uint64_t wall_ms, std::string* error) {
                return sim::LoadBoardState(sim::board(), data, size, wall_ms, error);
            }};
}

void MarkBoardChanged() { Current().write_back = true; }

void KeepBoardTime() {
    CommandBoard& b = Current();
    if (!b.from_file) return;
    uint64_t now = tools::WallMilliseconds();
    if (now > b.clock_wall_ms) {
        uint64_t step = now - b.clock_wall_ms;
        if (step > sim::kLongestIdleMs) step = sim::kLongestIdleMs;
        sim::board().now_ms += uint32_t(step);
    }
    b.clock_wall_ms = now;
}

void ForgetBoardRecords() { sim::ForgetAccessRecords(sim::board()); }

int BootPlugin(const Options& options, const std::string& command) {
    sim::Board& board = sim::ResetBoard();
    board.echo_debug = options.trace;
    if (BoardIsOneOff(options)) {
        if (command == "board") {
            std::fprintf(stderr,
                         "tunerctl: the board options (--cpu, --sensor, --pmics, --smbus-fault) make a board for one "
                         "command; 'board' works on the board file (--board FILE, 'board variant', 'board fault')\n");
            return 2;
        }
        BootOneOff(options);
    } else if (int rc = OpenBoardFile(options, command)) {
        return rc;
    }
    if (command == "board") return 0;
    RefHostReset();
    DllMain(nullptr, DLL_REASON_PROCESS_ATTACH, nullptr);
    return 0;
}

// A board that commands only read for this long is written back by a reading
// command when it can be: its clock moves on from the last save by at most
// an hour, and would stand still for a board that is only ever read.
constexpr uint64_t kRefreshAfterMs = 10 * 60 * 1000;

int FinishCommand(int status) {
    CommandBoard& b = Current();
    if (!b.from_file) return status;
    KeepBoardTime();
    std::string error;
    if (!b.write_back) {
        // Quietly: a read-only board stays as it is.
        if (b.file.AgeMs() > kRefreshAfterMs) b.file.Save(CommandBoardBackend(), &error);
        return status;
    }
    if (b.file.Save(CommandBoardBackend(), &error)) return status;
    std::fprintf(stderr, "tunerctl: %s\n", error.c_str());
    return kExitBoardFile;
}
