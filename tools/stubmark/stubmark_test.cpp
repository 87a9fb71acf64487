// The DOS-stub marker writer: what it writes, and the files it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stubmark.h"

namespace {

// A minimal PE layout as GNU ld writes it: MZ header, stub program at 0x40,
// its message from 0x4E, PE header at e_lfanew.
std::vector<uint8_t> FakePe(uint32_t lfanew, size_t size = 0x200) {
    // The zero fill also supplies the two NUL bytes that end the PE signature.
    std::vector<uint8_t> f(size, 0);
    f[0] = 'M';
    f[1] = 'Z';
    // e_lfanew is little-endian: 0x80 is stored as 80 00 00 00.
    for (int i = 0; i < 4; ++i) f[0x3C + i] = uint8_t(lfanew >> (8 * i));
    const char msg[] = "This program cannot be run in DOS mode.\r\r\n$";
    // The text stops at lfanew so that it cannot run into the PE header. With 0x80 all 43
    // characters fit, ending before 0x79; with 0x40 none is written.
    for (size_t i = 0; i < sizeof msg - 1 && 0x4E + i < lfanew; ++i) f[0x4E + i] = uint8_t(msg[i]);
    if (lfanew + 4 <= size) {
        f[lfanew] = 'P';
        f[lfanew + 1] = 'E';
    }
    return f;
}

struct MarkerCase {
    const char* marker;
};

class StubMarkerTest : public ::testing::TestWithParam<MarkerCase> {};

// The copy taken beforehand is the reference for every byte outside the marker, so a stray
// terminator after it or a shifted write would show up.
TEST_P(StubMarkerTest, WritesMarkerAt0x50AndNothingElse) {
    const std::string marker = GetParam().marker;
    std::vector<uint8_t> file = FakePe(0x80);
    const std::vector<uint8_t> before = file;
    std::string error;
    ASSERT_TRUE(stubmark::WriteMarker(file, marker, &error)) << error;
    ASSERT_EQ(file.size(), before.size());
    for (size_t i = 0; i < file.size(); ++i) {
        if (i >= 0x50 && i < 0x50 + marker.size())
            EXPECT_EQ(file[i], uint8_t(marker[i - 0x50])) << "offset " << i;
        else
            EXPECT_EQ(file[i], before[i]) << "offset " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, StubMarkerTest,
                         ::testing::Values(MarkerCase{"$64ZUVOFIRM$"}, MarkerCase{"$ZUVOFIRM$"}));

struct RefusedCase {
    const char* what;
    std::vector<uint8_t> file;
};

TEST(StubMarker, RefusesFilesThatAreNoPeWithStub) {
    std::vector<uint8_t> no_mz = FakePe(0x80);
    no_mz[0] = 'X';
    std::vector<uint8_t> no_pe = FakePe(0x80);
    no_pe[0x80] = 'N';
    std::vector<uint8_t> lfanew_outside = FakePe(0x80);
    // Byte 0x3D is the second lowest of e_lfanew, which turns 0x80 into 0x1080 in a file of 0x200
    // bytes.
    lfanew_outside[0x3D] = 0x10;  // e_lfanew 0x1080, past the end
    // The rows reach the checks in the order WriteMarker makes them: MZ header, PE signature, stub
    // length. The last two have valid headers and fail on length alone, as the 12-byte marker ends
    // at 0x5C.
    const RefusedCase cases[] = {
        {"empty file", {}},
        {"shorter than the MZ header", std::vector<uint8_t>(0x20, 'M')},
        {"no MZ", no_mz},
        {"no PE signature", no_pe},
        {"e_lfanew past the end", lfanew_outside},
        {"PE header right after the MZ header (no stub)", FakePe(0x40)},
        {"stub ends inside the marker", FakePe(0x58)},
    };
    for (const RefusedCase& c : cases) {
        // WriteMarker edits in place, so it gets a copy and c.file stays as the reference.
        std::vector<uint8_t> file = c.file;
        std::string error;
        EXPECT_FALSE(stubmark::WriteMarker(file, "$64ZUVOFIRM$", &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(file, c.file) << c.what << ": refused file must stay unchanged";
    }
}

// The PE header sits at 0x5A: the 10-byte marker ends right there and fits, while the 12-byte one
// would reach 0x5C and overwrite the signature.
TEST(StubMarker, StubExactlyLongEnoughIsAccepted) {
    std::vector<uint8_t> file = FakePe(0x50 + 10);
    std::string error;
    EXPECT_TRUE(stubmark::WriteMarker(file, "$ZUVOFIRM$", &error)) << error;
    EXPECT_FALSE(stubmark::WriteMarker(file, "$64ZUVOFIRM$", &error));
}

TEST(StubMarker, MarksFileOnDiskInPlace) {
    const std::string path = ::testing::TempDir() + "stubmark_test.dll";
    const std::vector<uint8_t> original = FakePe(0x80, 0x400);
    {
        // The inner scope closes the stream, which flushes the bytes to disk before MarkFile reads
        // them.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(original.data()), std::streamsize(original.size()));
    }
    std::string error;
    ASSERT_TRUE(stubmark::MarkFile(path, "$64ZUVOFIRM$", &error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> expected = original;
    const std::string m = "$64ZUVOFIRM$";
    for (size_t i = 0; i < m.size(); ++i) expected[0x50 + i] = uint8_t(m[i]);
    EXPECT_EQ(after, expected);
    std::remove(path.c_str());
    // MarkFile opens the path for reading first, so a missing file is refused and not created.
    EXPECT_FALSE(stubmark::MarkFile(path, "$64ZUVOFIRM$", &error)) << "missing file";
}

}  // namespace
