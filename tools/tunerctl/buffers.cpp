// The items that exchange a buffer with the host rather than a single value:
// what the tool hands them on a read and a write, and how it shows what came
// back.
#include <cstdio>
#include <cstring>

#include "refhost.h"
#include "tunerctl.h"

namespace {

constexpr uint32_t kEnd = 0xFFFFFFFF;  // ends every word list

const BufferItem kBufferItems[] = {
    {0x030D0012, BufferKind::SubItemTable}, {0x030D0022, BufferKind::SubItemTable},
    {0x030D0026, BufferKind::SubItemTable}, {0x030D0028, BufferKind::SubItemTable},
    {0x030E0019, BufferKind::PmicPresence}, {0x040D001D, BufferKind::ModeBytes},
    {0x040D007D, BufferKind::ModeBytes},    {0x04060022, BufferKind::FanSourcePairs},
    {0x040D002B, BufferKind::SourceList},
};

// The 88-byte table of an internal voltage: three sub-items of seven words
// (key, current index, flags, default, min, step, count) and the end word.
constexpr uint32_t kSubItemWords = 7;
constexpr uint32_t kSubItems = 3;
const char* const kSubItemNames[kSubItems] = {"offset", "target", "mode"};

std::string ItemName(uint32_t id) {
    int32_t i = RefHostFind(id);
    ITEM_INFO info{};
    if (i < 0 || !RefHostInfo(uint32_t(i), &info) || !info.Name) return "";
    return info.Name;
}

void PrintSubItemTable(const uint32_t* w, uint32_t size) {
    if (size < (kSubItems * kSubItemWords + 1) * 4) {
        std::printf("  buffer: %u bytes, not the 88-byte sub-item table\n", size);
        return;
    }
    for (uint32_t k = 0; k < kSubItems; ++k) {
        const uint32_t* r = w + k * kSubItemWords;
        ITEM_INFO range{};
        range.Value = int32_t(r[3]);
        range.Min = int32_t(r[4]);
        range.Step = int32_t(r[5]);
        range.Count = int32_t(r[6]);
        std::string name = r[0] < kSubItems ? kSubItemNames[r[0]] : "key " + std::to_string(r[0]);
        std::printf("  %-6s  key %u  current index %-5u  %s\n", name.c_str(), r[0], r[1], RangeText(range).c_str());
    }
}

void PrintWordList(const char* what, const uint32_t* w, uint32_t words, bool names) {
    std::printf("  %s:", what);
    uint32_t n = 0;
    for (; n < words && w[n] != kEnd; ++n) {
        std::printf(" %08X", w[n]);
        std::string name = names ? ItemName(w[n]) : "";
        if (!name.empty()) std::printf(" (%s)", name.c_str());
    }
    std::printf(n ? "\n" : " none\n");
}

}  // namespace

const BufferItem* FindBufferItem(uint32_t id) {
    for (const BufferItem& b : kBufferItems)
        if (b.id == id) return &b;
    return nullptr;
}

const char* BufferHelp(BufferKind kind) {
    switch (kind) {
    case BufferKind::SubItemTable:
        return "get: an 88-byte table of the offset, target and mode sub-items (current index and range each);\n"
               "set: --buffer KEY,INDEX[,KEY,INDEX...] with key 0 offset, 1 target, 2 mode (the end key is added)";
    case BufferKind::PmicPresence:
        return "get: one byte per DRAM module 0-3 (PMIC at 0x48-0x4B answering) and value = the selected module";
    case BufferKind::ModeBytes:
        return "get: value 1 PWM, 0 DC (the header's detect pin);\n"
               "set: --buffer ENABLE,MODE (two bytes; enable 1 switches the header to MODE 1 PWM or 0 DC)";
    case BufferKind::FanSourcePairs:
        return "set: --buffer FAN,TEMPERATURE[,FAN,TEMPERATURE...] (word pairs; the end word is added)";
    case BufferKind::SourceList:
        return "get VALUE: the source item Ids of fan VALUE;\n"
               "set: --buffer FAN,SOURCE-ID[,SOURCE-ID...] (words; the end word is added)";
    case BufferKind::None: break;
    }
    return "";
}

void FillBuffer(BufferKind kind, const std::vector<uint32_t>& values, HostBuffer* b) {
    std::memset(b->bytes, 0, sizeof b->bytes);
    b->size = 0;
    if (kind == BufferKind::ModeBytes) {
        for (uint32_t v : values)
            if (b->size < sizeof b->bytes) b->bytes[b->size++] = uint8_t(v);
        return;
    }
    uint32_t words = 0;
    for (uint32_t v : values)
        if (words + 1 < kHostBufferWords) std::memcpy(b->bytes + 4 * words++, &v, 4);
    if (kind != BufferKind::PmicPresence) std::memcpy(b->bytes + 4 * words++, &kEnd, 4);
    b->size = 4 * words;
}

void PrintBuffer(BufferKind kind, const ITEM_STATUS& status, const HostBuffer& b) {
    uint32_t w[kHostBufferWords];
    std::memcpy(w, b.bytes, sizeof w);
    uint32_t size = status.BufferSize <= sizeof b.bytes ? status.BufferSize : uint32_t(sizeof b.bytes);
    switch (kind) {
    case BufferKind::SubItemTable: PrintSubItemTable(w, size); break;
    case BufferKind::PmicPresence:
        std::printf("  modules:");
        for (uint32_t m = 0; m < 4; ++m)
            std::printf("  %u at 0x%02X %s", m, 0x48 + m, b.bytes[m] ? "present" : "absent");
        std::printf("\n  selected module %d\n", status.value);
        break;
    case BufferKind::SourceList:
        PrintWordList("sources", w, size / 4 < kHostBufferWords ? size / 4 + 1 : kHostBufferWords, true);
        break;
    case BufferKind::ModeBytes: std::printf("  mode: %s\n", status.value ? "PWM" : "DC"); break;
    case BufferKind::FanSourcePairs:
    case BufferKind::None: break;
    }
}
