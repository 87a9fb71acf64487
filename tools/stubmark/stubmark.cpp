/*
 * WriteMarker checks and edits bytes in memory, and MarkFile puts it to work on a file: it reads
 * the whole file, lets WriteMarker accept or refuse the bytes, then writes back just the marker's
 * range. Each check comes before the first changed byte, so a refusal leaves buffer and file
 * alone.
 */
#include "stubmark.h"

#include <fstream>
#include <iterator>

namespace stubmark {

namespace {

uint32_t load32(const std::vector<uint8_t>& f, size_t at) {
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool WriteMarker(std::vector<uint8_t>& file, const std::string& marker, std::string* error) {
    if (marker.empty()) return fail(error, "empty marker");
    // The 0x40 minimum also keeps the four-byte load at 0x3C in range.
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return fail(error, "not an executable: no MZ header");
    const uint32_t pe = load32(file, 0x3C);
    // Testing pe > size first keeps the unsigned subtraction from wrapping.
    if (pe > file.size() || file.size() - pe < 4 || file[pe] != 'P' || file[pe + 1] != 'E' || file[pe + 2] != 0 ||
        file[pe + 3] != 0)
        return fail(error, "not a PE image: no PE signature at e_lfanew");
    // A 12-byte marker needs pe of at least 0x5C.
    if (pe < kMarkerOffset + marker.size())
        return fail(error, "DOS stub too short for the marker (PE header at offset " + std::to_string(pe) + ")");
    for (size_t i = 0; i < marker.size(); ++i) file[kMarkerOffset + i] = uint8_t(marker[i]);
    return true;
}

bool MarkFile(const std::string& path, const std::string& marker, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error, "cannot open " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    if (!WriteMarker(bytes, marker, error)) return false;
    // Opening with in and out keeps the contents; out alone would truncate the file.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!out) return fail(error, "cannot write " + path);
    out.seekp(long(kMarkerOffset));
    out.write(reinterpret_cast<const char*>(bytes.data() + kMarkerOffset), std::streamsize(marker.size()));
    if (!out) return fail(error, "write failed on " + path);
    return true;
}

}  // namespace stubmark
