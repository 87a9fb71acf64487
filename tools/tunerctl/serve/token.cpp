/*
 * Draws a token from the operating system's random source and checks a presented one against it.
 * MakeToken fills a fixed buffer through SystemRandom, then spells it in hex; on failure it
 * returns before touching *token. SameToken keeps no state: its caller supplies both strings.
 */
#include "tools/tunerctl/serve/token.h"

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <cerrno>
#include <sys/random.h>
#endif

namespace serve {

namespace {

constexpr size_t kTokenBytes = 32;

bool SystemRandom(uint8_t* bytes, size_t size, std::string* error) {
#if defined(_WIN32)
    if (BCryptGenRandom(nullptr, bytes, ULONG(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0) return true;
    *error = "BCryptGenRandom failed";
    return false;
#else
    size_t done = 0;
    while (done < size) {
        // A signal can interrupt the call and it may return fewer bytes than asked, so the loop
        // goes on from done until the buffer is full.
        ssize_t n = getrandom(bytes + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = std::string("getrandom: ") + std::strerror(errno);
            return false;
        }
        done += size_t(n);
    }
    return true;
#endif
}

}  // namespace

bool MakeToken(std::string* token, std::string* error) {
    uint8_t bytes[kTokenBytes];
    if (!SystemRandom(bytes, sizeof bytes, error)) return false;
    static const char kHex[] = "0123456789abcdef";
    token->clear();
    for (uint8_t b : bytes) {
        // High digit first: 0xA7 becomes "a7".
        token->push_back(kHex[b >> 4]);
        token->push_back(kHex[b & 0xF]);
    }
    std::memset(bytes, 0, sizeof bytes);
    return true;
}

bool SameToken(const std::string& given, const std::string& expected) {
    // Every byte of the expected token is looked at whatever the guess holds;
    // a guess of another length differs, and is still walked over.
    unsigned char diff = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < expected.size(); ++i) {
        unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        // Differences gather by OR, so one unequal byte keeps diff nonzero without ending the loop
        // early.
        diff |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(expected[i]));
    }
    // An empty expected token matches nothing, not even an empty guess.
    return diff == 0 && !expected.empty();
}

}  // namespace serve
