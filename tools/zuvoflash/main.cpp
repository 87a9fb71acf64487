// zuvoflash [options] COMMAND [ARG]: the command line and the command table.
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
// The Windows runtime has these calls under underscored names; the mapping lets JsonStdout be
// written once for both platforms.
#define dup _dup
#define dup2 _dup2
#define write _write
#define close _close
#else
#include <unistd.h>
#endif

#include "flashmod/module_state.h"
#include "tools/common/board_layout.h"
#include "tools/common/cli.h"
#include "tools/zuvoflash/interrupt.h"
#include "tools/zuvoflash/zuvoflash.h"

namespace zuvoflash {

namespace {

namespace fm = flashmod;

// One row per command. The argument fields shape the command line, writes_board and own_image are
// handed to Session::Open before the command runs, and run is the command itself.
struct Command {
    const char* name;
    const char* help;
    const char* argument;  // null: none
    const char* argument_help;
    bool argument_required;
    bool writes_board;
    // Set for the commands that put an image of their own on the board, factory and restore.
    bool own_image;
    int (*run)(Session& s, const std::string& arg);
};

// Main keeps a pointer to the chosen row, which works because the table is static. It also
// compares run with CmdBackup and CmdUpdate to work out their output paths, so a new command that
// writes a file needs a case there.
const Command kCommands[] = {
    {"info",
     "the module's descriptor; the installed firmware's identity, version and update signature; an unfinished "
     "update",
     nullptr, nullptr, false, false, false, CmdInfo},
    {"precheck", "platform pre-checks 1 to 3", nullptr, nullptr, false, false, false, CmdPrecheck},
    {"backup", "save the installed firmware (the ME region is not readable: 0xFF)", "FILE", "where the backup goes",
     true, false, false, CmdBackup},
    {"backups", "the backups that update took of this board (BOARD.backups), each checked against its SHA-256", nullptr,
     nullptr, false, false, false, CmdBackups},
    {"check", "validate a capsule against the board; shows whose firmware it holds and its version", "CAPSULE",
     "the capsule file", true, false, false, CmdCheck},
    {"update",
     "validate, then install a capsule: after the checks and the confirmation a new backup of the board "
     "(BOARD.backups/VERSION-TIME.bin) and the update journal, then the flash sequence; nothing when the "
     "board holds the image already",
     "CAPSULE", "the capsule file", true, true, false, CmdUpdate},
    {"recover",
     "complete an update that did not finish (power cut, failed write, crash) from its journal and backup: the "
     "capsule's image with the board's own BSA_ data and FV_BACKUP records",
     "CAPSULE", "the capsule the update started with (default: the journal's)", false, true, false, CmdRecover},
    {"verify", "compare the board with a 16 MiB image (or a capsule) region by region; exit 0 when they match", "IMAGE",
     "a 16 MiB flash image or a capsule", true, false, false, CmdVerify},
    {"factory", "put the factory image (or a 16 MiB image file) on the board, as a flash programmer would", "IMAGE",
     "a 16 MiB flash image (default: the factory image)", false, true, true, CmdFactory},
    {"restore",
     "put a 16 MiB image (a backup, a recovery image) on the board as a flash programmer would; regions the image "
     "holds none of (all 0xFF, as the ME region of a backup) are kept from the board",
     "IMAGE", "a 16 MiB flash image", true, true, true, CmdRestore},
};

// Which commands each option of the tool is for ("*": every command), for
// `help COMMAND`.
struct OptionUse {
    const char* option;
    // Names stand between spaces, including the first and the last, because UsedBy searches for
    // the name with a space on both sides. That keeps "backup" from matching "backups" in the
    // --json row.
    const char* commands;
};
// An option without a row is taken for an update flag and listed for check and update only. A new
// general option therefore needs an entry here.
const OptionUse kOptionUses[] = {
    {"--board", "*"},
    {"--module", "*"},
    {"--wait", "*"},
    {"--caller", "*"},
    {"--json", " info precheck check update verify backups recover "},
    {"--flags", " check update "},
    {"--no-precheck", " update "},
    {"--force", " check update factory restore "},
    {"--yes", " update recover factory restore "},
    {"--backup", " update "},
    {"--no-backup", " update "},
    {"--allow-older", " update "},
    {"--fault", "*"},
    {"--no-asfh", "*"},
    {"--no-anvm", "*"},
    {"--no-capsule-service", "*"},
};

// The --json row also decides at run time whether a command accepts --json, so this table is more
// than help text.
bool UsedBy(const std::string& option, const std::string& command) {
    for (const OptionUse& u : kOptionUses)
        if (option == u.option)
            return std::string(u.commands) == "*" || std::strstr(u.commands, (" " + command + " ").c_str());
    // The update flags.
    return command == "check" || command == "update";
}

// The options of the tool that a command takes, as `help COMMAND` lists them.
std::string OptionsOf(CLI::App& app, const std::string& command) {
    std::string out = "options for " + command + " (before or after the command):\n";
    for (const CLI::Option* opt : app.get_options()) {
        std::string names = opt->get_name(false, true);
        if (names.empty() || names == "--help" || names == "-h,--help" || names == "--version") continue;
        std::string longest;
        // Ends up with the last long name, whatever its length: "--yes,-y" gives "--yes". Options
        // without a long name are skipped below.
        for (const std::string& n : opt->get_lnames()) longest = "--" + n;
        if (longest.empty() || !UsedBy(longest, command)) continue;
        // A switch takes no value and has type size 0, so no type name is appended to it.
        std::string left = "  " + names + (opt->get_type_size() != 0 ? " " + opt->get_type_name() : "");
        // Pads to 30 columns; a longer left part is not cut, its description just starts further
        // right.
        if (left.size() < 30) left.resize(30, ' ');
        out += left + " " + opt->get_description() + "\n";
    }
    return out;
}

// A named switch and the bit it sets in the flags word. Several switches add up, as each callback
// ORs its bit in.
struct FlagOption {
    const char* option;
    uint32_t bit;
    const char* help;
};
const FlagOption kFlagOptions[] = {
    {"--partial", fm::UPD_PARTIAL, "partial update (0x100)"},
    {"--whole-fv-backup", fm::UPD_WHOLE_FV_BACKUP, "write the whole FV_BACKUP region (0x400)"},
    {"--clear-nvram", fm::UPD_CLEAR_NVRAM, "clear the NVRAM variables (0x800)"},
    {"--replace-us-main", fm::UPD_REPLACE_US_MAIN, "do not keep the board's BSA_ record (0x1000)"},
    {"--skip-board-check", fm::UPD_SKIP_BOARD_CHECK, "skip the installed firmware's identity checks (0x8)"},
    {"--skip-fv-precheck", fm::UPD_SKIP_FV_PRECHECK, "partial update without the volume check (0x2000)"},
    {"--runtime-flash", fm::UPD_RUNTIME_FLASH, "verification method 4, the module flashes (0x10)"},
    {"--set-ftm", fm::UPD_SET_FTM_FLAG, "set FTMActiveFlag after the update (0x8000)"},
};

struct FaultKind {
    const char* name;
    uint32_t kind;
    // False for power-cut, whose value counts flash requests and so has no upper bound.
    bool block;  // the value is a block number
};
const FaultKind kFaultKinds[] = {{"erase-error", SIM_FAULT_ERASE_ERROR, true},
                                 {"write-error", SIM_FAULT_WRITE_ERROR, true},
                                 {"never-verify", SIM_FAULT_NEVER_VERIFY, true},
                                 {"power-cut", SIM_FAULT_POWER_CUT, false}};
// 16 MiB in 4 KiB blocks is 4096, so the highest valid block is 0xFFF.
constexpr uint32_t kBlocks = tools::kFlashSize / tools::kBlockSize;

// "KIND:N"; "" when it is good, else what is wrong with it.
std::string ParseFault(const std::string& text, Options* o) {
    // Runs twice for each --fault: first as the validator with a throwaway Options, then to store
    // the result. For "write-error:0x10" the colon is at 11, the first 11 characters match the
    // table's name, and the number becomes block 16.
    const std::string wanted = "wants erase-error:BLOCK, write-error:BLOCK, never-verify:BLOCK or power-cut:N";
    size_t colon = text.find(':');
    if (colon == std::string::npos) return wanted + ", got " + text;
    uint32_t value = 0;
    std::string number = text.substr(colon + 1);
    for (const FaultKind& k : kFaultKinds) {
        if (text.compare(0, colon, k.name) != 0) continue;
        if (!tools::ParseNumber(number, &value))
            return text + ": " + number + " is not " + tools::Expected(tools::Base::kC);
        // A number this large may be a flash offset given in place of a block. For 0x5000 the hint
        // says that offset lies in block 0x5. Past the end of the flash it cannot be an offset
        // either, so the plain message is used.
        if (k.block && value >= kBlocks) {
            char hint[200];
            std::snprintf(hint, sizeof hint,
                          "%s: block 0x%X is past the last block 0x%X (BLOCK counts 4 KiB blocks; flash offset "
                          "0x%X is block 0x%X)",
                          text.c_str(), value, kBlocks - 1, value, value / tools::kBlockSize);
            return value < tools::kFlashSize ? std::string(hint)
                                             : text + ": block " + number + " is past the last block 0xFFF";
        }
        // Stored after every check has passed, so a refused text leaves *o unchanged.
        o->faults.push_back({k.kind, value});
        return "";
    }
    return wanted + ", got " + text;
}

const char kCallerHelp[] =
    "identity written to ZUVO_caller_id (default 0x0100). Class 0x01xx: the module flashes the capsule "
    "itself; 0x0200, 0x0202, 0x0300, 0x2101: admitted to the validation pass, then the firmware applies the "
    "verified capsule at the next start (the module writes nothing); others are refused a validation pass "
    "(ERR_CALLER)";

// With --json the document is the only thing on stdout: the text every
// command prints goes to stderr meanwhile.
class JsonStdout {
public:
    // Keeps a duplicate of the real stdout, then points descriptor 1 at stderr. printf calls in
    // the commands need no change to follow. The flush comes first so that text already buffered
    // still reaches the real stdout.
    explicit JsonStdout(bool on) : on_(on) {
        if (!on_) return;
        std::fflush(stdout);
        saved_ = dup(1);
        dup2(2, 1);
    }
    void Print(const nlohmann::json& doc) {
        // Pushes the command's text out before the document, which keeps their order when both
        // streams go to one log.
        std::fflush(stdout);
        std::string text = doc.dump(2) + "\n";
        // Writes to the saved descriptor directly, since stdio's stdout now leads to stderr.
        // Without redirection descriptor 1 is still the real stdout.
        int fd = saved_ >= 0 ? saved_ : 1;
        size_t done = 0;
        // write may take only part of the text, on a pipe for instance, so the loop goes on from
        // where it stopped and gives up on an error or when nothing is taken.
        while (done < text.size()) {
            int n = int(write(fd, text.data() + done, unsigned(text.size() - done)));
            if (n <= 0) break;
            done += size_t(n);
        }
    }
    // Flushes before switching back; otherwise buffered text would land on the real stdout behind
    // the document.
    ~JsonStdout() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    bool on_;
    int saved_ = -1;
};

}  // namespace

// Registers all options, parses, rejects combinations the parser cannot judge, then opens the
// session and runs the chosen command. Everything before Session::Open returns without having
// opened the board.
int Main(int argc, char** argv) {
    InstallInterruptHandlers();
    Options o;
    // The defaults are set before the options are bound to these fields, as CLI11 leaves a
    // variable alone when its option is not given.
    o.board_file = DefaultBoardPath(argc > 0 ? argv[0] : nullptr);
    o.module_path = DefaultModulePath();

    CLI::App app{
        "The reference flash utility of this board: drives the firmware-update module on the simulated "
        "board, which lives whole in its board state file (--board FILE, shared with tunerctl).",
        "zuvoflash"};
    tools::SetUpApp(
        app, std::string(kExitHelp) + "\nnumbers: decimal, or hexadecimal with 0x (--caller 0x0202, --flags 0x100)");
    app.add_option("--board", o.board_file,
                   "the simulated board's state file (default " + DefaultBoardPath(nullptr) +
                       "); created with the factory image when missing. Beside it: FILE.backups (the backups "
                       "update takes) and FILE.journal (an unfinished update)")
        ->type_name("FILE");
    app.add_option("--module", o.module_path, "the module DLL to load (Windows build)")->type_name("DLL");
    tools::AddNumber(&app, "--caller", &o.caller, kCallerHelp);
    // Kept apart from o.flags, which the named switches write during parsing, and merged
    // afterwards. Either order on the command line then gives the same word: --flags 0x100 with
    // --clear-nvram makes 0x900.
    uint32_t flags_word = 0;
    tools::AddNumber(&app, "--flags", &flags_word, "update flags word (or the named switches below)");
    for (const FlagOption& f : kFlagOptions) {
        // Copied into the callback, which runs later, during parsing.
        uint32_t bit = f.bit;
        app.add_flag_callback(
               f.option, [&o, bit] { o.flags |= bit; }, f.help)
            ->group("Update flags");
    }
    app.add_flag_callback(
        "--no-precheck", [&o] { o.precheck = false; }, "update: skip the pre-checks");
    app.add_flag("--force", o.force,
                 "check/update: pass a capsule for another board or of another size to the module; update: "
                 "install an image the board holds already; factory/restore: put another board's image on");
    app.add_flag("--yes,-y", o.yes, "update/recover/factory/restore: do not ask for confirmation on a terminal");
    app.add_option("--backup", o.backup_file,
                   "update: a new file for the backup of the installed flash (default: a new file "
                   "BOARD.backups/VERSION-TIME.bin); never the board's own files, the capsule or a file that exists")
        ->type_name("FILE");
    app.add_flag("--allow-older", o.allow_older, "update: install a capsule of older firmware than the board's");
    app.add_flag("--json", o.json,
                 "info, precheck, check, update, verify, backups, recover: print a JSON document on stdout "
                 "(the text goes to stderr)");
    app.add_flag_callback(
        "--no-backup", [&o] { o.backup = false; }, "update: no backup");
    app.add_option("--wait", o.lock_wait, "seconds to wait for a board that another command holds (default 5)")
        ->check(CLI::Range(0.0, 600.0))
        ->type_name("SECONDS");
    const char* board_group = "Simulated board variants and faults";
    app.add_flag_callback(
           "--no-asfh", [&o] { o.firmware_flags |= SIM_FW_NO_ASFH; }, "no ASFH block")
        ->group(board_group);
    app.add_flag_callback(
           "--no-anvm", [&o] { o.firmware_flags |= SIM_FW_NO_ANVM; }, "no ANVM object")
        ->group(board_group);
    app.add_flag_callback(
           "--no-capsule-service", [&o] { o.firmware_flags |= SIM_FW_NO_CAPSULE_SERVICE; }, "no capsule service")
        ->group(board_group);
    // The callback is empty because the work is done per value: check refuses a bad text, then
    // each stores a good one. The option can be repeated, and every value adds one fault.
    app.add_option_function<std::vector<std::string>>(
           "--fault", [](const std::vector<std::string>&) {},
           "erase-error:BLOCK, write-error:BLOCK, never-verify:BLOCK (BLOCK: 4 KiB block number 0..0xFFF) or "
           "power-cut:N (the flash stops after N more requests); repeatable")
        ->check(CLI::Validator(
            [](std::string& text) {
                // A throwaway target, so that checking a value does not also add it to the real
                // list.
                Options probe;
                return ParseFault(text, &probe);
            },
            ""))
        ->type_name("KIND:N")
        ->each([&o](const std::string& text) { ParseFault(text, &o); })
        ->group(board_group);

    // All commands bind their argument to this one string; it stays empty when an optional
    // argument is left out, which CompleteUpdate reads as "use the journal's capsule".
    std::string argument;
    const Command* chosen = nullptr;
    for (const Command& c : kCommands) {
        CLI::App* sub = app.add_subcommand(c.name, c.help);
        // Lets the tool's own options stand after the command as well, by passing what the command
        // does not know up to the main parser.
        sub->fallthrough();
        if (c.argument) sub->add_option(c.argument, argument, c.argument_help)->required(c.argument_required);
        // Capturing c by reference is sound here: it refers to an element of the static table, not
        // to a loop copy.
        sub->final_callback([&chosen, &c] { chosen = &c; });
    }
    // Has to follow the last option added to the tool, since OptionsOf lists what app holds at
    // this moment.
    for (const Command& c : kCommands) app.get_subcommand(c.name)->footer(OptionsOf(app, c.name) + "\n" + kExitHelp);
    // Zero or more is an exit status to return at once; a negative result means the command line
    // was accepted and the program goes on.
    if (int rc = tools::Parse(app, argc, argv); rc >= 0) return rc;
    if (!chosen) return kExitUsage;
    o.flags |= flags_word;
    // Tested on the merged word, before a session exists, so that a validation pass cannot be
    // started under the name of another command.
    if (o.flags & fm::UPD_VALIDATE_ONLY) {
        std::fprintf(stderr,
                     "zuvoflash: --flags: the flags word must not hold 0x80000000: use the check command "
                     "for a validation pass\n");
        return kExitUsage;
    }
    // Support is read from kOptionUses, while the message names the commands by hand; both need
    // the change when a command gains a document.
    if (o.json && !UsedBy("--json", chosen->name)) {
        std::fprintf(stderr,
                     "zuvoflash: --json: %s has no JSON document (info, precheck, check, update, verify, "
                     "backups and recover have)\n",
                     chosen->name);
        return kExitUsage;
    }
    Session session(o);
    // The paths this run will write to, passed to Session::Open along with the row's flags so they
    // are known before the command starts.
    std::vector<std::string> outputs;
    if (chosen->run == CmdBackup) outputs.push_back(argument);
    if (chosen->run == CmdUpdate && o.backup) {
        if (!o.backup_file.empty()) {
            // Judged before the board is opened, so a refused path ends the run with nothing
            // changed.
            std::string refused = RefuseBackupPath(session, o.backup_file, argument, true);
            if (!refused.empty()) {
                std::fprintf(stderr, "zuvoflash: --backup: %s; nothing was done\n", refused.c_str());
                return kExitSetup;
            }
            outputs.push_back(o.backup_file);
        } else {
            // A new file in the backups folder, or the folder beside the board.
            std::string folder = BackupsFolder(o.board_file);
            outputs.push_back(tools::FileExists(folder + "/manifest.json") ? folder + "/manifest.json.new" : folder);
        }
    }

    // Built after parsing, so usage errors keep their normal streams, and before Open, so that
    // anything Open prints is redirected too. The destructor restores stdout when Main returns.
    JsonStdout json(o.json);
    int rc = session.Open(chosen->writes_board, chosen->own_image, outputs);
    if (rc == kExitOk) rc = chosen->run(session, argument);
    // The document is printed after a failure as well, with whatever the command had stored by
    // then, so a script can read exit_status from it.
    if (o.json) {
        nlohmann::json& doc = session.doc();
        doc["command"] = chosen->name;
        doc["board"] = o.board_file;
        doc["exit_status"] = rc;
        json.Print(doc);
    }
    return rc;
}

}  // namespace zuvoflash

int main(int argc, char** argv) {
    // Progress goes to stderr; keep the two streams in order in a log.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return zuvoflash::Main(argc, argv);
}
