// The command line of every tool, on CLI11, with one behaviour for all:
//   --help, -h and the command `help [COMMAND]` print the usage on stdout, exit 0
//   --version prints "<tool> <version>" on stdout, exit 0
//   an unknown command: "unknown command X (did you mean Y?)", exit 2
//   any other error names the argument and what it expected, exit 2
// Exit status 2 is a usage error in every tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/common/numbers.h"

namespace tools {

constexpr int kExitUsage = 2;

// The tool's application: name, one-line description, --version, the
// `help` command and the usage footer (e.g. the exit statuses).
void SetUpApp(CLI::App& app, const std::string& footer);

// Parses argv. Returns -1 when the program goes on with the parsed command,
// otherwise the exit status (help or version printed, or a usage error).
int Parse(CLI::App& app, int argc, char** argv);

// The subcommand that was given (null when none).
CLI::App* ChosenCommand(CLI::App& app);

// Edits (insert, delete, change, swap of neighbours) from a to b.
size_t EditDistance(const std::string& a, const std::string& b);

// The command name nearest to text (by edit distance), "" when none is close.
std::string NearestName(const std::string& text, const std::vector<std::string>& names);

// A CLI11 validator for numbers of this base (the message says what is wanted).
CLI::Validator NumberValidator(Base base);

// An option that takes one number: *out receives it.
CLI::Option* AddNumber(CLI::App* app, const std::string& name, uint32_t* out, const std::string& help,
                       Base base = Base::kC);

}  // namespace tools
