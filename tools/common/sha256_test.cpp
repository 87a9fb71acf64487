// SHA-256 against the published test vectors (FIPS 180-4 examples and the
// long messages of the NIST test set), whole and fed in pieces.
#include "tools/common/sha256.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct Vector {
    std::string message;
    size_t repeat;
    const char* digest;
};

const Vector kVectors[] = {
    {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     1, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    // 55, 56 and 64 bytes: the padding at the edges of a block.
    {"a", 55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {"a", 56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {"a", 64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
};

// For the test names GoogleTest prints: the message and its repeat count.
void PrintTo(const Vector& v, std::ostream* os) {
    *os << '"' << v.message.substr(0, 16) << (v.message.size() > 16 ? "..." : "") << "\" x " << v.repeat;
}

std::vector<uint8_t> Bytes(const Vector& v) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < v.repeat; ++i) out.insert(out.end(), v.message.begin(), v.message.end());
    return out;
}

class Sha256Vectors : public ::testing::TestWithParam<Vector> {};

TEST_P(Sha256Vectors, WholeMessage) {
    std::vector<uint8_t> m = Bytes(GetParam());
    EXPECT_EQ(tools::Sha256Hex(m.data(), m.size()), GetParam().digest);
}

TEST_P(Sha256Vectors, InPiecesOfEverySmallSize) {
    std::vector<uint8_t> m = Bytes(GetParam());
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        tools::Sha256 h;
        for (size_t at = 0; at < m.size(); at += piece) h.Update(m.data() + at, std::min(piece, m.size() - at));
        EXPECT_EQ(h.FinalHex(), GetParam().digest);
    }
}

// "abc_x1", "a_x1000000", "empty_x1": the message and its repeat count.
std::string VectorName(const ::testing::TestParamInfo<Vector>& info) {
    std::string text = info.param.message.empty() ? "empty" : info.param.message.substr(0, 8);
    return text + "_x" + std::to_string(info.param.repeat);
}

INSTANTIATE_TEST_SUITE_P(Published, Sha256Vectors, ::testing::ValuesIn(kVectors), VectorName);

TEST(Sha256, OneBitChangesTheDigest) {
    std::vector<uint8_t> m(4096, 0xFF);
    std::string before = tools::Sha256Hex(m.data(), m.size());
    m[2048] ^= 1;
    EXPECT_NE(tools::Sha256Hex(m.data(), m.size()), before);
}

}  // namespace
