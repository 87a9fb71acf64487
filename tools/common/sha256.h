// SHA-256 (FIPS 180-4), for the digests the flash utility keeps of its
// backups and of the capsule an update was started with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tools {

class Sha256 {
public:
    Sha256();
    void Update(const uint8_t* data, size_t size);
    // The digest of everything given so far; the object is spent afterwards.
    void Final(uint8_t digest[32]);
    // The digest as 64 lowercase hexadecimal digits.
    std::string FinalHex();

private:
    void Block(const uint8_t* p);

    uint32_t state_[8];
    uint8_t buffer_[64];
    size_t buffered_ = 0;
    uint64_t length_ = 0;  // bytes
};

// The digest of a buffer, as 64 lowercase hexadecimal digits.
std::string Sha256Hex(const uint8_t* data, size_t size);

}  // namespace tools
