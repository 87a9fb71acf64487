// The board file of a command, as both builds open it: the native tool with
// the simulated board in its own process (boot.cpp), tunerctl.exe with the
// board behind the simulated PRYM.dll (boot_windows.cpp).
#include "board_file.h"

#include <cstdio>

namespace {

// Commands that only read the board; every other command writes it back.
const char* const kReadingCommands[] = {"list", "info", "get", "readings", "watch", "serve"};

}  // namespace

bool BoardIsOneOff(const Options& o) {
    return !o.cpu.empty() || !o.sensors.empty() || !o.pmics.empty() || !o.smbus_fault.empty();
}

bool CommandOnlyReads(const std::string& command) {
    for (const char* c : kReadingCommands)
        if (command == c) return true;
    return false;
}

int OpenCommandBoardFile(const Options& options, bool only_reads, CommandBoard* b) {
    b->from_file = true;
    std::string path = options.board_file.empty() ? tools::DefaultBoardFile() : options.board_file;
    // A board that is not there yet is made, which writes.
    bool reads = only_reads && tools::FileExists(tools::ResolvePath(path));
    std::string error;
    switch (b->file.Open(path, reads ? tools::BoardFile::kRead : tools::BoardFile::kWrite,
                         unsigned(options.lock_wait * 1000), &error)) {
    case tools::BoardFile::kOk: break;
    case tools::BoardFile::kBusy: std::fprintf(stderr, "tunerctl: %s\n", error.c_str()); return kExitBoardBusy;
    case tools::BoardFile::kError: std::fprintf(stderr, "tunerctl: %s\n", error.c_str()); return kExitBoardFile;
    }
    b->write_back = !reads;
    return 0;
}
