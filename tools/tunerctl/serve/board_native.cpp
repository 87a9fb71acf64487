/*
 * Lets the monitoring server read and change the items of the plug-in loaded in this process,
 * straight through the RefHost* calls. Both read passes walk the host's indexes, fetch an item's
 * descriptor first and let its Id decide whether the value is a reading to be scaled to a base
 * unit. A change goes from Id to index, is checked against the descriptor, and only then is
 * written and read back. The link keeps no state between calls, so each answer comes fresh from
 * the host.
 */
#include "tools/tunerctl/serve/board_native.h"

#include <cstdio>

#include "refhost.h"
#include "tools/common/numbers.h"
#include "tools/tunerctl/tunerctl.h"

namespace serve {

namespace {

// Pads to eight upper-case digits, so 0x60001 becomes "00060001"; callers rely on the fixed width
// when they cut digits out.
std::string Hex(uint32_t v) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// The hardware monitor group: its type byte says the kind of reading.
constexpr uint32_t kMonitorGroup = 0x06;
// Works from the Id alone: 0x06040013 has top byte 06 and next byte 04, so it is a fan. On false
// *kind is left untouched and must not be used; an Id of this group with another type byte also
// gives false and is handled as an ordinary item.
bool ReadingKindOf(uint32_t id, ReadingKind* kind) {
    if ((id >> 24) != kMonitorGroup) return false;
    switch ((id >> 16) & 0xFF) {
    case 0x03: *kind = ReadingKind::Temperature; return true;
    case 0x04: *kind = ReadingKind::Fan; return true;
    case 0x02: *kind = ReadingKind::Voltage; return true;
    }
    return false;
}

// The item's reading in its base unit: tenths of a degree, rpm, millivolts.
double BaseValue(ReadingKind kind, int32_t value) {
    // Examples: a temperature of 455 gives 45.5, a voltage of 1250 gives 1.25, and a fan's 1200
    // stays 1200.
    switch (kind) {
    case ReadingKind::Temperature: return value / 10.0;
    case ReadingKind::Fan: return value;
    case ReadingKind::Voltage: return value / 1000.0;
    }
    return value;
}

// Compares whole status words instead of testing a bit, so OK combined with any flag other than
// the default one counts as failed.
bool ReadOk(int32_t status) { return status == ITEM_STATUS_OK || status == (ITEM_STATUS_OK | ITEM_STATUS_DEFAULT); }

class HostedBoardLink : public BoardLink {
public:
    nlohmann::json ReadItems() override {
        nlohmann::json items = nlohmann::json::array();
        for (uint32_t i = 0; i < RefHostCount(); ++i) {
            ITEM_INFO info{};
            RefHostInfo(i, &info);
            // The group is the last two of eight digits: 0x06040013 shifted by 24 gives
            // "00000006", cut to "06". A null name becomes JSON null, since a string cannot be
            // built from a null pointer.
            nlohmann::json item = {{"id", Hex(info.Id)},
                                   {"group", Hex(info.Id >> 24).substr(6)},
                                   {"name", info.Name ? nlohmann::json(info.Name) : nlohmann::json(nullptr)},
                                   {"flags", Hex(info.Flags)},
                                   {"range", RangeText(info)}};
            if (info.Options) {
                nlohmann::json options = nlohmann::json::array();
                // An empty slot still gets an entry, so that an option's place in the array stays
                // equal to its index.
                for (int32_t k = 0; k < info.Count; ++k) options.push_back(info.Options[k] ? info.Options[k] : "-");
                item["options"] = options;
            }
            ReadingKind kind;
            // Items that exchange a buffer are read by 'tunerctl get'; here
            // only their descriptor is shown.
            if (!FindBufferItem(info.Id)) {
                ITEM_STATUS status{};
                RefHostRead(i, &status);
                item["status"] = StatusText(status.Status);
                // A failed read leaves out the value keys altogether and shows only the status,
                // whereas ReadReadings gives a null value.
                if (ReadOk(status.Status)) {
                    item["value"] = status.value;
                    if (ReadingKindOf(info.Id, &kind)) {
                        item["kind"] = KindName(kind);
                        item["unit"] = KindUnit(kind);
                        item["reading"] = BaseValue(kind, status.value);
                    } else {
                        std::string text = ValueText(info, status.value);
                        // The first three characters of ValueText are dropped. The length test
                        // leaves out an empty meaning and keeps substr from throwing on a shorter
                        // text.
                        if (text.size() > 3) item["meaning"] = text.substr(3);
                    }
                }
            }
            items.push_back(std::move(item));
        }
        return items;
    }

    // Fills the JSON array and *values in step, one entry per reading in host order. A reading
    // that failed keeps its entry in both, marked by its status and by ok.
    nlohmann::json ReadReadings(std::vector<Reading>* values) override {
        nlohmann::json readings = nlohmann::json::array();
        values->clear();
        for (uint32_t i = 0; i < RefHostCount(); ++i) {
            ITEM_INFO info{};
            RefHostInfo(i, &info);
            Reading r;
            // Other items are skipped before RefHostRead, so this pass costs the plug-in only the
            // monitor's reads.
            if (!ReadingKindOf(info.Id, &r.kind)) continue;
            ITEM_STATUS status{};
            RefHostRead(i, &status);
            r.id = info.Id;
            r.name = info.Name ? info.Name : Hex(info.Id);
            r.ok = ReadOk(status.Status);
            // Converted even when the read failed, so users of Reading must look at ok first; the
            // JSON turns that case into null.
            r.value = BaseValue(r.kind, status.value);
            nlohmann::json reading = {{"id", Hex(r.id)},        {"name", r.name},
                                      {"kind", KindName(r.kind)}, {"unit", KindUnit(r.kind)},
                                      {"status", StatusText(status.Status)}};
            reading["value"] = r.ok ? nlohmann::json(r.value) : nlohmann::json(nullptr);
            readings.push_back(std::move(reading));
            values->push_back(std::move(r));
        }
        return readings;
    }

    // Everything that can be refused without the plug-in is checked first, with 404 or 400 and no
    // result; a 422 means that the write was tried and the plug-in's status is in the result.
    SetOutcome Set(const SetRequest& request) override {
        int32_t i = RefHostFind(request.id);
        if (i < 0) return {404, "no item " + Hex(request.id) + " is registered", nullptr};
        ITEM_INFO info{};
        RefHostInfo(uint32_t(i), &info);
        ReadingKind kind;
        if (ReadingKindOf(info.Id, &kind)) return {400, "item " + Hex(info.Id) + " is a reading; it takes no value", nullptr};
        if (FindBufferItem(info.Id))
            return {400, "item " + Hex(info.Id) + " takes a buffer; 'tunerctl set ID VALUE --buffer LIST' writes it",
                    nullptr};
        int32_t value = 0;
        if (request.value.is_number_integer()) {
            int64_t v = request.value.get<int64_t>();
            // Checked before narrowing: 2147483648 is refused here instead of turning into a
            // negative number in the cast.
            if (v < INT32_MIN || v > INT32_MAX) return {400, "the value is more than 32 bits", nullptr};
            value = int32_t(v);
        } else if (!request.value.is_string() || !tools::ParseSigned(request.value.get<std::string>(), &value)) {
            return {400, "the value wants a whole number, decimal or hexadecimal with 0x", nullptr};
        }
        // The value is an index here: a Count of 221 admits 0 to 220. With a Count of zero or less
        // there is no range to check and the plug-in alone decides.
        if (info.Count > 0 && (value < 0 || value >= info.Count))
            return {400, "value " + std::to_string(value) + " is out of range for item " + Hex(info.Id) + " (" +
                             RangeText(info) + ")",
                    nullptr};
        // Any text other than "store" or "apply", an empty one included, means both.
        uint32_t operation = request.operation == "store"   ? ITEM_OP_STORE
                             : request.operation == "apply" ? ITEM_OP_APPLY
                                                            : ITEM_OP_STORE | ITEM_OP_APPLY;
        ITEM_STATUS status{};
        status.value = value;
        status.operation = operation;
        RefHostWrite(uint32_t(i), &status);
        nlohmann::json result = {{"id", Hex(info.Id)}, {"value", value}, {"status", StatusText(status.Status)}};
        // Stricter than ReadOk: for a write, OK together with the default flag also counts as a
        // refusal.
        if (status.Status != ITEM_STATUS_OK)
            return {422, "item " + Hex(info.Id) + " refused the value: " + StatusText(status.Status), result};
        // A fresh structure, so the value reported is not simply the one written above. A failed
        // read-back shows in its own status and does not change the 200, because the write was
        // accepted.
        ITEM_STATUS back{};
        RefHostRead(uint32_t(i), &back);
        result["read_back"] = {{"status", StatusText(back.Status)}, {"value", back.value}};
        return {200, "set " + Hex(info.Id) + " to " + std::to_string(value) + ValueText(info, value) + ", " +
                         OperationText(operation, true),
                result};
    }

    bool Save(std::string*) override { return true; }  // a board of this process only
};

}  // namespace

// The caller owns the link; deleting it through BoardLink works because that destructor is
// virtual.
std::unique_ptr<BoardLink> MakeHostedBoardLink() { return std::unique_ptr<BoardLink>(new HostedBoardLink); }

}  // namespace serve
