// Wording shared by the commands.
#include <cstdio>

#include "refhost.h"
#include "tools/common/numbers.h"
#include "tunerctl.h"

int32_t FindItemOrComplain(uint32_t id, const std::string& typed) {
    int32_t i = RefHostFind(id);
    if (i >= 0) return i;
    std::fprintf(stderr, "tunerctl: no item %08X is registered (see 'tunerctl list')\n", id);
    // Ids are hexadecimal; a person may have typed the decimal value.
    uint32_t decimal = 0;
    bool digits = !typed.empty() && typed.find_first_not_of("0123456789") == std::string::npos;
    if (digits && tools::ParseNumber(typed, &decimal) && RefHostFind(decimal) >= 0)
        std::fprintf(stderr, "tunerctl: Ids are hexadecimal; decimal %s is %08X, which is registered\n", typed.c_str(),
                     decimal);
    return -1;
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
