// tunerctl.exe: the real tunerplug32.dll loaded through the reference
// KORVA.dll, on the simulated PRYM.dll beside it (under Wine), whose board is
// the board file's, as the native tool keeps it; or, with the board options,
// a board made for this command only. The simulator is reached through its
// exports (sim/include/sim/*_api.h), the items through the host's RefHost*
// calls, exactly as in the native tool.
#include <windows.h>

#include <cstdio>
#include <string>

#include "board_file.h"
#include "firmware/board_state.h"
#include "refhost.h"
#include "sim/acpi_api.h"
#include "sim/api.h"
#include "sim/board_api.h"
#include "sim/clock_api.h"
#include "sim/flash_api.h"
#include "sim/processor_api.h"
#include "sim/smbus_api.h"
#include "tools/common/board_state.h"
#include "tools/common/cli.h"
#include "tunerctl.h"

namespace {

constexpr const char* kPluginDll = "tunerplug32.dll";

struct CommandBoard {
    tools::BoardFile file;
    bool from_file = false;
    bool write_back = false;
    uint64_t clock_wall_ms = 0;  // wall time the virtual clock was last moved to
};
CommandBoard& Current() {
    static CommandBoard b;
    return b;
}

// Commands that only read the board; every other command writes it back.
const char* const kReadingCommands[] = {"list", "info", "get", "readings", "watch", "serve"};

bool Reads(const std::string& command) {
    for (const char* c : kReadingCommands)
        if (command == c) return true;
    return false;
}

tools::BoardBackend Backend() {
    return {[](uint64_t wall_ms) {
                std::vector<uint8_t> bytes(SimBoard_SaveState(nullptr, 0, wall_ms));
                SimBoard_SaveState(bytes.data(), uint32_t(bytes.size()), wall_ms);
                return bytes;
            },
            [](const uint8_t* data, size_t size, uint64_t wall_ms, std::string* error) {
                char why[256] = {};
                if (SimBoard_LoadState(data, uint32_t(size), wall_ms, why, sizeof why)) return true;
                *error = why;
                return false;
            }};
}

// The plug-in's debug output, on stderr with --trace.
LONG CALLBACK EchoTrace(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    if (r->ExceptionCode != DBG_PRINTEXCEPTION_C || r->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    const char* text = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
    std::fwrite(text, 1, strnlen(text, size_t(r->ExceptionInformation[0])), stderr);
    return EXCEPTION_CONTINUE_EXECUTION;
}

// The faults the simulated PRYM.dll's API takes, by the names the native
// tool gives them.
struct SmbusFaultCode {
    const char* name;
    sim::SmbusFault fault;
    uint32_t code;
};
const SmbusFaultCode kSmbusFaultCodes[] = {
    {"none", sim::SmbusFault::None, SIM_SMBUS_FAULT_NONE},
    {"semaphore-held", sim::SmbusFault::SemaphoreHeld, SIM_SMBUS_FAULT_SEMAPHORE_HELD},
    {"no-completion", sim::SmbusFault::NoCompletion, SIM_SMBUS_FAULT_NO_COMPLETION},
    {"bus-error", sim::SmbusFault::BusError, SIM_SMBUS_FAULT_BUS_ERROR},
};

int BootOneOff(const Options& options) {
    if (!options.sensors.empty()) {
        std::fprintf(stderr,
                     "tunerctl: --sensor is the native tool's; the Windows build reads the board file's "
                     "sensors or the as-shipped ones\n");
        return tools::kExitUsage;
    }
    SimBoard_Reset();
    if (SimProcessor_InstallBoard(options.cpu.c_str()) != 1) {
        std::fprintf(stderr, "tunerctl: --cpu: the simulator does not know the variants '%s'\n", options.cpu.c_str());
        return tools::kExitUsage;
    }
    std::string error;
    if (!options.pmics.empty()) {
        uint8_t mask = 0;
        ParsePmicOption(options.pmics, &mask, &error);
        SimSmbus_SetPmics(mask);
    }
    for (const SmbusFaultCode& f : kSmbusFaultCodes)
        if (options.smbus_fault == f.name) SimSmbus_SetFault(f.code);
    return 0;
}

int OpenBoardFile(const Options& options, const std::string& command) {
    CommandBoard& b = Current();
    b.from_file = true;
    std::string path = options.board_file.empty() ? tools::DefaultBoardFile() : options.board_file;
    bool reads = Reads(command) && tools::FileExists(tools::ResolvePath(path));
    std::string error;
    switch (b.file.Open(path, reads ? tools::BoardFile::kRead : tools::BoardFile::kWrite,
                        unsigned(options.lock_wait * 1000), &error)) {
    case tools::BoardFile::kOk: break;
    case tools::BoardFile::kBusy: std::fprintf(stderr, "tunerctl: %s\n", error.c_str()); return kExitBoardBusy;
    case tools::BoardFile::kError: std::fprintf(stderr, "tunerctl: %s\n", error.c_str()); return kExitBoardFile;
    }
    b.write_back = !reads;
    SimBoard_Reset();
    bool exists = b.file.Exists();
    // A board the file gives needs no factory image built first.
    SimBoard_InstallToolBoard(exists ? 0 : 1);
    bool ok = exists ? b.file.Load(Backend(), &error) : b.file.Save(Backend(), &error);
    if (!ok) {
        std::fprintf(stderr, "tunerctl: %s\n", error.c_str());
        return kExitBoardFile;
    }
    b.clock_wall_ms = tools::WallMilliseconds();
    return 0;
}

}  // namespace

tools::BoardFile& CommandBoardFile() { return Current().file; }

tools::BoardBackend CommandBoardBackend() { return Backend(); }

void KeepBoardTime() {
    CommandBoard& b = Current();
    if (!b.from_file) return;
    uint64_t now = tools::WallMilliseconds();
    if (now > b.clock_wall_ms) {
        uint64_t step = now - b.clock_wall_ms;
        if (step > sim::kLongestIdleMs) step = sim::kLongestIdleMs;
        SimClock_Advance(uint32_t(step));
    }
    b.clock_wall_ms = now;
}

void ForgetBoardRecords() { SimBoard_ForgetRecords(); }

std::string SmbusFaultNames() {
    std::string s;
    for (const SmbusFaultCode& f : kSmbusFaultCodes) s += std::string(s.empty() ? "" : ", ") + f.name;
    return s;
}

bool ParseSmbusFault(const std::string& text, sim::SmbusFault* fault, std::string* error) {
    for (const SmbusFaultCode& f : kSmbusFaultCodes)
        if (text == f.name) {
            *fault = f.fault;
            return true;
        }
    *error = "no SMBus fault '" + text + "'; the faults are " + SmbusFaultNames();
    return false;
}

bool BoardIsOneOff(const Options& o) {
    return !o.cpu.empty() || !o.sensors.empty() || !o.pmics.empty() || !o.smbus_fault.empty();
}

int BootPlugin(const Options& options, const std::string& command) {
    if (options.trace) AddVectoredExceptionHandler(1, EchoTrace);
    int rc = BoardIsOneOff(options) ? BootOneOff(options) : OpenBoardFile(options, command);
    if (rc) return rc;
    // Wine's own firmware-table service has no ACPI tables; the simulator's does.
    SimAcpi_FirmwareTableService(1);
    RefHostReset();
    if (!LoadLibraryA(kPluginDll)) {
        std::fprintf(stderr, "tunerctl: cannot load %s (error %lu); it belongs beside tunerctl.exe\n", kPluginDll,
                     GetLastError());
        return kExitBoardFile;
    }
    return 0;
}

int FinishCommand(int status) {
    CommandBoard& b = Current();
    if (!b.from_file) return status;
    std::string error;
    // As the native tool: a board only read for ten minutes is written back
    // quietly when it can be, so that its clock keeps moving.
    if (!b.write_back) {
        if (b.file.AgeMs() > 10 * 60 * 1000) b.file.Save(Backend(), &error);
        return status;
    }
    if (b.file.Save(Backend(), &error)) return status;
    std::fprintf(stderr, "tunerctl: %s\n", error.c_str());
    return kExitBoardFile;
}

// The board command works on the simulator's insides: native tool only.
void DeclareBoard(CLI::App* sub, CommandArgs*) { sub->allow_extras(); }
int RunBoard(const CommandArgs&) {
    std::fprintf(stderr, "tunerctl: 'board' is the native tool's (out/bin/tunerctl); both use the same board file\n");
    return tools::kExitUsage;
}
bool BoardCommandWrites() { return false; }

// ---- the board's record of what went wrong ----

BoardProbe ProbeBoard() {
    BoardProbe p;
    SimSmbusInfo info{};
    info.size = sizeof info;
    if (SimSmbus_GetInfo(&info) == 1) {
        p.smbus_transactions = info.transactions;
        p.smbus_errors = info.errors;
    }
    return p;
}

// The simulator does not say which fault its controller has; the options do.
std::string BoardSmbusFault() { return ""; }

void WaitBetweenPolls(uint32_t ms) { Sleep(ms); }
