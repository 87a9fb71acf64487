// tunerctl [--trace] [board options] COMMAND [ARGS]: the command line; the
// commands are the rows of kCommands (commands.cpp), the board options are
// parsed by the simulator's parsers (board_options.cpp).
#include <cstdio>

#include <string>

#ifndef _WIN32
#include "firmware/board_state.h"
#endif
#include "tools/common/board_state.h"
#include "tools/common/cli.h"
#include "tunerctl.h"

namespace {

// A check of an option's text by the parser that later uses it, on a
// throw-away result: "" when it is good, else the parser's reason.
template <class Result, bool (*Parse)(const std::string&, Result*, std::string*)>
std::string CheckWith(const std::string& text) {
    // The parsed result lands in a local that is dropped, so checking a text changes nothing in
    // Options; the option keeps the raw text.
    Result unused{};
    std::string error;
    // CLI11 takes an empty string from a check as acceptance, so Parse has to fill error whenever
    // it returns false, or the bad text would pass.
    return Parse(text, &unused, &error) ? std::string() : error;
}

}  // namespace

// Declares options and commands, parses, publishes the options, boots the plug-in and only then
// runs the chosen command. A usage error therefore ends the program before the plug-in is touched.
int main(int argc, char** argv) {
    CLI::App app{"Loads the item plug-in on the simulated board and works with its items.", "tunerctl"};
    tools::SetUpApp(app,
                    "items by hex Id, 0x optional (00060001 or 0x00060001), or by name: case-insensitive, a unique\n"
                    "prefix enough, group/name where names repeat (monitor/CPU Fan);\n"
                    "values: an index (decimal, or hexadecimal with 0x), or a value in the item's unit (1.25V,\n"
                    "1250mV, 45x, 100MHz, 45C), an option's name, on/off\n"
                    "the board lives in a board state file (--board; default " +
                        tools::DefaultBoardFile() +
                        "),\nso what one command changes the next one sees\n"
                        "exit status: 0 success, 1 the plug-in refused or failed or the board is faulted,\n"
                        "2 usage (nothing was handed to the plug-in), 3 the board file cannot be read, used or saved,\n"
                        "8 the board is in use by another command");
    // CLI11 keeps references to these fields and fills them during tools::Parse, so this object
    // must stay in place until parsing is done.
    Options options;
    app.add_flag("--trace", options.trace, "print the plug-in's debug trace on stderr");
    app.add_option("--board", options.board_file,
                   "the simulated board's state file (shared with zuvoflash); made as the board ships when "
                   "missing; default " +
                       tools::DefaultBoardFile())
        ->type_name("FILE");
    // The range includes both ends: 0 is accepted, 601 or a negative number is refused while
    // parsing.
    app.add_option("--wait", options.lock_wait, "seconds to wait for a board that another command holds (default 5)")
        ->check(CLI::Range(0.0, 600.0))
        ->type_name("SECONDS");
    // A board of these options is made for the one command; no board file.
#ifndef _WIN32
    app.add_option("--cpu", options.cpu,
                   std::string("simulated processor variants, comma-separated: ") + sim::kProcessorVariantNames +
                       " (this and the options below: a board for this command only)")
        ->type_name("VARIANTS")
        ->check(CheckWith<sim::ProcessorConfig, sim::ParseProcessorVariants>, "");
#else
    // The simulated PRYM.dll checks the names when it installs the board.
    app.add_option("--cpu", options.cpu,
                   "simulated processor variants, comma-separated, as the native tunerctl lists them (this and the "
                   "options below: a board for this command only)")
        ->type_name("VARIANTS");
#endif
    // Each check starts from a fresh SensorWindowConfig, so a text is judged alone and not against
    // the sensors given before it.
    app.add_option(
           "--sensor", options.sensors,
           "a reading of the simulated sensor window, NAME=VALUE (repeatable); NAME one of " + SensorOptionNames())
        ->type_name("NAME=VALUE")
        ->check(CheckWith<sim::SensorWindowConfig, ParseSensorOption>, "");
    app.add_option("--pmics", options.pmics,
                   "the DDR5 PMICs on the simulated SMBus, by address (0x48..0x4B, comma-separated) or 'none'; "
                   "default 0x48,0x49")
        ->type_name("ADDRESSES")
        ->check(CheckWith<uint8_t, ParsePmicOption>, "");
    app.add_option("--smbus-fault", options.smbus_fault,
                   "a fault of the simulated SMBus controller: " + SmbusFaultNames())
        ->type_name("FAULT")
        ->check(CheckWith<sim::SmbusFault, ParseSmbusFault>, "");
    // One CommandArgs is shared by the declarations of all commands, and the chosen command's run
    // receives it.
    CommandArgs args;
    const Command* chosen = nullptr;
    for (unsigned i = 0; i < kCommandCount; ++i) {
        const Command& c = kCommands[i];
        CLI::App* sub = app.add_subcommand(c.name, c.help);
        // Options the subcommand does not know go up to the main app, so --trace or --board may
        // also stand after the command's name.
        sub->fallthrough();
        c.declare(sub, &args);
        // The callback only records the choice, because the command cannot run before the plug-in
        // is booted. Capturing c by reference is sound after the loop: it refers to the row in
        // kCommands, not to a loop variable.
        sub->final_callback([&chosen, &c] { chosen = &c; });
    }
    // Zero also ends the program here; only a negative result means carry on. BootPlugin below is
    // the other way round, with zero meaning carry on.
    if (int rc = tools::Parse(app, argc, argv); rc >= 0) return rc;
    if (!chosen) return tools::kExitUsage;
    // Commands receive only args, so code that needs the board options reads this global; it has
    // to be set before the plug-in boots and the command runs.
    g_options = options;
    if (int rc = BootPlugin(options, chosen->name)) return rc;
    // The command's result passes through FinishCommand, which gives the final exit status; a
    // failed boot returns above without it.
    return FinishCommand(chosen->run(args));
}
