// Wording shared by the commands.
#include <cstdio>

#include "refhost.h"
#include "tools/common/numbers.h"
#include "tunerctl.h"

// Returns the index RefHostFind gave, or -1 after explaining on stderr. The decimal reading of
// typed only serves a hint: typing 256 can point to item 00000100, but the result is still -1.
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

// Matches whole values, not single flags: a combination without a case of its own is printed in
// hex.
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

namespace {

// Min as a number and the host's scale code in its top byte (0 when none).
// A genuinely negative Min has its low 24 bits' sign bit set too.
struct Minimum {
    long long number;
    uint32_t scale;
};
// Tells a scale code from a sign extension. 0x02000064 gives number 100 with scale 0x02, and
// 0xFF000064 gives 100 with scale 0xFF. 0xFFFFFFFB has bit 23 set as well, so it is plain -5 with
// no scale.
Minimum SplitMin(int32_t min) {
    uint32_t raw = uint32_t(min);
    uint32_t top = raw >> 24, low = raw & 0xFFFFFF;
    bool negative24 = (low & 0x800000) != 0;
    if ((top == 0x02 || top == 0xFE || (top == 0xFF && !negative24))) return {(long long)low, top};
    // 0x00FFFFFB becomes 0xFFFFFB - 0x1000000 = -5.
    if (top == 0 && negative24) return {(long long)low - 0x1000000, 0};  // a 24-bit negative number
    return {(long long)min, 0};
}

}  // namespace

// The order of the tests matters: Count guards the Options loop, and named options win over Min
// and Step. An option without a name prints as "-" so that the others keep their index.
std::string RangeText(const ITEM_INFO& info) {
    char text[200];
    if (info.Count <= 0) return "-";  // a raw value, no range
    if (info.Options) {
        std::string s = "one of";
        for (int32_t k = 0; k < info.Count; ++k) {
            s += k ? ", " : " ";
            s += std::to_string(k) + "=" + (info.Options[k] ? info.Options[k] : "-");
        }
        return s;
    }
    if (info.Step == 0) {  // a selector: the index is all there is
        std::snprintf(text, sizeof text, "index 0..%d, default %d", info.Count - 1, info.Value);
        return text;
    }
    Minimum m = SplitMin(info.Min);
    // Widened before multiplying so that a large Count times Step does not overflow 32 bits. Min
    // 10, Step 5 and Count 4 give 10..25.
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

// Made to be appended to an index: it is empty when the index is out of range or has no further
// meaning. With Min 10 and Step 5, index 2 gives " = 20".
std::string ValueText(const ITEM_INFO& info, int32_t index) {
    if (info.Count <= 0 || index < 0 || index >= info.Count) return "";
    if (info.Options) return std::string(" = ") + (info.Options[index] ? info.Options[index] : "-");
    if (info.Step == 0) return "";
    Minimum m = SplitMin(info.Min);
    std::string s = " = " + std::to_string(m.number + (long long)index * info.Step);
    if (m.scale) {
        char code[32];
        std::snprintf(code, sizeof code, " (scale code 0x%02X)", m.scale);
        s += code;
    }
    return s;
}

std::string OperationText(uint32_t operation, bool done) {
    switch (operation) {
    case ITEM_OP_STORE: return done ? "store (saved in the firmware settings for the next start)" : "store";
    case ITEM_OP_APPLY: return done ? "apply (programmed into the hardware now)" : "apply";
    }
    // Reached by every operation other than a plain store or a plain apply.
    return done ? "store+apply (saved for the next start and programmed now)" : "store+apply";
}
