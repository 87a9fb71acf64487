// The state stream of the simulator models and its checksum.
#include "sim/state_io.h"

#include <cstring>

namespace sim {

// Low byte first on every host: 0x1234 is stored as 34 12.
void StateWriter::U16(uint16_t v) {
    U8(uint8_t(v));
    U8(uint8_t(v >> 8));
}

void StateWriter::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(uint8_t(v >> (8 * i)));
}

void StateWriter::U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) U8(uint8_t(v >> (8 * i)));
}

void StateWriter::Bytes(const uint8_t* data, size_t size) {
    U32(uint32_t(size));
    Raw(data, size);
}

void StateWriter::Text(const std::string& text) { Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

// Writes no length, unlike Bytes, so the reader must already know the size.
void StateWriter::Raw(const uint8_t* data, size_t size) {
    if (size) bytes_.insert(bytes_.end(), data, data + size);
}

// Only checks; the caller advances pos_. Failure sticks, so later reads yield zeros or empties and
// one check at the end is enough. Subtracting keeps a huge n from wrapping, as pos_ + n could.
bool StateReader::Take(size_t n) {
    if (failed_ || size_ - pos_ < n) {
        failed_ = true;
        return false;
    }
    return true;
}

uint8_t StateReader::U8() {
    if (!Take(1)) return 0;
    return data_[pos_++];
}

uint16_t StateReader::U16() {
    // A statement of its own, because the operands of | may be evaluated in either order and the
    // low byte must be read first.
    uint16_t lo = U8();
    return uint16_t(lo | uint16_t(U8()) << 8);
}

uint32_t StateReader::U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(U8()) << (8 * i);
    return v;
}

uint64_t StateReader::U64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(U8()) << (8 * i);
    return v;
}

std::vector<uint8_t> StateReader::Bytes(size_t max) {
    uint32_t n = U32();
    // The limit is tested before the vector is built, so a corrupt length cannot force a huge
    // allocation.
    if (n > max || !Take(n)) {
        failed_ = true;
        return {};
    }
    std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return out;
}

std::string StateReader::Text(size_t max) {
    std::vector<uint8_t> b = Bytes(max);
    return std::string(b.begin(), b.end());
}

void StateReader::Raw(uint8_t* out, size_t size) {
    if (!Take(size)) {
        // The caller's buffer is defined even on failure.
        std::memset(out, 0, size);
        return;
    }
    if (size) std::memcpy(out, data_ + pos_, size);
    pos_ += size;
}

namespace {

// Eight tables, so that the loop takes eight bytes a round ("slicing by
// eight"); entry[0] is the plain bytewise table.
struct CrcTable {
    uint32_t entry[8][256];
    CrcTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entry[0][i] = c;
        }
        // entry[t][i] carries byte i past t further zero bytes. entry[0] must be complete first,
        // since any of its slots may be looked up here.
        for (uint32_t i = 0; i < 256; ++i)
            for (int t = 1; t < 8; ++t) entry[t][i] = (entry[t - 1][i] >> 8) ^ entry[0][entry[t - 1][i] & 0xFF];
    }
};

}  // namespace

// To continue a checksum, pass the previous result as crc; the inversion here undoes the final
// one. Start with 0. Empty input returns crc unchanged.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
    static const CrcTable table;
    const auto& e = table.entry;
    crc = ~crc;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint32_t lo = crc ^ (uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                             uint32_t(data[i + 3]) << 24);
        // The first byte has seven more after it in the round, hence table 7; the last has none,
        // hence table 0.
        crc = e[7][lo & 0xFF] ^ e[6][(lo >> 8) & 0xFF] ^ e[5][(lo >> 16) & 0xFF] ^ e[4][lo >> 24] ^ e[3][data[i + 4]] ^
              e[2][data[i + 5]] ^ e[1][data[i + 6]] ^ e[0][data[i + 7]];
    }
    // Takes the remaining 0 to 7 bytes: of 20, two rounds above use 16 and 4 are left.
    for (; i < size; ++i) crc = e[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

}  // namespace sim
