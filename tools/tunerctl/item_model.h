// The items as a person meets them: each registered item with its group,
// name, kind and unit; its value in that unit; its range; a value typed by a
// person checked and turned into what the plug-in takes; an item found by Id
// or name; and the JSON form of all of these.
//
// Everything comes from the item's descriptor (through the host's info
// callback) and the plug-in's own tables (plugin/item_catalogue.h); nothing
// here restates the catalogue. The functions need only the reference host's
// RefHost* calls, so the native tool and the Windows one share them.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin/item_catalogue.h"
#include "plugin/item_types.h"

namespace item_model {

struct Item {
    uint32_t index = 0;  // the registration's place in the host
    ITEM_INFO info{};    // the descriptor as the info callback gives it
    std::string name;    // "" for the unnamed items (group headers)
    std::string group;   // "tuning", ... ("group 0x2A" for a group without a name)
    ItemKind kind = ItemKind::Number;
    ItemUnit unit = ItemUnit::None;
    ItemBuffer buffer = ItemBuffer::None;

    uint32_t id() const { return info.Id; }
    std::string IdText() const;     // "06040013"
    std::string Qualified() const;  // "monitor/CPU Fan"; the Id for an unnamed item
    // The value the plug-in exchanges is the reading itself (group 0x06), not an index.
    bool IsReading() const;
    // A settable range: Count values Min + i x Step (a selector: Step 0).
    bool HasRange() const { return info.Count > 0 && !info.Options; }
};

// Every item registered with the host, in registration order.
std::vector<Item> LoadItems();

// ---- finding an item --------------------------------------------------------
struct Lookup {
    const Item* item = nullptr;  // null when none or more than one matched
    std::string error;           // why, with the nearest names
};
// By hexadecimal Id (0x optional), or by name: case-insensitive, a unique
// prefix enough, "group/name" where names repeat.
Lookup Find(const std::vector<Item>& items, const std::string& text);

// ---- values ----------------------------------------------------------------
std::string KindName(ItemKind kind);
// The symbol values are shown in ("V", "MHz", "C", "x", ...; "" for none).
std::string UnitSymbol(const Item& item);
// The words of the flag bits ("fixed hardware"), "-" for none; bits
// without a word as hex.
std::vector<std::string> FlagWords(uint32_t flags);

// The number in the item's own unit steps (Min + i x Step, Min's low 24 bits
// when its top byte is a scale code), shown in its unit: "1.250 V".
std::string FormatNumber(const Item& item, int64_t number);
// What the value exchanged with the plug-in means: for a reading the reading
// ("45.0 C"), for a ranged item the value of that index ("1.250 V", "45 x"),
// an option's name, "on"/"off", a special value's name; "" when nothing more
// than the number can be said.
std::string Meaning(const Item& item, int32_t value);
// The range in the unit: "index 0..220: 0.600 V..1.700 V step 0.005 V,
// default 0.600 V (index 0)", the options, "-". raw: the descriptor's words
// as they are.
std::string RangeText(const Item& item, bool raw = false);
// The scale code in Min's top byte (0x02, 0xFE, 0xFF), 0 when none.
uint32_t ScaleCode(const Item& item);

// A value as a person typed it: the index ("130"), a value in the unit
// ("1.25V", "1250mV", "45x", "100MHz"), an option's name, on/off, a special
// value's name. ok false: *error says why, with the range in the unit.
struct Parsed {
    bool ok = false;
    int32_t value = 0;  // what the plug-in is handed
    std::string error;
};
Parsed ParseValue(const Item& item, const std::string& text);
// An index or a value in the unit for one row of a sub-item table (Min, Step,
// Count as the table says) in the given unit.
Parsed ParseInRange(ItemUnit unit, int32_t min, int32_t step, int32_t count, const std::string& text);
std::string FormatInUnit(ItemUnit unit, int64_t number, int decimals = -1);
std::string RangeInUnit(ItemUnit unit, int32_t min, int32_t step, int32_t count);

// ---- results ---------------------------------------------------------------
// "ok", "ok (default)", "failed", "unsupported", "buffer too small", "no status".
std::string StatusName(int32_t status);
bool StatusOk(int32_t status);

// ---- JSON --------------------------------------------------------------------
// {"id": "06040013", "name", "group", "kind", "unit", "flags", "flag_words",
//  "range": {...} | "options": [...]}
nlohmann::json DescribeJson(const Item& item);
// {"raw": N, "index": N | "reading": N, "value": X (in the unit), "unit", "text"}
nlohmann::json ValueJson(const Item& item, int32_t value);

}  // namespace item_model
