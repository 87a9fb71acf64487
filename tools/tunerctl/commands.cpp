// The subcommands. Add one as a function, its arguments and a row of kCommands.
// list, info and get are here; set and apply in cmd_set.cpp, readings and
// watch in cmd_readings.cpp.
#include <cstdio>
#include <cstring>

#include "board_file.h"
#include "refhost.h"
#include "tools/common/cli.h"
#include "tunerctl.h"

using item_model::Item;

// The list loads on the first call and is kept until the program ends. FindOrComplain and Get hand
// out pointers into this vector, so it must not grow or be reordered once loaded.
const std::vector<Item>& Items() {
    static std::vector<Item> items = item_model::LoadItems();
    return items;
}

// A null result means the complaint has already gone to stderr, so the caller only has to return
// its exit code.
const Item* FindOrComplain(const std::string& text) {
    item_model::Lookup found = item_model::Find(Items(), text);
    if (!found.item) {
        std::string message = found.error;
        // The replacement is 11 characters long, so adding 10 lands on its last space, past the
        // newline just put in. Without that step the search would find the same newline again and
        // never end.
        for (size_t at = 0; (at = message.find('\n', at)) != std::string::npos; at += 10)
            message.replace(at, 1, "\ntunerctl: ");
        std::fprintf(stderr, "tunerctl: %s\n", message.c_str());
    }
    return found.item;
}

// The value handed in and the value read share status.value: value_in goes in before the call, and
// whatever is there afterwards is the result. Callers print or encode the record with PrintRead or
// ReadJson.
ReadResult ReadItem(const Item& item, int32_t value_in) {
    ReadResult r;
    r.status.value = value_in;
    if (item.buffer != ItemBuffer::None) {
        r.status.Buffer = r.buffer.bytes;
        r.status.BufferSize = sizeof r.buffer.bytes;
    }
    // The board is probed on both sides of the read, because BoardTrouble needs the two states to
    // tell whether something went wrong in between.
    BoardProbe before = ProbeBoard();
    RefHostRead(item.index, &r.status);
    r.trouble = BoardTrouble(before, ProbeBoard());
    // "does pmic exist" finds the modules by the addresses that do not
    // answer: only an injected controller fault makes its answer untrue.
    if (item.buffer == ItemBuffer::PmicPresence && InjectedFaults(g_options).empty()) r.trouble.clear();
    // Taken after the read, so it is the size as the call left it, which need not be the capacity
    // set above.
    r.buffer.size = r.status.BufferSize;
    return r;
}

namespace {

// Text for a value with its raw number kept beside it. A switch reading 1 gives "on (index 1)", a
// reading gives its number with "value" instead of "index", and a value without a meaning is shown
// in decimal and hex.
std::string ValueText(const Item& item, int32_t value) {
    std::string meaning = item_model::Meaning(item, value);
    char raw[48];
    if (meaning.empty()) {
        std::snprintf(raw, sizeof raw, "value %d (0x%08X)", value, uint32_t(value));
        return raw;
    }
    if (item.IsReading()) return meaning + " (value " + std::to_string(value) + ")";
    return meaning + " (index " + std::to_string(value) + ")";
}

}  // namespace

// The prefix goes before the first line only. A buffer is printed only for a good status, while
// board trouble is added below the value rather than replacing it.
void PrintRead(const Item& item, const ReadResult& r, const char* prefix) {
    std::printf("%s%s  %s  %s  %s\n", prefix, item.IdText().c_str(), item.Qualified().c_str(),
                item_model::StatusName(r.status.Status).c_str(), ValueText(item, r.status.value).c_str());
    if (item.buffer != ItemBuffer::None && item_model::StatusOk(r.status.Status)) PrintBuffer(item, r.status, r.buffer);
    if (!r.trouble.empty()) std::printf("  board: %s: the value is not from the hardware\n", r.trouble.c_str());
    if (r.status.Status == ITEM_STATUS_FAILED) std::printf("  the plug-in reported the read as failed\n");
}

// The item's description with the outcome of one read added to it. The buffer and board_trouble
// keys are left out when they do not apply, so a consumer has to test for them.
nlohmann::json ReadJson(const Item& item, const ReadResult& r) {
    nlohmann::json j = item_model::DescribeJson(item);
    j["status"] = item_model::StatusName(r.status.Status);
    j["ok"] = r.Ok();
    j["read"] = item_model::ValueJson(item, r.status.value);
    if (item.buffer != ItemBuffer::None && item_model::StatusOk(r.status.Status))
        j["buffer"] = BufferJson(item, r.status, r.buffer);
    if (!r.trouble.empty()) j["board_trouble"] = r.trouble;
    return j;
}

void PrintJson(const nlohmann::json& j) { std::printf("%s\n", j.dump(2).c_str()); }

namespace {

void AddJson(CLI::App* sub, CommandArgs* a) { sub->add_flag("--json", a->json, "print one JSON document"); }

void DeclareList(CLI::App* sub, CommandArgs* a) {
    AddJson(sub, a);
    sub->add_flag("--raw", a->raw, "the flags and ranges as the descriptor words carry them");
}

// Exactly one word is demanded here, which is what lets Info take words[0] without a check.
void DeclareOneItem(CLI::App* sub, CommandArgs* a) {
    sub->add_option("ITEM", a->words,
                    "an item: its hex Id, or its name (a unique prefix; group/name where names repeat)")
        ->required()
        ->expected(1);
}

void DeclareGet(CLI::App* sub, CommandArgs* a) {
    sub->add_option("ITEM", a->words, "items: hex Ids or names (a unique prefix; group/name where names repeat)")
        ->required();
    // Kept as text and parsed in Get, so a bad number gets the tool's own message and usage exit
    // code.
    sub->add_option("--value", a->value_in, "the value handed in with the read (a fan's source list: the fan)")
        ->type_name("N");
    AddJson(sub, a);
}

int List(const CommandArgs& a) {
    // The JSON form returns before --raw is looked at, so that flag changes only the table.
    if (a.json) {
        nlohmann::json items = nlohmann::json::array();
        for (const Item& item : Items()) items.push_back(item_model::DescribeJson(item));
        PrintJson({{"items", items}, {"count", Items().size()}});
        return 0;
    }
    std::printf("%-8s  %-11s  %-17s  %-40s  %s\n", "Id", "Kind", "Flags", "Name", "Values");
    for (const Item& item : Items()) {
        std::string flags;
        if (a.raw) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%08X", item.info.Flags);
            flags = hex;
        } else {
            for (const std::string& w : item_model::FlagWords(item.info.Flags)) flags += (flags.empty() ? "" : ",") + w;
            if (flags.empty()) flags = "-";
        }
        std::printf("%08X  %-11s  %-17s  %-40s  %s\n", item.id(), item_model::KindName(item.kind).c_str(),
                    flags.c_str(), item.name.empty() ? "-" : item.name.c_str(),
                    item_model::RangeText(item, a.raw).c_str());
    }
    std::printf("%zu items registered\n", Items().size());
    return 0;
}

// Prints the descriptor words as they stand; only the Values line is translated into units. Min
// appears in hex as well because its top byte can be a scale code.
int Info(const CommandArgs& a) {
    const Item* item = FindOrComplain(a.words[0]);
    if (!item) return tools::kExitUsage;
    const ITEM_INFO& info = item->info;
    std::string words;
    for (const std::string& w : item_model::FlagWords(info.Flags)) words += " " + w;
    std::printf(
        "Id       %08X\nName     %s\nGroup    %s\nKind     %s%s%s\nFlags    %08X%s\nValue    %d\nMin      %d "
        "(0x%08X)\nStep     %d\nCount    %d\nLow      %d\nHigh     %d\n",
        info.Id, item->name.empty() ? "-" : item->name.c_str(), item->group.c_str(),
        item_model::KindName(item->kind).c_str(), item_model::UnitSymbol(*item).empty() ? "" : ", in ",
        item_model::UnitSymbol(*item).c_str(), info.Flags, words.c_str(), info.Value, info.Min, uint32_t(info.Min),
        info.Step, info.Count, info.Low, info.High);
    // A null Options ends the loop before its first turn, and a null entry inside the table prints
    // as "-".
    for (int32_t k = 0; info.Options && k < info.Count; ++k)
        std::printf("Option   %d %s\n", k, info.Options[k] ? info.Options[k] : "-");
    std::printf("Values   %s\n", item_model::RangeText(*item).c_str());
    if (item->buffer != ItemBuffer::None) {
        std::string help = BufferHelp(item->buffer);
        // Later lines of the help are indented by 9 spaces to line up under the first. The
        // inserted text is 10 characters, so the search goes on right after it.
        for (size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += 10)
            help.replace(at, 1, "\n         ");
        std::printf("Buffer   %s\n", help.c_str());
    }
    return 0;
}

int Get(const CommandArgs& a) {
    // Without --value each read is handed 0.
    int32_t value_in = 0;
    if (!a.value_in.empty() && !tools::ParseSigned(a.value_in, &value_in)) {
        std::fprintf(stderr, "tunerctl: --value wants %s, got '%s'\n", tools::Expected(tools::Base::kC),
                     a.value_in.c_str());
        return tools::kExitUsage;
    }
    // Every word is resolved before the first read, so a misspelt last name stops the command with
    // no item read.
    std::vector<const Item*> chosen;
    for (const std::string& w : a.words) {
        const Item* item = FindOrComplain(w);
        if (!item) return tools::kExitUsage;
        chosen.push_back(item);
    }
    // A failed read does not stop the loop: the others are still made and shown, and one failure
    // is enough for kExitRefused.
    bool all_ok = true;
    nlohmann::json reads = nlohmann::json::array();
    for (const Item* item : chosen) {
        ReadResult r = ReadItem(*item, value_in);
        all_ok = all_ok && r.Ok();
        if (a.json)
            reads.push_back(ReadJson(*item, r));
        else
            PrintRead(*item, r, "");
    }
    if (a.json) PrintJson({{"reads", reads}, {"ok", all_ok}});
    return all_ok ? 0 : kExitRefused;
}

}  // namespace

// These stay outside the unnamed namespace because they are defined in other source files.
// Declared inside it they would be separate functions with internal linkage, and the link would
// fail.
int Set(const CommandArgs& a);
int Apply(const CommandArgs& a);
void DeclareSet(CLI::App* sub, CommandArgs* a);
void DeclareApply(CLI::App* sub, CommandArgs* a);
int Readings(const CommandArgs& a);
int Watch(const CommandArgs& a);
void DeclareReadings(CLI::App* sub, CommandArgs* a);
void DeclareWatch(CLI::App* sub, CommandArgs* a);

// Each row holds the name, the help text, the function that declares the arguments and the one
// that runs the command.
const Command kCommands[] = {
    {"list", "list the registered items: Id, kind, flags, name, values in their units", DeclareList, List},
    {"info", "print an item's whole descriptor: info ITEM", DeclareOneItem, Info},
    {"get", "read items: get ITEM... [--value N]", DeclareGet, Get},
    {"set", "write: set ITEM VALUE [store|apply|both] [--buffer LIST], or set ITEM=VALUE... [store|apply|both]",
     DeclareSet, Set},
    {"apply", "write a profile of 'item = value' lines: apply PROFILE [store|apply|both]", DeclareApply, Apply},
    {"readings", "every temperature, fan speed and voltage in its unit", DeclareReadings, Readings},
    {"watch", "the readings refreshed: watch [--interval MS] [--count N] [--csv FILE]", DeclareWatch, Watch},
    {"board", "the simulated board in the board file: board show|reset|variant NAMES|fault PART KIND|image FILE",
     DeclareBoard, RunBoard},
    {"serve", "the monitoring page, /data.json and /metrics over HTTP: serve [--port P] [--bind ADDR] [--allow-set]",
     DeclareServe, RunServe},
};
const unsigned kCommandCount = sizeof kCommands / sizeof kCommands[0];
