/*
 * Gives the command-line tools one way to read argv and report mistakes. SetUpApp prepares a CLI11
 * application and has to run before Parse, which serves the help command registered there. Parse
 * runs CLI11 and turns its exceptions and leftover words into output and an exit status. A
 * mistyped command goes through UnknownCommand to NearestName, which ranks the registered names by
 * EditDistance.
 */
#include "tools/common/cli.h"

#include <algorithm>
#include <cstdio>

#include "tools/common/version.h"

namespace tools {

// d[i][j] holds the cost of turning the first i characters of a into the first j of b. Row 0 is
// all insertions and column 0 all deletions, so an empty a costs b.size().
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // A swap of neighbours counts as one edit: for "hlep" and "help" the cell d[3][3]
            // takes d[1][1] + 1 = 1, where two substitutions would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

namespace {

// The filter accepts everything, so this lists the registered commands; get_subcommands() without
// one gives those parsed from argv.
std::vector<std::string> CommandNames(CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) names.push_back(sub->get_name());
    return names;
}

int UsageError(CLI::App& app, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nrun '%s --help' for the usage\n", app.get_name().c_str(), message.c_str(),
                 app.get_name().c_str());
    return kExitUsage;
}

// The first word of argv that CLI11 did not take, when no command was parsed.
bool UnknownCommand(CLI::App& app, std::string* word) {
    if (app.get_subcommands().empty() && !CommandNames(app).empty()) {
        // The first word CLI11 did not take: an unknown option before the
        // command is named as such by the caller.
        std::vector<std::string> extras = app.remaining();
        if (!extras.empty() && !extras.front().empty() && extras.front()[0] != '-') {
            *word = extras.front();
            return true;
        }
    }
    return false;
}

}  // namespace

// "hepl" against "help" has distance 1, and 1 * 2 <= 4, so the name is offered; "abc" against
// "xyz" has 3, and 6 > 3 gives an empty result. On a tie the earlier name stays.
std::string NearestName(const std::string& text, const std::vector<std::string>& names) {
    std::string best;
    size_t best_distance = 0;
    for (const std::string& n : names) {
        size_t d = EditDistance(text, n);
        if (best.empty() || d < best_distance) {
            best = n;
            best_distance = d;
        }
    }
    // Close means: at most half of the longer word changes.
    return !best.empty() && best_distance * 2 <= std::max(text.size(), best.size()) ? best : std::string();
}

void SetUpApp(CLI::App& app, const std::string& footer) {
    app.set_version_flag("--version", app.get_name() + " " + kToolsVersion);
    app.footer(footer);
    app.require_subcommand(0, 1);
    app.allow_extras(false);
    CLI::App* help = app.add_subcommand("help", "print this usage, or a command's: help [COMMAND]");
    // Lets the word after help through as a leftover, from which Parse takes the command to
    // describe.
    help->allow_extras();
    help->group("");
}

CLI::App* ChosenCommand(CLI::App& app) {
    auto chosen = app.get_subcommands();
    return chosen.empty() ? nullptr : chosen.front();
}

int Parse(CLI::App& app, int argc, char** argv) {
    // Unknown commands surface as extras of the tool; keep them to name them.
    app.allow_extras(true);
    // The help and version exceptions derive from ParseError, so their handlers stand first;
    // behind the general one, --version would end in its exit-code-0 branch and print the usage.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError& e) {
        // A command's own --help.
        if (e.get_exit_code() == 0) {
            for (CLI::App* sub : app.get_subcommands()) {
                std::fputs(sub->help().c_str(), stdout);
                return 0;
            }
            std::fputs(app.help().c_str(), stdout);
            return 0;
        }
        return UsageError(app, e.what());
    }
    std::string word;
    if (UnknownCommand(app, &word)) {
        std::string message = "unknown command " + word;
        std::string nearest = NearestName(word, CommandNames(app));
        if (!nearest.empty()) message += " (did you mean " + nearest + "?)";
        return UsageError(app, message);
    }
    if (!app.remaining().empty()) {
        const std::string extra = app.remaining().front();
        return UsageError(app,
                          (!extra.empty() && extra[0] == '-' ? "unknown option " : "unexpected argument ") + extra);
    }
    CLI::App* chosen = ChosenCommand(app);
    if (!chosen) {
        std::fputs(app.help().c_str(), stderr);
        return kExitUsage;
    }
    if (chosen->get_name() == "help") {
        std::vector<std::string> rest = chosen->remaining();
        if (rest.empty()) {
            std::fputs(app.help().c_str(), stdout);
            return 0;
        }
        try {
            std::fputs(app.get_subcommand(rest.front())->help().c_str(), stdout);
            return 0;
        } catch (const CLI::OptionNotFound&) {
            return UsageError(app, "unknown command " + rest.front());
        }
    }
    if (!chosen->remaining().empty())
        return UsageError(app, chosen->get_name() + ": unexpected argument " + chosen->remaining().front());
    return -1;
}

CLI::Validator NumberValidator(Base base) {
    // CLI11 takes an empty return as a pass and anything else as the error text. v is only
    // scratch: the callback in AddNumber parses the text again to store it.
    return CLI::Validator(
        [base](std::string& text) {
            uint32_t v;
            return ParseNumber(text, &v, base) ? std::string() : "'" + text + "' is not " + Expected(base);
        },
        "");
}

// The option is read as a string so that ParseNumber, not CLI11's own conversion, decides what a
// number is. The check runs before the callback, which can therefore ignore ParseNumber's result.
// out must stay valid until parsing is over, and keeps its value if the option is absent.
CLI::Option* AddNumber(CLI::App* app, const std::string& name, uint32_t* out, const std::string& help, Base base) {
    return app
        ->add_option_function<std::string>(
            name, [out, base](const std::string& text) { ParseNumber(text, out, base); }, help)
        ->check(NumberValidator(base))
        ->type_name(base == Base::kHex ? "HEX" : "N");
}

}  // namespace tools
