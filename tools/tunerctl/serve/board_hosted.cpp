// The items and readings as the other commands show them (item_model, the
// ReadItem/ReadJson of commands.cpp): /data.json holds for every item what
// `list --json` describes and what `get --json` reads, and the readings as
// `readings --json` groups them. The same code natively and in tunerctl.exe,
// where the items are the real tunerplug32.dll's.
#include "tools/tunerctl/serve/board_hosted.h"

#include "refhost.h"
#include "tools/tunerctl/board_file.h"
#include "tools/tunerctl/tunerctl.h"

namespace serve {

namespace {

using item_model::Item;

struct KindRow {
    ItemKind item_kind;
    ReadingKind kind;
    const char* title;  // the key `readings --json` groups it under
};
const KindRow kKinds[] = {
    {ItemKind::Temperature, ReadingKind::Temperature, "temperatures"},
    {ItemKind::FanSpeed, ReadingKind::Fan, "fans"},
    {ItemKind::Voltage, ReadingKind::Voltage, "voltages"},
};

// The reading in its kind's base unit, from its value in the item's unit.
double InBaseUnit(const Item& item, double value) {
    std::string unit = item_model::UnitSymbol(item);
    if (unit == "mV") return value / 1000.0;
    return value;
}

// The board lives in the board file unless the board options made one for
// this command. The server holds the file's shared lock while it runs (other
// commands may read the board, none may write it) and is the board's one
// writer: it saves the file after each change it made and when it stops.
bool InBoardFile() { return !BoardIsOneOff(g_options); }

bool SaveBoardFile(std::string* error) {
    KeepBoardTime();
    return CommandBoardFile().Save(CommandBoardBackend(), error);
}

class HostedBoardLink : public BoardLink {
public:
    nlohmann::json ReadItems() override {
        nlohmann::json items = nlohmann::json::array();
        for (const Item& item : Items()) items.push_back(ReadJson(item, ReadItem(item, 0)));
        ForgetBoardRecords();
        return items;
    }

    nlohmann::json ReadReadings(std::vector<Reading>* values) override {
        // The board's clock follows the wall clock, so its readings move.
        KeepBoardTime();
        values->clear();
        nlohmann::json groups = nlohmann::json::object();
        for (const KindRow& k : kKinds) {
            groups[k.title] = nlohmann::json::array();
            for (const Item& item : Items()) {
                if (!item.IsReading() || item.kind != k.item_kind) continue;
                ReadResult r = ReadItem(item, 0);
                nlohmann::json j = {{"id", item.IdText()},
                                    {"name", item.name},
                                    {"status", item_model::StatusName(r.status.Status)},
                                    {"ok", r.Ok()}};
                j.update(item_model::ValueJson(item, r.status.value));
                Reading reading;
                reading.id = item.id();
                reading.name = item.name;
                reading.kind = k.kind;
                reading.ok = r.Ok() && j["value"].is_number();
                if (reading.ok) reading.value = InBaseUnit(item, j["value"].get<double>());
                groups[k.title].push_back(std::move(j));
                values->push_back(std::move(reading));
            }
        }
        ForgetBoardRecords();
        return groups;
    }

    SetOutcome Set(const SetRequest& request) override {
        std::string typed = request.value.is_string() ? request.value.get<std::string>() : request.value.dump();
        char hex[12];
        std::snprintf(hex, sizeof hex, "%08X", request.id);
        item_model::Lookup found = item_model::Find(Items(), hex);
        if (!found.item) return {404, std::string("no item ") + hex + " is registered", nullptr};
        const Item& item = *found.item;
        if (item.IsReading()) return {400, "item " + item.IdText() + " is a reading; it takes no value", nullptr};
        if (item.buffer != ItemBuffer::None)
            return {400, "item " + item.IdText() + " exchanges a buffer; 'tunerctl set' writes it with --buffer",
                    nullptr};
        // The same check as `tunerctl set`: the index, or a value in the
        // item's unit, an option's name, on/off.
        item_model::Parsed p = item_model::ParseValue(item, typed);
        if (!p.ok) return {400, item.IdText() + " " + item.Qualified() + ": " + p.error, nullptr};
        uint32_t operation = request.operation == "store"   ? ITEM_OP_STORE
                             : request.operation == "apply" ? ITEM_OP_APPLY
                                                            : ITEM_OP_STORE | ITEM_OP_APPLY;
        ITEM_STATUS status{};
        status.value = p.value;
        status.operation = operation;
        BoardProbe before = ProbeBoard();
        RefHostWrite(item.index, &status);
        std::string trouble = BoardTrouble(before, ProbeBoard());
        ForgetBoardRecords();
        nlohmann::json result = {{"id", item.IdText()},
                                 {"name", item.name},
                                 {"typed", typed},
                                 {"written", item_model::ValueJson(item, p.value)},
                                 {"status", item_model::StatusName(status.Status)}};
        if (!trouble.empty()) result["board_trouble"] = trouble;
        if (status.Status != ITEM_STATUS_OK || !trouble.empty())
            return {422,
                    item.IdText() + " " + item.Qualified() + " refused " + typed + ": " +
                        item_model::StatusName(status.Status) + (trouble.empty() ? "" : "; board: " + trouble),
                    result};
        ReadResult back = ReadItem(item, 0);
        result["read_back"] = ReadJson(item, back);
        ForgetBoardRecords();
        changed_ = true;
        std::string error;
        if (InBoardFile() && !SaveBoardFile(&error))
            return {500, "the change was made on the board, but " + error, result};
        return {200,
                "set " + item.IdText() + " " + item.Qualified() + " to " +
                    item_model::ValueJson(item, p.value)["text"].get<std::string>(),
                result};
    }

    bool Save(std::string* error) override {
        if (!changed_ || !InBoardFile()) return true;  // nothing the file does not hold
        return SaveBoardFile(error);
    }

private:
    bool changed_ = false;
};

}  // namespace

std::unique_ptr<BoardLink> MakeHostedBoardLink() { return std::unique_ptr<BoardLink>(new HostedBoardLink); }

}  // namespace serve
