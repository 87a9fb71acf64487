// The byte stream in which each simulator model writes its state into a
// board state file and reads it back (sim/firmware/board_state.h has the
// file). Every field is little-endian; a reader never reads past its bytes:
// a short or malformed field sets failed() and answers zeros from then on,
// so a model's LoadState reads all its fields and checks once at the end.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace sim {

class StateWriter {
public:
    void U8(uint8_t v) { bytes_.push_back(v); }
    void Bool(bool v) { U8(v ? 1 : 0); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void U64(uint64_t v);
    void I32(int32_t v) { U32(uint32_t(v)); }
    // A length (32 bits) and the bytes.
    void Bytes(const uint8_t* data, size_t size);
    void Bytes(const std::vector<uint8_t>& data) { Bytes(data.data(), data.size()); }
    void Text(const std::string& text);
    // Exactly size bytes, no length (a fixed-size register file).
    void Raw(const uint8_t* data, size_t size);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

class StateReader {
public:
    StateReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t U8();
    bool Bool() { return U8() != 0; }
    uint16_t U16();
    uint32_t U32();
    uint64_t U64();
    int32_t I32() { return int32_t(U32()); }
    // A length and the bytes; at most max bytes are accepted.
    std::vector<uint8_t> Bytes(size_t max = SIZE_MAX);
    std::string Text(size_t max = 4096);
    // Exactly size bytes into out.
    void Raw(uint8_t* out, size_t size);

    // A field was short or malformed.
    bool failed() const { return failed_; }
    void Fail() { failed_ = true; }
    // Every byte was read and nothing failed.
    bool Done() const { return !failed_ && pos_ == size_; }
    size_t remaining() const { return failed_ ? 0 : size_ - pos_; }

private:
    bool Take(size_t n);
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// CRC-32 (IEEE 802.3, reflected, as zlib computes it) of size bytes,
// continued from crc (0 to start).
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace sim
