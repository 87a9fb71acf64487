// Parsing and wording shared by the commands.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "refhost.h"
#include "tunerctl.h"

bool ParseId(const char* text, uint32_t* id) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 16);
    if (errno || *end || v > 0xFFFFFFFFull || text[0] == '-') return false;
    *id = uint32_t(v);
    return true;
}

bool ParseNumber(const char* text, int32_t* value) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 0);
    if (errno || *end || v < -2147483648LL || v > 0xFFFFFFFFLL) return false;
    *value = int32_t(uint32_t(v));
    return true;
}

int32_t FindItemOrComplain(uint32_t id) {
    int32_t i = RefHostFind(id);
    if (i < 0) std::fprintf(stderr, "tunerctl: no item %08X is registered (see 'tunerctl list')\n", id);
    return i;
}

std::string StatusText(int32_t status) {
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

std::string RangeText(const ITEM_INFO& info) {
    char text[160];
    if (info.Count <= 0) return "-";  // a raw value, no range
    if (info.Options) {
        std::string s = "one of";
        for (int32_t k = 0; k < info.Count; ++k) {
            s += k ? ", " : " ";
            s += std::to_string(k) + "=" + (info.Options[k] ? info.Options[k] : "-");
        }
        return s;
    }
    long long last = (long long)info.Min + (long long)(info.Count - 1) * info.Step;
    std::snprintf(text, sizeof text, "index 0..%d: %d..%lld step %d, default %d", info.Count - 1, info.Min, last,
                  info.Step, info.Value);
    return text;
}
