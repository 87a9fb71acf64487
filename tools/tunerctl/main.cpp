// tunerctl [--trace] [--cpu VARIANTS] COMMAND [ARGS]: the command line; the commands are the
// rows of kCommands (commands.cpp).
#include <cstdio>

#include <string>

#include "devices/processor.h"
#include "tools/common/cli.h"
#include "tunerctl.h"

int main(int argc, char** argv) {
    CLI::App app{"Loads the item plug-in on the simulated board and works with its items.", "tunerctl"};
    tools::SetUpApp(app,
                    "item Ids are hexadecimal, 0x optional (00060001 or 0x00060001);\n"
                    "values are decimal, or hexadecimal with 0x; negative values with -\n"
                    "exit status: 0 success, 1 the item refused or failed, 2 usage");
    Options options;
    app.add_flag("--trace", options.trace, "print the plug-in's debug trace on stderr");
    app.add_option("--cpu", options.cpu,
                   std::string("simulated processor variants, comma-separated: ") + sim::kProcessorVariantNames)
        ->type_name("VARIANTS")
        ->check(
            [](const std::string& text) {
                sim::ProcessorConfig check;
                std::string error;
                return sim::ParseProcessorVariants(text, &check, &error) ? std::string() : error;
            },
            "VARIANTS");
    CommandArgs args;
    const Command* chosen = nullptr;
    for (unsigned i = 0; i < kCommandCount; ++i) {
        const Command& c = kCommands[i];
        CLI::App* sub = app.add_subcommand(c.name, c.help);
        sub->fallthrough();
        c.declare(sub, &args);
        sub->final_callback([&chosen, &c] { chosen = &c; });
    }
    if (int rc = tools::Parse(app, argc, argv); rc >= 0) return rc;
    if (!chosen) return tools::kExitUsage;
    BootPlugin(options);
    return chosen->run(args);
}
