// readings and watch: every live reading of the board (the hardware monitor
// group), grouped by kind and shown in its unit, once or polled.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "tools/common/cli.h"
#include "tunerctl.h"

#ifdef _WIN32
#include <io.h>
// The Windows C runtime spells these two with a leading underscore; the mapping lets Watch use one
// spelling on both platforms.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

using item_model::Item;

namespace {

// The title serves both as the printed heading and as the group's key in the JSON, so renaming one
// changes what scripts read.
struct Heading {
    ItemKind kind;
    const char* title;
};
// The order here is the order of output. A reading whose kind has no entry is left out of both
// commands.
const Heading kHeadings[] = {
    {ItemKind::Temperature, "temperatures"},
    {ItemKind::FanSpeed, "fans"},
    {ItemKind::Voltage, "voltages"},
};

// The readings in heading order.
std::vector<const Item*> ReadingItems() {
    // Holds pointers into the list Items() returns, so that list must stay in place while they are
    // used. The outer loop over the headings is what puts items of one kind together.
    std::vector<const Item*> items;
    for (const Heading& h : kHeadings)
        for (const Item& item : Items())
            if (item.IsReading() && item.kind == h.kind) items.push_back(&item);
    return items;
}

const char* TitleOf(ItemKind kind) {
    for (const Heading& h : kHeadings)
        if (h.kind == kind) return h.title;
    return "";
}

// UTC in ISO 8601 form with milliseconds, so rows compare in time order as plain text.
std::string Timestamp() {
    using namespace std::chrono;
    system_clock::time_point now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    // Taken from the same clock reading as the seconds, so the two parts belong together: 1500 ms
    // since the epoch gives 500 here.
    long ms = long(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
#ifdef _WIN32
    // gmtime returns a pointer to storage it reuses, so the result is copied out at once.
    tm = *std::gmtime(&t);
#else
    gmtime_r(&t, &tm);
#endif
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return text;
}

// Quotes a field only when it holds a comma or a quote, and doubles the quotes inside: 5" fan
// becomes "5"" fan". Other text passes unchanged.
std::string Csv(const std::string& s) {
    if (s.find_first_of(",\"") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// The reading as a plain number in the unit, for the CSV.
std::string PlainNumber(const Item& item, int32_t value) {
    // Cuts the formatted text at its first space, so "1.25 V" would give "1.25". The unit stands
    // in the CSV's header row instead.
    std::string text = item_model::FormatNumber(item, value);
    size_t space = text.find(' ');
    return space == std::string::npos ? text : text.substr(0, space);
}

}  // namespace

void DeclareReadings(CLI::App* sub, CommandArgs* a) { sub->add_flag("--json", a->json, "print one JSON document"); }

void DeclareWatch(CLI::App* sub, CommandArgs* a) {
    tools::AddNumber(sub, "--interval", &a->interval_ms, "milliseconds between two polls (default 1000)")
        ->type_name("MS");
    // A count of 0 is how Watch recognises that no limit was asked for.
    tools::AddNumber(sub, "--count", &a->count, "polls, then stop (default: until interrupted)")->type_name("N");
    sub->add_option("--csv", a->csv, "also write every poll to FILE: a header row, then one row per poll")
        ->type_name("FILE");
}

// A failed reading does not stop the rest; it only turns the exit status into kExitRefused after
// the last item.
int Readings(const CommandArgs& a) {
    bool all_ok = true;
    nlohmann::json groups = nlohmann::json::object();
    // Number is not among the heading kinds, so the first item always differs from it and prints
    // its heading.
    ItemKind last = ItemKind::Number;
    for (const Item* item : ReadingItems()) {
        ReadResult r = ReadItem(*item, 0);
        all_ok = all_ok && r.Ok();
        if (a.json) {
            nlohmann::json j = {{"id", item->IdText()},
                                {"name", item->name},
                                {"status", item_model::StatusName(r.status.Status)},
                                {"ok", r.Ok()}};
            // The value goes in whatever the status was, so a reader of the JSON has to look at
            // "ok" before using it.
            j.update(item_model::ValueJson(*item, r.status.value));
            if (!r.trouble.empty()) j["board_trouble"] = r.trouble;
            // The first push_back turns the new null entry into an array. A kind without items
            // therefore has no key in the document.
            groups[TitleOf(item->kind)].push_back(j);
            continue;
        }
        if (item->kind != last) std::printf("%s\n", TitleOf(item->kind));
        last = item->kind;
        // Goes by the status alone: a reading with board trouble still shows its value, and the
        // trouble follows on a line of its own.
        std::string value = item_model::StatusOk(r.status.Status) ? item_model::Meaning(*item, r.status.value)
                                                                  : item_model::StatusName(r.status.Status);
        std::printf("  %08X  %-26s %12s   (%s)\n", item->id(), item->name.c_str(), value.c_str(),
                    item_model::RangeText(*item).c_str());
        if (!r.trouble.empty()) std::printf("    board: %s\n", r.trouble.c_str());
    }
    if (a.json) PrintJson({{"readings", groups}, {"ok", all_ok}});
    return all_ok ? 0 : kExitRefused;
}

int Watch(const CommandArgs& a) {
    std::vector<const Item*> items = ReadingItems();
    std::ofstream csv;
    // Opened before the first poll, so an unwritable path ends the command before anything is
    // read.
    if (!a.csv.empty()) {
        csv.open(a.csv);
        if (!csv) {
            std::fprintf(stderr, "tunerctl: cannot write %s\n", a.csv.c_str());
            return tools::kExitUsage;
        }
        csv << "time";
        for (const Item* item : items)
            csv << "," << Csv(item->Qualified() + " (" + item_model::UnitSymbol(*item) + ")");
        csv << "\n";
    }
    bool terminal = isatty(fileno(stdout));
    std::vector<int32_t> low(items.size()), high(items.size());
    bool all_ok = true;
    for (uint32_t poll = 0; a.count == 0 || poll < a.count; ++poll) {
        // Waits before each poll but the first, so three polls have two waits and nothing is
        // waited for after the last. The time the reads take comes on top of the interval.
        if (poll) WaitBetweenPolls(a.interval_ms);
        // Taken once before the reads, so one time stands for the whole row.
        std::string time = Timestamp();
        std::vector<ReadResult> reads;
        for (size_t i = 0; i < items.size(); ++i) {
            reads.push_back(ReadItem(*items[i], 0));
            int32_t v = reads.back().status.value;
            // The first poll seeds both ends. Without that the zeros the vectors start with would
            // stay as the minimum of a reading that is always positive.
            if (!poll || v < low[i]) low[i] = v;
            if (!poll || v > high[i]) high[i] = v;
            all_ok = all_ok && reads.back().Ok();
        }
        if (csv.is_open()) {
            // A failed reading leaves its field empty but keeps its comma, so the columns stay
            // under their headers.
            csv << time;
            for (size_t i = 0; i < items.size(); ++i)
                csv << "," << (reads[i].Ok() ? PlainNumber(*items[i], reads[i].status.value) : std::string());
            csv << "\n";
            // An endless watch is ended by interrupting it, so each row is pushed to the file as
            // soon as it is complete.
            csv.flush();
        }
        // Moves the cursor home and clears the screen, so each poll replaces the last. Redirected
        // output gets no escape codes and keeps the polls one after another.
        if (terminal) std::printf("\033[H\033[J");
        {
            std::printf("poll %u at %s\n", poll + 1, time.c_str());
            for (size_t i = 0; i < items.size(); ++i) {
                std::string value = reads[i].Ok() ? item_model::Meaning(*items[i], reads[i].status.value)
                                                  : item_model::StatusName(reads[i].status.Status);
                std::printf("  %-12s %-26s %12s   min %12s   max %12s\n", TitleOf(items[i]->kind),
                            items[i]->name.c_str(), value.c_str(), item_model::Meaning(*items[i], low[i]).c_str(),
                            item_model::Meaning(*items[i], high[i]).c_str());
            }
        }
        // Redirected output is normally held back in blocks; this lets a reader of a pipe see each
        // poll as it happens.
        std::fflush(stdout);
    }
    return all_ok ? 0 : kExitRefused;
}
