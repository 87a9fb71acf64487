// zuvoflash [options] COMMAND [ARG]: the command line and the command table.
#include <cstdio>

#include "flashmod/module_state.h"
#include "tools/common/board_layout.h"
#include "tools/common/cli.h"
#include "tools/zuvoflash/interrupt.h"
#include "tools/zuvoflash/zuvoflash.h"

namespace zuvoflash {

namespace {

namespace fm = flashmod;

struct Command {
    const char* name;
    const char* help;
    const char* argument;  // null: none
    const char* argument_help;
    bool argument_required;
    bool writes_board;
    bool own_image;
    int (*run)(Session& s, const std::string& arg);
};

const Command kCommands[] = {
    {"info", "the module's descriptor and the installed firmware's identity and version", nullptr, nullptr, false,
     false, false, CmdInfo},
    {"precheck", "platform pre-checks 1 to 3", nullptr, nullptr, false, false, false, CmdPrecheck},
    {"backup", "save the installed firmware (the ME region is not readable: 0xFF)", "FILE", "where the backup goes",
     true, false, false, CmdBackup},
    {"check", "validate a capsule against the board; shows whose firmware it holds and its version", "CAPSULE",
     "the capsule file", true, false, false, CmdCheck},
    {"update",
     "validate, then install a capsule: saves a backup of the board first, does nothing when the board holds "
     "the image already",
     "CAPSULE", "the capsule file", true, true, false, CmdUpdate},
    {"factory", "put the factory image (or a 16 MiB image file) on the board, as a flash programmer would", "IMAGE",
     "a 16 MiB flash image (default: the factory image)", false, true, true, CmdFactory},
};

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
    bool block;  // the value is a block number
};
const FaultKind kFaultKinds[] = {{"erase-error", SIM_FAULT_ERASE_ERROR, true},
                                 {"write-error", SIM_FAULT_WRITE_ERROR, true},
                                 {"never-verify", SIM_FAULT_NEVER_VERIFY, true},
                                 {"power-cut", SIM_FAULT_POWER_CUT, false}};
constexpr uint32_t kBlocks = tools::kFlashSize / tools::kBlockSize;

// "KIND:N"; "" when it is good, else what is wrong with it.
std::string ParseFault(const std::string& text, Options* o) {
    const std::string wanted = "wants erase-error:BLOCK, write-error:BLOCK, never-verify:BLOCK or power-cut:N";
    size_t colon = text.find(':');
    if (colon == std::string::npos) return wanted + ", got " + text;
    uint32_t value = 0;
    std::string number = text.substr(colon + 1);
    for (const FaultKind& k : kFaultKinds) {
        if (text.compare(0, colon, k.name) != 0) continue;
        if (!tools::ParseNumber(number, &value))
            return text + ": " + number + " is not " + tools::Expected(tools::Base::kC);
        if (k.block && value >= kBlocks) {
            char hint[200];
            std::snprintf(hint, sizeof hint,
                          "%s: block 0x%X is past the last block 0x%X (BLOCK counts 4 KiB blocks; flash offset "
                          "0x%X is block 0x%X)",
                          text.c_str(), value, kBlocks - 1, value, value / tools::kBlockSize);
            return value < tools::kFlashSize ? std::string(hint)
                                             : text + ": block " + number + " is past the last block 0xFFF";
        }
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

}  // namespace

int Main(int argc, char** argv) {
    InstallInterruptHandlers();
    Options o;
    o.board_file = DefaultBoardPath(argc > 0 ? argv[0] : nullptr);
    o.module_path = DefaultModulePath();

    CLI::App app{
        "The reference flash utility of this board: drives the firmware-update module on the simulated "
        "board, whose flash and firmware variables live in FILE and FILE.vars (--board).",
        "zuvoflash"};
    tools::SetUpApp(
        app, std::string(kExitHelp) + "\nnumbers: decimal, or hexadecimal with 0x (--caller 0x0202, --flags 0x100)");
    app.add_option("--board", o.board_file,
                   "the simulated board's flash file (FILE.vars beside it holds its "
                   "firmware variables); created from the factory image when missing")
        ->type_name("FILE");
    app.add_option("--module", o.module_path, "the module DLL to load (Windows build)")->type_name("DLL");
    tools::AddNumber(&app, "--caller", &o.caller, kCallerHelp);
    uint32_t flags_word = 0;
    tools::AddNumber(&app, "--flags", &flags_word, "update flags word (or the named switches below)");
    for (const FlagOption& f : kFlagOptions) {
        uint32_t bit = f.bit;
        app.add_flag_callback(
               f.option, [&o, bit] { o.flags |= bit; }, f.help)
            ->group("Update flags");
    }
    app.add_flag_callback(
        "--no-precheck", [&o] { o.precheck = false; }, "update: skip the pre-checks");
    app.add_flag("--force", o.force,
                 "check/update: pass a capsule for another board or of another size to the module; update: "
                 "install an image the board holds already");
    app.add_flag("--yes,-y", o.yes, "update/factory: do not ask for confirmation on a terminal");
    app.add_option("--backup", o.backup_file,
                   "update: where the backup of the installed flash goes (default: "
                   "FILE.backup.bin beside the board file)")
        ->type_name("FILE");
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
    app.add_option_function<std::vector<std::string>>(
           "--fault", [](const std::vector<std::string>&) {},
           "erase-error:BLOCK, write-error:BLOCK, never-verify:BLOCK (BLOCK: 4 KiB block number 0..0xFFF) or "
           "power-cut:N (the flash stops after N more requests); repeatable")
        ->check(CLI::Validator(
            [](std::string& text) {
                Options probe;
                return ParseFault(text, &probe);
            },
            ""))
        ->type_name("KIND:N")
        ->each([&o](const std::string& text) { ParseFault(text, &o); })
        ->group(board_group);

    std::string argument;
    const Command* chosen = nullptr;
    for (const Command& c : kCommands) {
        CLI::App* sub = app.add_subcommand(c.name, c.help);
        sub->fallthrough();
        if (c.argument) sub->add_option(c.argument, argument, c.argument_help)->required(c.argument_required);
        sub->final_callback([&chosen, &c] { chosen = &c; });
    }
    if (int rc = tools::Parse(app, argc, argv); rc >= 0) return rc;
    if (!chosen) return kExitUsage;
    o.flags |= flags_word;
    if (o.flags & fm::UPD_VALIDATE_ONLY) {
        std::fprintf(stderr,
                     "zuvoflash: --flags: the flags word must not hold 0x80000000: use the check command "
                     "for a validation pass\n");
        return kExitUsage;
    }
    std::vector<std::string> outputs;
    if (chosen->run == CmdBackup) outputs.push_back(argument);
    if (chosen->run == CmdUpdate && o.backup) outputs.push_back(o.BackupPath());

    Session session(o);
    if (int rc = session.Open(chosen->writes_board, chosen->own_image, outputs)) return rc;
    return chosen->run(session, argument);
}

}  // namespace zuvoflash

int main(int argc, char** argv) {
    // Progress goes to stderr; keep the two streams in order in a log.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return zuvoflash::Main(argc, argv);
}
