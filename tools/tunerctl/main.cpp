// tunerctl [--trace] [--cpu VARIANTS] COMMAND [ARGS]
#include <cstdio>
#include <cstring>

#include "devices/processor.h"
#include "tunerctl.h"

namespace {

void Usage(FILE* out) {
    std::fprintf(out, "usage: tunerctl [--trace] [--cpu VARIANTS] COMMAND [ARGS]\n\n"
                      "Loads the item plug-in on the simulated board and works with its items.\n\n"
                      "commands:\n");
    for (unsigned i = 0; i < kCommandCount; ++i) {
        std::string head = std::string(kCommands[i].name) + " " + kCommands[i].synopsis;
        std::fprintf(out, "  %-30s %s\n", head.c_str(), kCommands[i].help);
    }
    std::fprintf(out, "\noptions:\n  --trace                        print the plug-in's debug trace on stderr\n");
    std::fprintf(out, "  --cpu VARIANTS                 simulated processor variants, comma-separated:\n"
                      "                                 %s\n", sim::kProcessorVariantNames);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "--trace") == 0) {
            options.trace = true;
        } else if (std::strcmp(argv[arg], "--cpu") == 0 && arg + 1 < argc) {
            options.cpu = argv[++arg];
            sim::ProcessorConfig check;
            std::string error;
            if (!sim::ParseProcessorVariants(options.cpu, &check, &error)) {
                std::fprintf(stderr, "tunerctl: --cpu: %s\n", error.c_str());
                return 2;
            }
        } else if (std::strcmp(argv[arg], "--help") == 0 || std::strcmp(argv[arg], "-h") == 0) {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "tunerctl: unknown option %s\n\n", argv[arg]);
            Usage(stderr);
            return 2;
        }
    }
    if (arg >= argc) {
        Usage(stderr);
        return 2;
    }
    for (unsigned i = 0; i < kCommandCount; ++i) {
        if (std::strcmp(argv[arg], kCommands[i].name) == 0) {
            BootPlugin(options);
            return kCommands[i].run(argc - arg - 1, argv + arg + 1);
        }
    }
    std::fprintf(stderr, "tunerctl: unknown command %s\n\n", argv[arg]);
    Usage(stderr);
    return 2;
}
