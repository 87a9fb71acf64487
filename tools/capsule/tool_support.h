// Small helpers of the command-line tools: whole-file reads and writes with
// messages a person can act on, numbers and option values.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tools {

inline bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    out->clear();
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    // The loop also ends on a failed read, which leaves the bytes read so far in out; a caller
    // must go by the result.
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) *error = "cannot read " + path;
    return ok;
}

inline bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    // Opening with "wb" empties an existing file at once, so its old content is gone even when the
    // write then fails.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) *error = "cannot write " + path;
    return ok;
}

// A 32-bit number in C notation (decimal, 0x hex, 0 octal).
inline bool ParseNumber(const std::string& text, uint32_t* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an older value would
    // make a good number fail.
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // *end is the first character not used: "12k" stops at the k and "08" at the 8, which is no
    // octal digit, so both are refused, as is 0x100000000, one past 32 bits.
    if (errno || *end || v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
}

// Walks argv; Value() takes the argument after the current option.
class ArgWalker {
public:
    // Starts one before first, so Next() must be called before Current() is read.
    ArgWalker(int argc, char** argv, int first) : argc_(argc), argv_(argv), i_(first - 1) {}
    bool Next() { return ++i_ < argc_; }
    std::string Current() const { return argv_[i_]; }
    bool Value(std::string* v, std::string* error) {
        if (i_ + 1 >= argc_) {
            *error = Current() + " needs a value";
            return false;
        }
        *v = argv_[++i_];
        return true;
    }
    bool Number(uint32_t* n, std::string* error) {
        std::string v;
        if (!Value(&v, error)) return false;
        // Value() has moved on to the value, so the option's own name for the message is one place
        // back.
        if (!ParseNumber(v, n)) {
            *error = std::string(argv_[i_ - 1]) + ": not a number: " + v;
            return false;
        }
        return true;
    }

private:
    int argc_;
    char** argv_;
    int i_;
};

}  // namespace tools
