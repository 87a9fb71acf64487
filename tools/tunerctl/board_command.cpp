// tunerctl board show|reset|variant NAMES|fault PART KIND|fault clear|image FILE:
// what the board in the board file is, and changing which board it is.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "board_file.h"
#include "firmware/board_state.h"
#include "firmware/flash.h"
#include "sim/board.h"
#include "tools/common/files.h"
#include "tools/common/image_records.h"

namespace {

// kNone stands until a subcommand's callback has run; RunBoard turns it into status 2.
enum class Action { kNone, kShow, kReset, kVariant, kFault, kImage };

struct BoardArgs {
    Action action = Action::kNone;
    std::string variants;
    std::vector<std::string> fault;
    std::string image;
};

// DeclareBoard binds options and callbacks to this object by reference, and the handlers read it
// after parsing. It therefore has to outlive both, which the function-local static ensures.
BoardArgs& Args() {
    static BoardArgs a;
    return a;
}

// Hours are not wrapped into days: 3723004 ms gives 1:02:03.004, and 100 hours gives
// 100:00:00.000.
std::string ClockText(uint64_t ms) {
    char text[64];
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%03llu", (unsigned long long)(ms / 3600000),
                  (unsigned long long)(ms / 60000 % 60), (unsigned long long)(ms / 1000 % 60),
                  (unsigned long long)(ms % 1000));
    return text;
}

// Milliseconds are dropped, as time_t is used in whole seconds. The two platform calls take their
// arguments in opposite order.
std::string WallText(uint64_t wall_ms) {
    std::time_t t = std::time_t(wall_ms / 1000);
    std::tm tm = {};
#if defined(_WIN32)
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

// Combines two sources: the summary is parsed from the bytes of the board file, while the firmware
// identity and the current clock come from the simulated board already loaded from it. Both file
// steps share one error text, and a failure returns before anything is printed.
int Show() {
    tools::BoardFile& file = CommandBoardFile();
    std::vector<uint8_t> bytes;
    std::string error;
    sim::BoardStateSummary summary;
    if (!file.Read(&bytes, &error) || !sim::ReadBoardStateSummary(bytes.data(), bytes.size(), &summary, &error)) {
        std::fprintf(stderr, "tunerctl: %s\n", error.c_str());
        return kExitBoardFile;
    }
    uint64_t now = tools::WallMilliseconds();
    std::printf("board:    %s\n", file.path().c_str());
    if (file.resolved() != file.path()) std::printf("file:     %s\n", file.resolved().c_str());
    std::printf("format:   version %u, %u sections, %zu bytes\n", sim::kBoardStateVersion, summary.sections,
                bytes.size());
    std::printf("variant:  %s\n", sim::BoardVariantText(summary.profile).c_str());
    std::printf("faults:   %s\n", sim::BoardFaultText(summary.profile).c_str());
    // What the flash holds, as a flash utility reads its identity record.
    tools::Identity id = tools::ReadIdentity(sim::FindFlash(sim::board())->data());
    std::printf("firmware: %s\n", id.found ? tools::IdentityText(id).c_str()
                                           : "no identity record (a damaged or "
                                             "interrupted image)");
    std::printf("clock:    %s of virtual time (%s at the last save; idle time counts, up to an hour)\n",
                ClockText(sim::board().now_ms).c_str(), ClockText(summary.clock_ms).c_str());
    // If the wall clock was set back since the save, the unsigned difference would wrap to a huge
    // number, so the age is shown as 0.
    std::printf("saved:    %s (%llu s ago)\n", WallText(summary.saved_wall_ms).c_str(),
                (unsigned long long)(now > summary.saved_wall_ms ? (now - summary.saved_wall_ms) / 1000 : 0));
    return 0;
}

// Falls back to a default profile when the board has none. The callers copy the result before
// parsing into it, so a refused variant or fault does not touch the board's own profile.
const sim::BoardProfile& Profile() {
    static const sim::BoardProfile shipped;
    const sim::BoardProfile* p = sim::FindBoardProfile(sim::board());
    return p ? *p : shipped;
}

int Variant() {
    sim::BoardProfile profile = Profile();
    std::string error;
    if (!sim::ParseBoardVariants(Args().variants, &profile, &error)) {
        std::fprintf(stderr, "tunerctl: board variant: %s\n", error.c_str());
        return 2;
    }
    // Another board under the same firmware: the flash, the firmware's
    // variables and the clock carry over, the hardware powers up anew.
    uint64_t wall = tools::WallMilliseconds();
    // The state has to be saved before ResetBoard, because afterwards sim::board() is the new
    // board. Save and load get the same wall time, so the swap itself does not count as time
    // passed between them.
    std::vector<uint8_t> kept = sim::SaveBoardState(sim::board(), wall);
    sim::Board& board = sim::ResetBoard();
    sim::InstallToolBoard(board, profile);
    // The hardware is installed with the new profile first, then the kFirmware scope limits what
    // is loaded over it. Loading the full state would bring back the old hardware too.
    if (!sim::LoadBoardState(board, kept.data(), kept.size(), wall, &error, sim::StateScope::kFirmware)) {
        std::fprintf(stderr, "tunerctl: board variant: %s\n", error.c_str());
        return kExitBoardFile;
    }
    std::printf(
        "board: %s is now variant %s; its flash, firmware settings and clock are kept, its hardware "
        "starts as it powers up\n",
        CommandBoardFile().path().c_str(), sim::BoardVariantText(profile).c_str());
    return 0;
}

// Unlike Variant, this applies the profile to the board as it stands, without a reset, so no state
// has to be saved and loaded again.
int Fault() {
    sim::BoardProfile profile = Profile();
    std::string error;
    if (!sim::ParseBoardFault(Args().fault, &profile, &error)) {
        std::fprintf(stderr, "tunerctl: board fault: %s\n", error.c_str());
        return 2;
    }
    sim::ApplyBoardProfile(sim::board(), profile);
    std::printf("board: %s faults: %s\n", CommandBoardFile().path().c_str(), sim::BoardFaultText(profile).c_str());
    return 0;
}

// Nothing of the old board is saved first, so its flash contents, settings and clock are gone once
// the new one is written back.
int Reset() {
    sim::Board& board = sim::ResetBoard();
    sim::InstallToolBoard(board);
    std::printf("board: %s is a new board as it ships (variant default, no faults, clock 0)\n",
                CommandBoardFile().path().c_str());
    return 0;
}

// The bytes come from the flash of the loaded board and not from the board file, whose format
// holds more than the flash.
int Image() {
    sim::FlashModel* flash = sim::FindFlash(sim::board());
    std::string error;
    if (!tools::WriteFileReplacing(Args().image, flash->data(), sim::flash::kSize, &error)) {
        std::fprintf(stderr, "tunerctl: %s\n", error.c_str());
        return kExitBoardFile;
    }
    std::printf("board: the 16 MiB flash of %s is in %s\n", CommandBoardFile().path().c_str(), Args().image.c_str());
    return 0;
}

}  // namespace

// Parsing only records the choice; RunBoard acts on it later. The action must be set by then and
// even before BootPlugin opens the board file, which asks BoardCommandWrites whether to open it
// for reading or writing.
void DeclareBoard(CLI::App* sub, CommandArgs*) {
    BoardArgs& a = Args();
    sub->require_subcommand(1, 1);
    sub->add_subcommand("show", "the board file: its variant, faults, virtual clock and when it was saved")
        ->callback([&a] { a.action = Action::kShow; });
    sub->add_subcommand("reset", "a new board as it ships in the board file (factory firmware, default settings)")
        ->callback([&a] { a.action = Action::kReset; });
    CLI::App* variant =
        sub->add_subcommand("variant", "make the board another variant; the flash, firmware settings and clock stay");
    // CLI11 takes an empty string from a validator as acceptance and other text as the error. The
    // names are tried on a throwaway profile here, and Variant parses them again onto the board's
    // real one.
    variant->add_option("NAMES", a.variants, std::string("comma-separated: ") + sim::kBoardVariantNames)
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) {
                sim::BoardProfile probe;
                std::string error;
                return sim::ParseBoardVariants(text, &probe, &error) ? std::string() : error;
            },
            "", "variants"));
    variant->callback([&a] { a.action = Action::kVariant; });
    CLI::App* fault = sub->add_subcommand("fault", std::string("inject or clear a fault: ") + sim::kBoardFaultNames);
    // One word for "clear", two for a part and its fault.
    fault->add_option("FAULT", a.fault, "a part and its fault (smbus bus-error, mailbox busy), or clear")
        ->required()
        ->expected(1, 2);
    // The check sits in the callback because a validator sees one word at a time, while
    // ParseBoardFault needs them together.
    fault->callback([&a] {
        a.action = Action::kFault;
        sim::BoardProfile probe;
        std::string error;
        if (!sim::ParseBoardFault(a.fault, &probe, &error)) throw CLI::ValidationError("FAULT", error);
    });
    CLI::App* image =
        sub->add_subcommand("image", "write the board's 16 MiB flash into a file, as a programmer reads it");
    image->add_option("FILE", a.image, "the image file to write")->required();
    image->callback([&a] { a.action = Action::kImage; });
}

// Whatever is not excluded here counts as writing, so a new action that only reads must be added,
// or the board file is opened for writing and saved.
bool BoardCommandWrites() { return Args().action != Action::kShow && Args().action != Action::kImage; }

// MarkBoardChanged only sets a flag. The save itself happens in FinishCommand, after the handler
// has replaced or altered the board.
int RunBoard(const CommandArgs&) {
    switch (Args().action) {
    case Action::kShow: return Show();
    case Action::kImage: return Image();
    case Action::kReset: MarkBoardChanged(); return Reset();
    case Action::kVariant: MarkBoardChanged(); return Variant();
    case Action::kFault: MarkBoardChanged(); return Fault();
    case Action::kNone: break;
    }
    return 2;
}
