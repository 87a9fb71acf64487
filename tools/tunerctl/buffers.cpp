// The items that exchange a buffer with the host rather than a single value:
// what the tool hands them on a read and a write, and how it shows what came
// back. The layouts are the plug-in's own records (SUB_ITEM_INFO,
// SUB_ITEM_VALUE, the PMIC module numbering, the end word).
#include <cstdio>
#include <cstring>

#include "refhost.h"
#include "tools/common/numbers.h"
#include "tunerctl.h"

namespace {

// Closes each word list in both directions: FillBuffer appends it and WordList stops at it. It is
// a named object because memcpy needs an address to copy from.
constexpr uint32_t kEnd = ITEM_BUFFER_END;
constexpr uint32_t kSubItemWords = sizeof(SUB_ITEM_INFO) / 4;

// Asks the host by Id, so it also names source items. An Id the host does not know gives an empty
// string, and PrintBuffer then shows the bare hexadecimal number.
std::string ItemName(uint32_t id) {
    int32_t i = RefHostFind(id);
    ITEM_INFO info{};
    if (i < 0 || !RefHostInfo(uint32_t(i), &info) || !info.Name) return "";
    return info.Name;
}

// Must hold before SubItem is called, since SubItem does no bounds check of its own.
bool TableComplete(uint32_t size) { return size >= INTERNAL_VOLTAGE_TABLE_SIZE; }

// Copies record k out with memcpy, because the buffer is plain bytes and need not be aligned for
// the struct. The caller keeps k below INTERNAL_VOLTAGE_SUB_ITEMS.
SUB_ITEM_INFO SubItem(const HostBuffer& b, uint32_t k) {
    SUB_ITEM_INFO r;
    std::memcpy(&r, b.bytes + k * sizeof(SUB_ITEM_INFO), sizeof r);
    return r;
}

// The key may come from the table the plug-in returned, so it is checked before it indexes the
// names; one beyond them is shown by its number.
std::string SubItemName(uint32_t key) {
    return key < INTERNAL_VOLTAGE_SUB_ITEMS ? kSubItemNames[key] : "key " + std::to_string(key);
}
ItemUnit SubItemUnit(uint32_t key) { return key < INTERNAL_VOLTAGE_SUB_ITEMS ? kSubItemUnits[key] : ItemUnit::None; }

// Empty when the record has no range or its index lies outside it. The printed form turns that
// into "-", the JSON keeps the empty text.
std::string SubItemValue(const SUB_ITEM_INFO& r) {
    if (r.Count <= 0 || r.Current >= uint32_t(r.Count)) return "";
    // The Min word as the item's descriptor carries it: a 24-bit number.
    int32_t min = r.Min;
    // Extends the sign only when bit 23 is set and the top byte is zero: 0x00FFFFCE becomes
    // 0xFFFFFFCE, which is -50. A Min that already fills 32 bits is left alone.
    if ((uint32_t(min) & 0xFF800000u) == 0x00800000u) min = int32_t(uint32_t(min) | 0xFF000000u);
    // The sum is made in 64 bits so that a large index times the step cannot overflow on the way.
    // With Min -50, Step 5 and index 3 it is -35.
    return item_model::FormatInUnit(SubItemUnit(r.Key), (long long)min + (long long)r.Current * r.Step, -1);
}

// Words of a list the host reads back, up to the end word.
std::vector<uint32_t> WordList(const HostBuffer& b, uint32_t size) {
    std::vector<uint32_t> words;
    // Looks one word past the reported size while the buffer has room, so a size of 8 gives three
    // words and an end word just after the counted bytes still closes the list. The cap keeps the
    // loop inside the buffer.
    uint32_t n = size / 4 < kHostBufferWords ? size / 4 + 1 : kHostBufferWords;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t w;
        std::memcpy(&w, b.bytes + 4 * i, 4);
        if (w == kEnd) break;
        words.push_back(w);
    }
    return words;
}

// The size is the plug-in's own claim, so it is cut to the buffer's capacity before anything
// indexes by it.
uint32_t Filled(const ITEM_STATUS& status) {
    return status.BufferSize <= 4 * kHostBufferWords ? status.BufferSize : 4 * kHostBufferWords;
}

}  // namespace

// The texts repeat facts fixed elsewhere, such as the 88 bytes, the keys 0 to 2 and the four
// modules. A change to a layout or to FillBuffer's rules needs the matching text changed too.
const char* BufferHelp(ItemBuffer kind) {
    switch (kind) {
    case ItemBuffer::SubItemTable:
        return "get: an 88-byte table of the offset, target and mode sub-items (current index and range each);\n"
               "set: --buffer KEY,VALUE[,KEY,VALUE...] with key 0 offset, 1 target, 2 mode; VALUE an index or\n"
               "millivolts (-50mV); each checked against the range the table gives (the end key is added)";
    case ItemBuffer::PmicPresence:
        return "get: one byte per DRAM module 0-3 (PMIC at 0x48-0x4B answering) and value = the selected module";
    case ItemBuffer::ModeBytes:
        return "get: value 1 PWM, 0 DC (the header's detect pin);\n"
               "set: --buffer ENABLE,MODE (two bytes; enable 1 switches the header to MODE 1 PWM or 0 DC)";
    case ItemBuffer::FanSourcePairs:
        return "set: --buffer FAN,TEMPERATURE[,FAN,TEMPERATURE...] (word pairs; the end word is added)";
    case ItemBuffer::SourceList:
        return "get --value FAN: the source item Ids of fan FAN;\n"
               "set: --buffer FAN,SOURCE-ID[,SOURCE-ID...] (words; the end word is added)";
    case ItemBuffer::None: break;
    }
    return "";
}

// Turns the --buffer text into the bytes handed to the plug-in. The current table is needed only
// for a sub-item list that has entries; an empty list passes with nullptr. On false, error says
// why and b must not be used, since it may be partly filled.
bool FillBuffer(const item_model::Item& item, const std::string& list, const HostBuffer* current, HostBuffer* b,
                std::string* error) {
    std::memset(b->bytes, 0, sizeof b->bytes);
    b->size = 0;
    std::vector<std::string> typed;
    if (!list.empty()) typed = tools::SplitList(list);
    std::vector<uint32_t> values;
    if (item.buffer == ItemBuffer::SubItemTable) {
        if (typed.size() % 2) {
            *error = "--buffer wants KEY,VALUE pairs, got " + std::to_string(typed.size()) + " entries";
            return false;
        }
        for (size_t i = 0; i < typed.size(); i += 2) {
            uint32_t key = 0;
            if (!tools::ParseNumber(typed[i], &key) || key >= INTERNAL_VOLTAGE_SUB_ITEMS) {
                *error = "--buffer: '" + typed[i] + "' is not a sub-item key (0 offset, 1 target, 2 mode)";
                return false;
            }
            // Tested inside the loop, so only a list that names a sub-item needs the table to have
            // been read.
            if (!current || !TableComplete(current->size)) {
                *error = "--buffer: the item's table could not be read, so its ranges are unknown";
                return false;
            }
            // The key doubles as the position of its record in the table, which is why it was
            // checked against INTERNAL_VOLTAGE_SUB_ITEMS first.
            SUB_ITEM_INFO r = SubItem(*current, key);
            item_model::Parsed p = item_model::ParseInRange(SubItemUnit(key), r.Min, r.Step, r.Count, typed[i + 1]);
            if (!p.ok) {
                *error = "--buffer: " + SubItemName(key) + ": " + p.error;
                return false;
            }
            values.push_back(key);
            values.push_back(uint32_t(p.value));
        }
    } else {
        std::string bad;
        if (!list.empty() && !tools::ParseNumberList(list, &values, &bad)) {
            *error = "--buffer: wants comma-separated numbers (decimal, or hexadecimal with 0x), got '" + bad + "'";
            return false;
        }
    }
    // Mode items take one byte per number and no end word: "1,0" becomes the bytes 01 00 with size
    // 2. An empty list leaves the size at 0.
    if (item.buffer == ItemBuffer::ModeBytes) {
        for (uint32_t v : values) {
            // A value over 255 would lose its high bits in the cast below, and a full buffer has
            // no room for another byte; both are refused here.
            if (v > 0xFF || b->size >= sizeof b->bytes) {
                *error = "--buffer: this item takes bytes, got " + std::to_string(v);
                return false;
            }
            b->bytes[b->size++] = uint8_t(v);
        }
        return true;
    }
    // The extra one keeps a word free for the end word. The same limit applies to the PMIC kind,
    // though it gets no end word.
    if (values.size() + 1 > kHostBufferWords) {
        *error = "--buffer: at most " + std::to_string(kHostBufferWords - 1) + " words";
        return false;
    }
    uint32_t words = 0;
    for (uint32_t v : values) std::memcpy(b->bytes + 4 * words++, &v, 4);
    // Without a list this leaves just the end word, or nothing at all for the PMIC kind.
    if (item.buffer != ItemBuffer::PmicPresence) std::memcpy(b->bytes + 4 * words++, &kEnd, 4);
    // Two KEY,VALUE pairs make four words, five with the end word, so the size is 20 bytes.
    b->size = 4 * words;
    return true;
}

void PrintBuffer(const item_model::Item& item, const ITEM_STATUS& status, const HostBuffer& b) {
    uint32_t size = Filled(status);
    switch (item.buffer) {
    case ItemBuffer::SubItemTable:
        // A short table is reported with its size here, while BufferJson leaves its object empty.
        if (!TableComplete(size)) {
            std::printf("  buffer: %u bytes, not the %u-byte sub-item table\n", size, INTERNAL_VOLTAGE_TABLE_SIZE);
            return;
        }
        for (uint32_t k = 0; k < INTERNAL_VOLTAGE_SUB_ITEMS; ++k) {
            SUB_ITEM_INFO r = SubItem(b, k);
            std::string value = SubItemValue(r);
            std::string range = r.Count > 0 ? item_model::RangeInUnit(SubItemUnit(r.Key), r.Min, r.Step, r.Count) : "-";
            // The default word as the table carries it.
            std::printf("  %-6s  key %u  %-9s (index %u)  %s, default %d\n", SubItemName(r.Key).c_str(), r.Key,
                        value.empty() ? "-" : value.c_str(), r.Current, range.c_str(), r.Value);
        }
        break;
    case ItemBuffer::PmicPresence:
        std::printf("  modules:");
        // Byte m belongs to module m, whose address is the base plus m: module 2 is at 0x4A.
        for (uint32_t m = 0; m < PMIC_MODULES; ++m)
            std::printf("  %u at 0x%02X %s", m, PMIC_SMBUS_ADDRESS + m, b.bytes[m] ? "present" : "absent");
        std::printf("\n  selected module %d\n", status.value);
        break;
    case ItemBuffer::SourceList: {
        std::vector<uint32_t> words = WordList(b, size);
        std::printf("  sources:");
        for (uint32_t w : words) {
            std::printf(" %08X", w);
            std::string name = ItemName(w);
            if (!name.empty()) std::printf(" (%s)", name.c_str());
        }
        std::printf(words.empty() ? " none\n" : "\n");
        break;
    }
    // The mode is taken from the item's value, not from the buffer.
    case ItemBuffer::ModeBytes: std::printf("  mode: %s\n", status.value ? "PWM" : "DC"); break;
    case ItemBuffer::FanSourcePairs:
    case ItemBuffer::None: break;
    }
}

// Holds the same facts as PrintBuffer, under keys. Kinds with nothing to show on a read give an
// empty object, not null.
nlohmann::json BufferJson(const item_model::Item& item, const ITEM_STATUS& status, const HostBuffer& b) {
    nlohmann::json j = nlohmann::json::object();
    uint32_t size = Filled(status);
    switch (item.buffer) {
    case ItemBuffer::SubItemTable:
        if (!TableComplete(size)) break;
        for (uint32_t k = 0; k < INTERNAL_VOLTAGE_SUB_ITEMS; ++k) {
            SUB_ITEM_INFO r = SubItem(b, k);
            nlohmann::json s;
            s["key"] = r.Key;
            s["index"] = r.Current;
            s["text"] = SubItemValue(r);
            s["count"] = r.Count;
            s["range"] = r.Count > 0 ? item_model::RangeInUnit(SubItemUnit(r.Key), r.Min, r.Step, r.Count) : "-";
            // Keyed by name, so two records carrying the same key would leave only the later one.
            j[SubItemName(r.Key)] = s;
        }
        break;
    case ItemBuffer::PmicPresence: {
        nlohmann::json modules = nlohmann::json::array();
        for (uint32_t m = 0; m < PMIC_MODULES; ++m) modules.push_back(b.bytes[m] != 0);
        j["present"] = modules;
        break;
    }
    case ItemBuffer::SourceList: {
        nlohmann::json ids = nlohmann::json::array();
        char hex[16];
        for (uint32_t w : WordList(b, size)) {
            // Ids go out as eight-digit hexadecimal strings, the form the printed output uses.
            std::snprintf(hex, sizeof hex, "%08X", w);
            ids.push_back(hex);
        }
        j["sources"] = ids;
        break;
    }
    case ItemBuffer::ModeBytes: j["mode"] = status.value ? "PWM" : "DC"; break;
    case ItemBuffer::FanSourcePairs:
    case ItemBuffer::None: break;
    }
    return j;
}
