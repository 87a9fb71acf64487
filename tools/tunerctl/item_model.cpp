/*
 * Turns the registered descriptors into Item records and translates between their index values and
 * the units people read and type. LoadItems settles each item's kind, unit and buffer from lookup
 * tables, and Find resolves typed text against that list. Format and ParseInUnitText are opposite
 * directions over one integer, a count of steps of 10^-base_decimals of the unit's symbol, so
 * range and step checks are exact and floating point appears only in JSON. Min goes through
 * SplitMin before it is used as a number, since its top byte may be a scale code.
 */
#include "item_model.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "refhost.h"
#include "tools/common/cli.h"
#include "tools/common/numbers.h"

namespace item_model {

namespace {

// Returns the first row with this id, or null. It works for any table whose rows have an id field,
// and the array size is deduced, so a table can grow without a change here.
template <class Row, size_t N>
const Row* RowOf(const Row (&rows)[N], uint32_t id) {
    for (const Row& r : rows)
        if (r.id == id) return &r;
    return nullptr;
}

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char other than EOF, which bytes above
    // 0x7F can be.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Hex8(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// ---- units -----------------------------------------------------------------

struct Suffix {
    const char* text;  // as shown; compared without case
    int exponent;      // power of ten against the symbol
};
// How a unit's integers are shown and typed. With KiloHertz, 1500 is 1.5 of the symbol MHz and is
// shown as 1.50 MHz. Unused suffix slots are zero-filled, so loops over them must skip a null
// text.
struct UnitInfo {
    ItemUnit unit;
    const char* symbol;
    int base_decimals;  // one step of the number is 10^-base_decimals of the symbol
    int min_decimals;   // shown at least
    Suffix suffixes[4];
};
// The None row has to stay first, because Info falls back to kUnits[0] for a unit that has no row.
const UnitInfo kUnits[] = {
    {ItemUnit::None, "", 0, 0, {}},
    {ItemUnit::Multiplier, "x", 0, 0, {{"x", 0}}},
    {ItemUnit::KiloHertz, "MHz", 3, 2, {{"MHz", 0}, {"kHz", -3}, {"GHz", 3}, {"Hz", -6}}},
    {ItemUnit::MilliVolt, "V", 3, 3, {{"V", 0}, {"mV", -3}}},
    {ItemUnit::TenMicroVolt, "V", 5, 3, {{"V", 0}, {"mV", -3}, {"uV", -6}}},
    {ItemUnit::TenthCelsius, "C", 1, 1, {{"C", 0}}},
    {ItemUnit::Rpm, "rpm", 0, 0, {{"rpm", 0}}},
    {ItemUnit::MilliAmpere, "A", 3, 3, {{"A", 0}, {"mA", -3}}},
    {ItemUnit::Percent, "%", 0, 0, {{"%", 0}}},
};
const UnitInfo& Info(ItemUnit unit) {
    for (const UnitInfo& u : kUnits)
        if (u.unit == unit) return u;
    return kUnits[0];
}

// Gives 1 for zero or a negative n. The result fits a long long up to n = 18.
long long Pow10(int n) {
    long long p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// Decimals that show n exactly when one step is 10^-base.
int DecimalsFor(long long n, int base) {
    // Trailing zeros are dropped one decimal at a time: 12500 with base 5 becomes 125 with 3
    // decimals left, as 0.125 needs. The loop stops at 0 decimals, so zeros before the point are
    // not counted.
    if (n < 0) n = -n;
    int d = base;
    while (d > 0 && n % 10 == 0) {
        n /= 10;
        --d;
    }
    return n == 0 ? 0 : d;
}

// Min's number: its low 24 bits when the top byte is a scale code for the
// host (0x02, 0xFE, 0xFF over a positive 24-bit number), a 24-bit negative
// number (a sub-item offset), or the word itself.
struct Minimum {
    long long number;
    // 0 when Min carries no scale code.
    uint32_t scale;
};
// 0x020F4240 splits into 1000000 and code 0x02, and 0x00FFFF9C into -100 without a code.
// 0xFFFFFF9C is an ordinary -100: a top byte of 0xFF counts as a code only while bit 23 is clear,
// otherwise small negative numbers would lose their sign.
Minimum SplitMin(int32_t min) {
    uint32_t raw = uint32_t(min);
    uint32_t top = raw >> 24, low = raw & 0xFFFFFF;
    bool negative24 = (low & 0x800000) != 0;
    if (top == 0x02 || top == 0xFE || (top == 0xFF && !negative24)) return {(long long)low, top};
    if (top == 0 && negative24) return {(long long)low - 0x1000000, 0};
    return {(long long)min, 0};
}

// Enough decimals to show each value on the item's grid exactly. For TenMicroVolt with min 80000
// and step 625, the unit asks for 3, the minimum for 1 and the step for 5, so 5 is used.
int ItemDecimals(ItemUnit unit, long long min, long long step) {
    const UnitInfo& u = Info(unit);
    return std::max({u.min_decimals, DecimalsFor(min, u.base_decimals), DecimalsFor(step, u.base_decimals)});
}

// Writes a number of unit steps with its symbol. Negative decimals mean all the unit has, and a
// larger request is capped there. Fewer decimals cut the number rather than round it: 120625
// TenMicroVolt with 3 decimals gives 1.206 V.
std::string Format(ItemUnit unit, long long number, int decimals) {
    const UnitInfo& u = Info(unit);
    if (decimals < 0) decimals = u.base_decimals;
    decimals = std::min(decimals, u.base_decimals);
    long long scale = Pow10(u.base_decimals);
    // The sign is kept apart because the whole part can be 0: -50 MilliVolt has whole 0 and
    // fraction 50, and would otherwise lose its minus before becoming -0.050 V.
    bool negative = number < 0;
    long long magnitude = negative ? -number : number;
    long long whole = magnitude / scale, fraction = magnitude % scale;
    fraction /= Pow10(u.base_decimals - decimals);
    std::string text = (negative ? "-" : "") + std::to_string(whole);
    if (decimals > 0) {
        std::string digits = std::to_string(fraction);
        // Leading zeros of the fraction are lost in to_string and put back here: 50 at 3 decimals
        // becomes "050".
        text += "." + std::string(size_t(decimals) - std::min(digits.size(), size_t(decimals)), '0') + digits;
    }
    if (*u.symbol) text += std::string(" ") + u.symbol;
    return text;
}

// For JSON numbers only; 455 TenthCelsius becomes 45.5.
double ToDouble(ItemUnit unit, long long number) { return double(number) / double(Pow10(Info(unit).base_decimals)); }

// "1.25V" into the number of unit steps (10^-base of the symbol); false when
// it is not a number with one of the unit's suffixes or not a whole step.
enum class InUnit { NotAValue, NotWhole, Ok };
// Collects the digits as an integer and counts those after the point, so no rounding enters. Case
// and spaces are ignored. A suffix is required, and a unit without suffixes rejects everything.
// The output is written only on Ok.
InUnit ParseInUnitText(ItemUnit unit, const std::string& typed, long long* out) {
    std::string text = Lower(typed);
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long mantissa = 0;
    int fraction_digits = 0, digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        // The first character that is neither a digit nor the first point starts the suffix.
        // "1.2.3V" therefore leaves ".3v", which matches no suffix and is refused.
        if (c < '0' || c > '9') break;
        // Checked before the multiplication, which keeps the mantissa near 10^12 at most. The
        // largest shift kUnits can produce is 6, for GHz, so the scaled number still fits 64 bits.
        // A suffix with a larger exponent would need this bound looked at again.
        if (mantissa > 100000000000LL) return InUnit::NotAValue;
        mantissa = mantissa * 10 + (c - '0');
        ++digits;
        if (point) ++fraction_digits;
    }
    if (!digits) return InUnit::NotAValue;
    std::string suffix = text.substr(i);
    const UnitInfo& u = Info(unit);
    for (const Suffix& s : u.suffixes) {
        if (!s.text || suffix != Lower(s.text)) continue;
        // Powers of ten from the typed digits to unit steps. "1.35GHz" for KiloHertz has mantissa
        // 135 and 2 fraction digits, so the shift is 3 + 3 - 2 = 4 and the result 1350000.
        int shift = u.base_decimals + s.exponent - fraction_digits;
        long long v = mantissa;
        if (shift >= 0) {
            if (shift > 12) return InUnit::NotWhole;
            v *= Pow10(shift);
        } else {
            long long d = Pow10(-shift);
            // A negative shift has to divide evenly. For TenMicroVolt, "20uV" is 2 steps, but
            // "1uV" is a tenth of one and is reported as NotWhole.
            if (v % d) return InUnit::NotWhole;
            v /= d;
        }
        *out = negative ? -v : v;
        return InUnit::Ok;
    }
    return InUnit::NotAValue;
}

std::string Suffixes(ItemUnit unit) {
    std::string s;
    for (const Suffix& x : Info(unit).suffixes) {
        if (!x.text) continue;
        if (!s.empty()) s += ", ";
        s += x.text;
    }
    return s;
}

const ItemSpecialValue* SpecialByValue(uint32_t id, int32_t value) {
    for (const ItemSpecialValue& s : kItemSpecialValues)
        if (s.id == id && s.value == value) return &s;
    return nullptr;
}

// Each entry starts with ", or " because the text is appended to a range; it is empty for an item
// without special values.
std::string SpecialsText(uint32_t id) {
    std::string s;
    for (const ItemSpecialValue& v : kItemSpecialValues)
        if (v.id == id) s += std::string(", or ") + v.name + " (" + std::to_string(v.value) + ": " + v.means + ")";
    return s;
}

// The kind alone is not enough. On and off are used only when the two indexes stand for the
// numbers 0 and 1; any other range is shown and parsed as numbers.
bool IsSwitch(const Item& item) {
    return item.kind == ItemKind::Switch && item.HasRange() && item.info.Count == 2 && item.info.Step == 1 &&
           SplitMin(item.info.Min).number == 0;
}

}  // namespace

// ---- Item --------------------------------------------------------------------

std::string Item::IdText() const { return Hex8(info.Id); }

// Uses the same slash at which Find splits typed text; an unnamed item is known by its Id alone.
std::string Item::Qualified() const { return name.empty() ? IdText() : group + "/" + name; }

// Needs both the group and the flag. The value of a reading is the number itself and not an index,
// so the functions below test for this before they look at Count.
bool Item::IsReading() const {
    return ITEM_ID_GROUP(info.Id) == ITEM_GROUP_READINGS && (info.Flags & ITEM_FLAG_READING);
}

// Builds the list in registration order. The kind is decided in steps where a later one overrides
// an earlier one, so their order matters.
std::vector<Item> LoadItems() {
    std::vector<Item> items;
    for (uint32_t i = 0; i < RefHostCount(); ++i) {
        Item item;
        item.index = i;
        RefHostInfo(i, &item.info);
        // A null Name becomes an empty string, which is how the rest of the code recognises an
        // unnamed item; building a std::string from null is undefined.
        item.name = item.info.Name ? item.info.Name : "";
        uint8_t group = ITEM_ID_GROUP(item.info.Id);
        char unnamed[24];
        std::snprintf(unnamed, sizeof unnamed, "group 0x%02X", group);
        // A fallback such as "group 0x2A", kept when kItemGroups has no row for the group.
        item.group = unnamed;
        for (const ItemGroupRow& g : kItemGroups)
            if (g.group == group) item.group = g.name;
        // A row for the full Id wins over the row for the Id's type. With neither, the kind and
        // unit keep their initial values.
        if (const ItemKindRow* k = RowOf(kItemKindExceptions, item.info.Id)) {
            item.kind = k->kind;
            item.unit = k->unit;
        } else if (const ItemKindRow* t = RowOf(kItemKindByType, ITEM_ID_TYPE(item.info.Id))) {
            item.kind = t->kind;
            item.unit = t->unit;
        }
        // An option table outranks the kind from the tables. After it, a count with a zero step
        // has no numbers to compute and becomes a Selector.
        if (item.info.Options) item.kind = ItemKind::Option;
        if (item.kind != ItemKind::Option && item.info.Count > 0 && item.info.Step == 0) item.kind = ItemKind::Selector;
        // Last, so that an item with a buffer is of kind Buffer whatever was chosen above.
        if (const ItemBufferRow* b = RowOf(kItemBuffers, item.info.Id)) {
            item.buffer = b->buffer;
            item.kind = ItemKind::Buffer;
        }
        items.push_back(item);
    }
    return items;
}

// ---- finding -------------------------------------------------------------------

Lookup Find(const std::vector<Item>& items, const std::string& text) {
    // Tries a hex Id, then an exact name, then a unique prefix, and otherwise explains the failure
    // in error with item left null. The pointer returned refers into the caller's vector, which
    // has to outlive it unchanged.
    Lookup result;
    uint32_t id = 0;
    // Only a registered Id ends the search here. A name that happens to consist of hex digits,
    // such as "fade", still reaches the name search below.
    if (tools::ParseNumber(text, &id, tools::Base::kHex)) {
        for (const Item& item : items)
            if (item.id() == id) {
                result.item = &item;
                return result;
            }
    }
    std::string wanted = Lower(text);
    std::string group_part, name_part = wanted;
    size_t slash = wanted.find('/');
    // Without a slash, or with nothing before it, group_part stays empty and all groups are
    // searched.
    if (slash != std::string::npos) {
        group_part = wanted.substr(0, slash);
        name_part = wanted.substr(slash + 1);
    }
    std::vector<const Item*> exact, prefix;
    for (const Item& item : items) {
        if (item.name.empty()) continue;
        if (!group_part.empty() && Lower(item.group) != group_part) continue;
        std::string name = Lower(item.name);
        // Exact and prefix matches are kept apart so that a name which also begins a longer one
        // can still be chosen. An empty name part, as in "group/", is barred from the prefix test
        // because it would match everything.
        if (name == name_part)
            exact.push_back(&item);
        else if (!name_part.empty() && name.compare(0, name_part.size(), name_part) == 0)
            prefix.push_back(&item);
    }
    const std::vector<const Item*>& chosen = exact.empty() ? prefix : exact;
    if (chosen.size() == 1) {
        result.item = chosen[0];
        return result;
    }
    if (chosen.size() > 1) {
        result.error = "'" + text + "' names " + std::to_string(chosen.size()) + " items:";
        for (const Item* item : chosen) result.error += "\n  " + item->IdText() + "  " + item->Qualified();
        result.error += "\nname one by its group (group/name) or its Id";
        return result;
    }
    // Ids are hexadecimal; a person may have typed the decimal value.
    std::string hint;
    uint32_t decimal = 0;
    // Typing 16 looks for Id 00000016. If that is not registered but 00000010 is, the hint points
    // to it, since 16 in decimal is hex 10.
    if (text.find_first_not_of("0123456789") == std::string::npos && tools::ParseNumber(text, &decimal))
        for (const Item& item : items)
            if (item.id() == decimal)
                hint = "\nIds are hexadecimal; decimal " + text + " is " + Hex8(decimal) + ", which is registered (" +
                       item.Qualified() + ")";
    // Text that reads as a hex number is answered as an Id, without the list of similar names.
    if (tools::ParseNumber(text, &id, tools::Base::kHex) || !hint.empty()) {
        result.error = (tools::ParseNumber(text, &id, tools::Base::kHex) ? "no item " + Hex8(id) : "no item " + text) +
                       " is registered (see 'tunerctl list')" + hint;
        return result;
    }
    // The nearest names: those containing what was typed, then by edits.
    std::vector<std::pair<size_t, const Item*>> near;
    for (const Item& item : items) {
        if (item.name.empty()) continue;
        std::string name = Lower(item.name);
        // A name containing the typed text gets 0. Others get one more than the smaller of two
        // distances, to the whole name and to its beginning of the same length, so a typo in a
        // shortened name is not charged for the missing tail.
        size_t d = name.find(name_part) != std::string::npos
                       ? 0
                       : std::min(tools::EditDistance(name_part, name),
                                  tools::EditDistance(name_part, name.substr(0, name_part.size()))) +
                             1;
        near.push_back({d, &item});
    }
    // A stable sort keeps registration order among names at equal distance.
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    result.error = "no item is named '" + text + "'";
    size_t shown = 0;
    for (const auto& n : near) {
        // At most five names, and none too far off: for 6 typed characters the limit is 4, which
        // means 3 edits because of the 1 added above.
        if (shown == 5 || n.first > name_part.size() / 2 + 1) break;
        result.error += (shown ? "\n  " : "; the nearest:\n  ") + n.second->IdText() + "  " + n.second->Qualified();
        ++shown;
    }
    if (!shown) result.error += " (see 'tunerctl list')";
    return result;
}

// ---- values ---------------------------------------------------------------------

std::string KindName(ItemKind kind) {
    switch (kind) {
    case ItemKind::Number: return "number";
    case ItemKind::Selector: return "selector";
    case ItemKind::Ratio: return "ratio";
    case ItemKind::Frequency: return "frequency";
    case ItemKind::Voltage: return "voltage";
    case ItemKind::Temperature: return "temperature";
    case ItemKind::FanSpeed: return "fan speed";
    case ItemKind::Current: return "current";
    case ItemKind::Percentage: return "percentage";
    case ItemKind::Option: return "option";
    case ItemKind::Switch: return "switch";
    case ItemKind::Buffer: return "buffer";
    }
    return "number";
}

std::string UnitSymbol(const Item& item) { return Info(item.unit).symbol; }

// Bits without a name are gathered into one hex word at the end, so no set bit goes unreported.
std::vector<std::string> FlagWords(uint32_t flags) {
    std::vector<std::string> words;
    uint32_t rest = flags;
    for (const ItemFlagName& f : kItemFlagNames)
        if (flags & f.bit) {
            words.push_back(f.word);
            rest &= ~f.bit;
        }
    if (rest) words.push_back(Hex8(rest));
    return words;
}

uint32_t ScaleCode(const Item& item) { return SplitMin(item.info.Min).scale; }

std::string FormatInUnit(ItemUnit unit, int64_t number, int decimals) { return Format(unit, number, decimals); }

// A reading shows all decimals of its unit. Other items show as many as their own minimum and step
// need.
std::string FormatNumber(const Item& item, int64_t number) {
    if (item.IsReading()) return Format(item.unit, number, -1);
    Minimum m = SplitMin(item.info.Min);
    return Format(item.unit, number, ItemDecimals(item.unit, m.number, item.info.Step));
}

// What a value stands for, or an empty string when there is nothing better than the number, which
// callers then print themselves. Special values come before the range check because they may lie
// outside it.
std::string Meaning(const Item& item, int32_t value) {
    if (item.IsReading()) return FormatNumber(item, value);
    if (const ItemSpecialValue* s = SpecialByValue(item.id(), value)) return s->name;
    if (item.info.Count <= 0 || value < 0 || value >= item.info.Count) return "";
    if (item.info.Options) return item.info.Options[value] ? item.info.Options[value] : "-";
    if (IsSwitch(item)) return value ? "on" : "off";
    if (item.info.Step == 0) return "";
    Minimum m = SplitMin(item.info.Min);
    // Widened before the multiplication, so a large index times the step does not overflow 32
    // bits. With TenMicroVolt, min 80000 and step 625, index 2 is 81250, shown as 0.81250 V.
    return FormatNumber(item, m.number + (long long)value * item.info.Step);
}

// Works from the bare descriptor words, so no Item is needed. The count must be at least 1;
// callers here check that first.
std::string RangeInUnit(ItemUnit unit, int32_t min_word, int32_t step, int32_t count) {
    Minimum m = SplitMin(min_word);
    int decimals = ItemDecimals(unit, m.number, step);
    std::string s = "index 0.." + std::to_string(count - 1) + ": " + Format(unit, m.number, decimals) + ".." +
                    Format(unit, m.number + (long long)(count - 1) * step, decimals);
    if (count > 1) s += " step " + Format(unit, step, ItemDecimals(unit, step, 0));
    return s;
}

// With raw set, the numbers are shown without unit scaling and special values are left out. An
// item without a count gives "-".
std::string RangeText(const Item& item, bool raw) {
    const ITEM_INFO& info = item.info;
    if (info.Count <= 0) return "-";
    if (info.Options) {
        std::string s = "one of";
        for (int32_t k = 0; k < info.Count; ++k) {
            s += k ? ", " : " ";
            s += std::to_string(k) + "=" + (info.Options[k] ? info.Options[k] : "-");
        }
        return s;
    }
    char text[200];
    if (info.Step == 0) {
        std::snprintf(text, sizeof text, "index 0..%d, default %d", info.Count - 1, info.Value);
        return text + (raw ? std::string() : SpecialsText(item.id()));
    }
    Minimum m = SplitMin(info.Min);
    if (raw) {
        long long last = m.number + (long long)(info.Count - 1) * info.Step;
        std::snprintf(text, sizeof text, "index 0..%d: %lld..%lld step %d, default %d", info.Count - 1, m.number, last,
                      info.Step, info.Value);
        std::string s = text;
        if (m.scale) {
            std::snprintf(text, sizeof text, " (scale code 0x%02X)", m.scale);
            s += text;
        }
        return s;
    }
    int decimals = ItemDecimals(item.unit, m.number, info.Step);
    // The default of a reading is a number already, so it is formatted directly instead of being
    // converted from an index.
    if (item.IsReading()) {
        return Format(item.unit, m.number, decimals) + ".." +
               Format(item.unit, m.number + (long long)(info.Count - 1) * info.Step, decimals) + ", default " +
               Format(item.unit, info.Value, decimals);
    }
    if (IsSwitch(item)) return "off or on (index 0..1), default " + Meaning(item, info.Value);
    std::string s = RangeInUnit(item.unit, info.Min, info.Step, info.Count);
    std::string def = Meaning(item, info.Value);
    s +=
        ", default " + (def.empty() ? std::to_string(info.Value) : def + " (index " + std::to_string(info.Value) + ")");
    return s;
}

// Accepts an index or a number with a suffix. A bare number is always an index, so "5" never means
// 5 V. On failure the error tells which rule was broken and the value is not to be used.
Parsed ParseInRange(ItemUnit unit, int32_t min_word, int32_t step, int32_t count, const std::string& text) {
    Parsed p;
    Minimum m = SplitMin(min_word);
    std::string range = count > 0 ? RangeInUnit(unit, min_word, step, count) : std::string("-");
    int32_t index = 0;
    if (tools::ParseSigned(text, &index)) {
        if (index >= 0 && index < count) {
            p.ok = true;
            p.value = index;
            return p;
        }
        p.error = "'" + text + "' is outside the range, " + range;
        // The same number in one of the unit's spellings may be what was meant.
        for (const Suffix& x : Info(unit).suffixes) {
            // Tries the typed number with each suffix and suggests the first that lands on a step.
            // For Percent with min 50, step 5 and count 11, "70" is no index, but 70% is index 4,
            // so the error proposes writing 70%.
            long long in_unit = 0;
            if (!x.text || step <= 0 || ParseInUnitText(unit, text + x.text, &in_unit) != InUnit::Ok) continue;
            if (in_unit >= m.number && (in_unit - m.number) % step == 0 && (in_unit - m.number) / step < count) {
                p.error += "; a bare number is an index: for " +
                           Format(unit, in_unit, ItemDecimals(unit, m.number, step)) + " write " + text + x.text;
                break;
            }
        }
        return p;
    }
    long long number = 0;
    // Without a unit or a positive step there is no grid to place a number on, so only an index
    // could have been accepted.
    InUnit r = unit == ItemUnit::None || step <= 0 ? InUnit::NotAValue : ParseInUnitText(unit, text, &number);
    if (r == InUnit::NotAValue) {
        p.error = "'" + text + "' is neither an index nor a value in " +
                  (unit == ItemUnit::None ? std::string("a unit (this item has none)")
                                          : std::string(Info(unit).symbol) + " (" + Suffixes(unit) + ")") +
                  "; the range is " + range;
        return p;
    }
    int decimals = ItemDecimals(unit, m.number, step);
    if (r == InUnit::NotWhole) {
        p.error = "'" + text + "' is finer than the item's steps; the range is " + range;
        return p;
    }
    long long last = m.number + (long long)(count - 1) * step;
    if (number < m.number || number > last) {
        p.error = Format(unit, number, -1) + " is outside the range, " + range;
        return p;
    }
    // Names the steps on either side. With MilliVolt, min 800 and step 50, 1.020V is 1020, so
    // below is 1000 (index 4) and the next is 1050 (index 5). The upper one is in range because
    // the last step itself divides evenly and never gets here.
    if ((number - m.number) % step) {
        long long below = m.number + (number - m.number) / step * step;
        p.error = Format(unit, number, -1) + " is not one of the item's steps; the nearest are " +
                  Format(unit, below, decimals) + " (index " + std::to_string((below - m.number) / step) + ") and " +
                  Format(unit, below + step, decimals) + " (index " + std::to_string((below - m.number) / step + 1) +
                  ")";
        return p;
    }
    p.ok = true;
    p.value = int32_t((number - m.number) / step);
    return p;
}

// The order decides what a text means: special values first, then raw numbers for readings and
// items without a count, then options, on and off, and finally an index or a number in the unit.
Parsed ParseValue(const Item& item, const std::string& typed) {
    Parsed p;
    std::string text = typed;
    std::string lower = Lower(text);
    // Special values may lie outside the range, so they are matched before any range check. The
    // typed text is lowered but the table's name is not, so a name with capitals there would not
    // match.
    for (const ItemSpecialValue& s : kItemSpecialValues)
        if (s.id == item.id() && (lower == s.name || lower == std::to_string(s.value))) {
            p.ok = true;
            p.value = s.value;
            return p;
        }
    const ITEM_INFO& info = item.info;
    if (info.Count <= 0 || item.IsReading()) {
        // A raw value: the plug-in's own range, if any, is its own business.
        if (tools::ParseSigned(text, &p.value)) {
            p.ok = true;
            return p;
        }
        p.error = "'" + text + "' is not a value this item takes: it takes a plain number, " +
                  std::string(tools::Expected(tools::Base::kC));
        return p;
    }
    if (info.Options) {
        // An index is tried before the names, so an option whose name is itself a valid index can
        // be hidden by the option at that index.
        int32_t index = 0;
        if (tools::ParseSigned(text, &index) && index >= 0 && index < info.Count) {
            p.ok = true;
            p.value = index;
            return p;
        }
        std::vector<int32_t> prefix;
        for (int32_t k = 0; k < info.Count; ++k) {
            if (!info.Options[k]) continue;
            std::string option = Lower(info.Options[k]);
            // An exact name returns at once, even when the same text also begins other options.
            // Prefixes count only after the whole table has been searched, and only if there is a
            // single one.
            if (option == lower) {
                p.ok = true;
                p.value = k;
                return p;
            }
            if (!lower.empty() && option.compare(0, lower.size(), lower) == 0) prefix.push_back(k);
        }
        if (prefix.size() == 1) {
            p.ok = true;
            p.value = prefix[0];
            return p;
        }
        p.error = "'" + text + "' is not " + (prefix.size() > 1 ? "one option (it begins several)" : "an option") +
                  "; the item takes " + RangeText(item);
        return p;
    }
    // Other text goes on to ParseInRange, which still takes 0 and 1.
    if (IsSwitch(item)) {
        if (lower == "on" || lower == "off") {
            p.ok = true;
            p.value = lower == "on";
            return p;
        }
    }
    // With a zero step the indexes have no numbers behind them, so only an index within the count
    // is accepted.
    if (info.Step == 0) {
        int32_t index = 0;
        if (tools::ParseSigned(text, &index) && index >= 0 && index < info.Count) {
            p.ok = true;
            p.value = index;
            return p;
        }
        p.error = "'" + text + "' is outside the range, " + RangeText(item);
        return p;
    }
    p = ParseInRange(item.unit, info.Min, info.Step, info.Count, text);
    if (!p.ok && IsSwitch(item)) p.error += " (or off, on)";
    return p;
}

// ---- results -------------------------------------------------------------------

std::string StatusName(int32_t status) {
    switch (status) {
    case ITEM_STATUS_OK: return "ok";
    case ITEM_STATUS_OK | ITEM_STATUS_DEFAULT: return "ok (default)";
    case ITEM_STATUS_FAILED: return "failed";
    case ITEM_STATUS_UNSUPPORTED: return "unsupported";
    case ITEM_STATUS_BUFFER_TOO_SMALL: return "buffer too small";
    case ITEM_STATUS_INVALID: return "no status";
    }
    char text[32];
    std::snprintf(text, sizeof text, "status 0x%X", uint32_t(status));
    return text;
}

// Compares whole values instead of testing bits, so a status with any further bit set is not ok.
bool StatusOk(int32_t status) { return status == ITEM_STATUS_OK || status == (ITEM_STATUS_OK | ITEM_STATUS_DEFAULT); }

// ---- JSON ----------------------------------------------------------------------

nlohmann::json DescribeJson(const Item& item) {
    const ITEM_INFO& info = item.info;
    nlohmann::json j;
    j["id"] = item.IdText();
    // An unnamed item gets null, which a consumer can tell from an empty name.
    j["name"] = item.name.empty() ? nlohmann::json() : nlohmann::json(item.name);
    j["group"] = item.group;
    j["kind"] = KindName(item.kind);
    j["unit"] = UnitSymbol(item);
    j["flags"] = Hex8(info.Flags);
    j["flag_words"] = FlagWords(info.Flags);
    if (info.Options) {
        nlohmann::json options = nlohmann::json::array();
        // Null entries are kept as JSON null so that a position in the array is still the option's
        // index.
        for (int32_t k = 0; k < info.Count; ++k)
            options.push_back(info.Options[k] ? nlohmann::json(info.Options[k]) : nlohmann::json());
        j["options"] = options;
        j["default_index"] = info.Value;
    } else if (info.Count > 0) {
        Minimum m = SplitMin(info.Min);
        nlohmann::json r;
        r["count"] = info.Count;
        r["default_index"] = info.Value;
        // A zero step leaves out min, max and step, since the indexes have no numbers; count,
        // default_index and text are still given.
        if (info.Step != 0) {
            r["min"] = ToDouble(item.unit, m.number);
            r["max"] = ToDouble(item.unit, m.number + (long long)(info.Count - 1) * info.Step);
            r["step"] = ToDouble(item.unit, info.Step);
        }
        if (m.scale) r["scale_code"] = m.scale;
        r["text"] = RangeText(item);
        j["range"] = r;
    }
    if (item.buffer != ItemBuffer::None) j["buffer"] = true;
    return j;
}

// The type of "value" depends on the item: a number for readings and stepped ranges, text for
// options, switches and special values outside the range. It is missing when the value has no
// meaning, while raw and text are always there.
nlohmann::json ValueJson(const Item& item, int32_t value) {
    nlohmann::json j;
    j["raw"] = value;
    std::string meaning = Meaning(item, value);
    if (item.IsReading()) {
        j["value"] = ToDouble(item.unit, value);
    } else if (item.info.Count > 0) {
        j["index"] = value;
        // The bounds are tested first because an index outside the count would yield a number the
        // item does not have.
        if (item.HasRange() && item.info.Step != 0 && value >= 0 && value < item.info.Count && !IsSwitch(item)) {
            Minimum m = SplitMin(item.info.Min);
            j["value"] = ToDouble(item.unit, m.number + (long long)value * item.info.Step);
        } else if (!meaning.empty()) {
            j["value"] = meaning;
        }
    }
    j["unit"] = UnitSymbol(item);
    j["text"] = meaning.empty() ? std::to_string(value) : meaning;
    return j;
}

}  // namespace item_model
