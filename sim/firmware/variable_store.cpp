// The firmware's UEFI variable store.
#include "firmware/variable_store.h"
#include "firmware/model_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace sim {

namespace {

// Eight characters without a terminator, so sizeof is exactly the length that saving writes and
// loading compares.
const char kFileMagic[8] = {'V', 'A', 'R', 'S', 'T', 'O', 'R', '1'};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads n hex digits at text[*pos] into *value.
bool HexField(const std::string& text, size_t* pos, int n, uint32_t* value) {
    // Collected locally so that *value changes only when all n digits were read; *pos stays at the
    // character that failed. Eight digits fill the 32 bits.
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++*pos) {
        if (*pos >= text.size()) return false;
        int d = HexDigit(text[*pos]);
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
    }
    *value = v;
    return true;
}

// Steps past c only when it matches; at the end of the text it fails without reading.
bool Expect(const std::string& text, size_t* pos, char c) {
    if (*pos >= text.size() || text[*pos] != c) return false;
    ++*pos;
    return true;
}

// Lowest byte first: 0x12345678 is appended as 78 56 34 12.
void PutLe32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(char(v >> (8 * i)));
}

bool GetLe32(const std::string& in, size_t* pos, uint32_t* v) {
    // Subtracting cannot wrap as long as *pos is not past the end, which callers keep true by
    // checking the remaining length before each advance.
    if (in.size() - *pos < 4) return false;
    *v = 0;
    // The cast through uint8_t matters where char is signed: a byte of 0x80 or more would
    // otherwise be sign-extended and set the upper bits.
    for (int i = 0; i < 4; ++i) *v |= uint32_t(uint8_t(in[*pos + i])) << (8 * i);
    *pos += 4;
    return true;
}

bool FieldInside(const Variable& v, uint32_t offset, uint32_t size) {
    if (size != 1 && size != 2 && size != 4) return false;
    // The first test keeps the subtraction from wrapping. In an 8-byte variable, offset 6 with
    // size 2 fits (2 <= 2) but size 4 does not; offset 8 passes the first test and then fails with
    // 0 bytes left.
    return offset <= v.data.size() && size <= v.data.size() - offset;
}

}  // namespace

bool FirmwareGuid::operator==(const FirmwareGuid& o) const { return std::memcmp(bytes, o.bytes, 16) == 0; }

bool ParseGuid(const std::string& input, FirmwareGuid* out) {
    std::string text = input;
    // Braces are removed only as a pair. A single one stays in the text and fails the parse, being
    // neither a hex digit nor a dash.
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
    size_t pos = 0;
    uint32_t d1, d2, d3, d4a;
    if (!HexField(text, &pos, 8, &d1) || !Expect(text, &pos, '-') || !HexField(text, &pos, 4, &d2) ||
        !Expect(text, &pos, '-') || !HexField(text, &pos, 4, &d3) || !Expect(text, &pos, '-') ||
        !HexField(text, &pos, 4, &d4a) || !Expect(text, &pos, '-'))
        return false;
    // Filled aside and copied to *out at the end, so a malformed text leaves the caller's GUID as
    // it was.
    FirmwareGuid g;
    // The first three groups are numbers stored low byte first: EC87D643 becomes 43 D6 87 EC.
    for (int i = 0; i < 4; ++i) g.bytes[i] = uint8_t(d1 >> (8 * i));
    g.bytes[4] = uint8_t(d2);
    g.bytes[5] = uint8_t(d2 >> 8);
    g.bytes[6] = uint8_t(d3);
    g.bytes[7] = uint8_t(d3 >> 8);
    // The fourth group is a byte sequence, not a number, so it keeps the order of the text: A1E5
    // becomes A1 E5.
    g.bytes[8] = uint8_t(d4a >> 8);
    g.bytes[9] = uint8_t(d4a);
    for (int i = 10; i < 16; ++i) {
        uint32_t b;
        if (!HexField(text, &pos, 2, &b)) return false;
        g.bytes[i] = uint8_t(b);
    }
    // Without this, extra characters after the last digit would be accepted.
    if (pos != text.size()) return false;
    *out = g;
    return true;
}

FirmwareGuid Guid(const std::string& text) {
    FirmwareGuid g;
    if (!ParseGuid(text, &g)) {
        std::fprintf(stderr, "malformed GUID text: %s\n", text.c_str());
        std::abort();
    }
    return g;
}

// The inverse of ParseGuid: the indexes run backwards within the first three groups to undo their
// little-endian storage, then forwards. The result has 36 characters, which fit the buffer with
// their terminator.
std::string FormatGuid(const FirmwareGuid& guid) {
    const uint8_t* b = guid.bytes;
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[3], b[2],
                  b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::u16string Utf16(const std::string& ascii) {
    std::u16string out;
    // The loop variable is unsigned because a negative char would pass the < 0x80 test.
    // Replacement is per byte, so a two-byte UTF-8 character becomes two question marks.
    for (unsigned char c : ascii) out.push_back(c < 0x80 ? char16_t(c) : u'?');
    return out;
}

std::string Ascii(const std::u16string& name) {
    std::string out;
    for (char16_t c : name) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

// A field with no zero unit is taken whole, max_units long, where the variable service's ReadName
// would reject it. The caller must provide 2 * max_units readable bytes unless a zero unit comes
// earlier.
std::u16string NameFromField(const uint8_t* field, size_t max_units) {
    std::u16string out;
    for (size_t i = 0; i < max_units; ++i) {
        char16_t c = char16_t(field[2 * i] | field[2 * i + 1] << 8);
        if (c == 0) break;
        out.push_back(c);
    }
    return out;
}

// ---- whole variables ----

const Variable* VariableStore::Find(const std::u16string& name, const FirmwareGuid& guid) const {
    // Name and GUID must both match, so the same name may exist under several GUIDs. The returned
    // pointer goes stale once a variable is added or deleted or the content is replaced.
    for (const Variable& v : variables_)
        if (v.name == name && v.guid == guid) return &v;
    return nullptr;
}

Variable* VariableStore::FindMutable(const std::u16string& name, const FirmwareGuid& guid) {
    // Casting const away is well defined here because this method runs only on a non-const store,
    // whose elements are not const.
    return const_cast<Variable*>(Find(name, guid));
}

bool VariableStore::Get(const std::u16string& name, const FirmwareGuid& guid, std::vector<uint8_t>* data,
                        uint32_t* attributes) {
    const Variable* v = Find(name, guid);
    // A miss leaves both outputs as the caller had them.
    if (!v) {
        ++counters.misses;
        return false;
    }
    ++counters.gets;
    if (data) *data = v->data;
    if (attributes) *attributes = v->attributes;
    return true;
}

void VariableStore::Set(const std::u16string& name, const FirmwareGuid& guid, std::vector<uint8_t> data,
                        uint32_t attributes) {
    ++counters.sets;
    // Replacing in place keeps the variable's position in creation order and prevents a second
    // entry with the same name and GUID.
    if (Variable* v = FindMutable(name, guid)) {
        v->data = std::move(data);
        v->attributes = attributes;
        // Called once data and attributes are both in place, so on_change sees the finished
        // variable.
        Changed();
        return;
    }
    variables_.push_back({name, guid, attributes, std::move(data)});
    Changed();
}

bool VariableStore::Delete(const std::u16string& name, const FirmwareGuid& guid) {
    for (auto it = variables_.begin(); it != variables_.end(); ++it) {
        if (it->name == name && it->guid == guid) {
            // The erase invalidates the iterator, so the loop must be left here; Set keeps names
            // unique per GUID, so one match is enough.
            variables_.erase(it);
            ++counters.deletes;
            Changed();
            return true;
        }
    }
    ++counters.misses;
    return false;
}

// ---- fields ----

bool VariableStore::ReadField(const std::u16string& name, const FirmwareGuid& guid, uint32_t offset, uint32_t size,
                              uint32_t* value) {
    const Variable* v = Find(name, guid);
    if (!v || !FieldInside(*v, offset, size)) {
        ++counters.misses;
        return false;
    }
    uint32_t out = 0;
    // Low byte first: bytes 34 12 read with size 2 give 0x1234, and the upper half of the result
    // stays 0.
    for (uint32_t i = 0; i < size; ++i) out |= uint32_t(v->data[offset + i]) << (8 * i);
    *value = out;
    ++counters.field_reads;
    return true;
}

bool VariableStore::WriteField(const std::u16string& name, const FirmwareGuid& guid, uint32_t offset, uint32_t size,
                               uint32_t value) {
    Variable* v = FindMutable(name, guid);
    if (!v || !FieldInside(*v, offset, size)) {
        ++counters.misses;
        return false;
    }
    // Bits of value beyond size bytes are dropped: 0x12345 written with size 2 stores 45 23.
    for (uint32_t i = 0; i < size; ++i) v->data[offset + i] = uint8_t(value >> (8 * i));
    ++counters.field_writes;
    Changed();
    return true;
}

// ---- persistence ----
// "VARSTOR1", count, then per variable: name units, the UTF-16LE units, the
// 16 GUID bytes, attributes, data length, the data. All counts 32-bit LE.

bool VariableStore::SaveFile(const std::string& path, std::string* error) const {
    // The whole file is built in memory first, so a single fwrite and its count tell whether
    // everything was accepted.
    std::string out(kFileMagic, sizeof kFileMagic);
    PutLe32(&out, uint32_t(variables_.size()));
    for (const Variable& v : variables_) {
        PutLe32(&out, uint32_t(v.name.size()));
        for (char16_t c : v.name) {
            out.push_back(char(c & 0xFF));
            out.push_back(char(c >> 8));
        }
        out.append(reinterpret_cast<const char*>(v.guid.bytes), 16);
        PutLe32(&out, v.attributes);
        PutLe32(&out, uint32_t(v.data.size()));
        out.append(v.data.begin(), v.data.end());
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // Buffered data may reach the disk only at fclose, so its failure counts as a failed write
    // too.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok && error) *error = "cannot write the variable store to " + path;
    return ok;
}

// Parses into a separate list and swaps it in only after the last check, which is what keeps the
// content unchanged on failure. pos never passes the end, because each part's length is checked
// before it is read.
bool VariableStore::LoadFile(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail("cannot open");
    std::string in;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) in.append(chunk, n);
    std::fclose(f);
    // The length is tested first, so a file shorter than the magic is rejected before the
    // comparison.
    if (in.size() < sizeof kFileMagic || in.compare(0, sizeof kFileMagic, kFileMagic, sizeof kFileMagic) != 0)
        return fail("not a variable store file");
    size_t pos = sizeof kFileMagic;
    uint32_t count;
    if (!GetLe32(in, &pos, &count)) return fail("truncated");
    std::vector<Variable> loaded;
    for (uint32_t k = 0; k < count; ++k) {
        Variable v;
        uint32_t units, length;
        if (!GetLe32(in, &pos, &units) || in.size() - pos < size_t(units) * 2) return fail("truncated");
        for (uint32_t i = 0; i < units; ++i, pos += 2)
            v.name.push_back(char16_t(uint8_t(in[pos]) | uint8_t(in[pos + 1]) << 8));
        if (in.size() - pos < 16) return fail("truncated");
        std::memcpy(v.guid.bytes, in.data() + pos, 16);
        pos += 16;
        // The order matters: each GetLe32 moves pos, and length has to be read before it can be
        // compared with what remains.
        if (!GetLe32(in, &pos, &v.attributes) || !GetLe32(in, &pos, &length) || in.size() - pos < length)
            return fail("truncated");
        v.data.assign(in.begin() + pos, in.begin() + pos + length);
        pos += length;
        loaded.push_back(std::move(v));
    }
    if (pos != in.size()) return fail("trailing bytes");
    // Replaces the list without Changed(), so on_change does not run for a load; the counters stay
    // as they are too.
    variables_ = std::move(loaded);
    return true;
}

// ---- board state: count, then per variable name, GUID, attributes, data ----

void VariableStore::SaveState(StateWriter& out) const {
    // The count goes first because LoadState reads the same fields in the same order and relies on
    // it to know how many variables follow.
    out.U32(uint32_t(variables_.size()));
    for (const Variable& v : variables_) {
        out.U32(uint32_t(v.name.size()));
        for (char16_t c : v.name) out.U16(uint16_t(c));
        out.Raw(v.guid.bytes, 16);
        out.U32(v.attributes);
        out.Bytes(v.data);
    }
}

bool VariableStore::LoadState(StateReader& in) {
    constexpr uint32_t kMaxNameUnits = 512;
    std::vector<Variable> loaded;
    uint32_t count = in.U32();
    // Testing failed() on each turn keeps a damaged count from driving the loop on after the input
    // has gone bad.
    for (uint32_t k = 0; k < count && !in.failed(); ++k) {
        Variable v;
        uint32_t units = in.U32();
        // Failing the reader here also skips the unit loop below, so an oversized count does not
        // build a huge name.
        if (units > kMaxNameUnits) in.Fail();
        for (uint32_t i = 0; i < units && !in.failed(); ++i) v.name.push_back(char16_t(in.U16()));
        in.Raw(v.guid.bytes, 16);
        v.attributes = in.U32();
        v.data = in.Bytes();
        loaded.push_back(std::move(v));
    }
    // The content is replaced only when the reader reports a complete, good read; otherwise the
    // partly filled list is dropped. As with LoadFile, on_change is not called.
    if (!in.Done()) return false;
    variables_ = std::move(loaded);
    return true;
}

// ---- the board's store ----

VariableStore* FindVariableStore(Board& board) { return board.Find<VariableStore>(); }

// The store hooks no ports or handlers onto the board, hence AttachNothing; services reach it
// through the pointer they are given.
VariableStore* InstallVariableStore(Board& board) {
    return AttachModel<VariableStore>(
        board, [] { return std::make_unique<VariableStore>(); }, AttachNothing);
}

}  // namespace sim
