// The byte-string routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace {

// Pins down the results of the byte-string routines with hand-picked cases and with sweeps over
// lengths and alignments. Bytes turns string literals into the unsigned buffers that the search
// tests scan, without a terminator. ByteLoop is the plain reference for the comparison sweeps,
// while the copy and fill sweep builds its expected buffer byte by byte and compares the whole
// destination, so a stray write outside the range fails too.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(WideLength, CountsUnitsBeforeTheTerminator) {
    EXPECT_EQ(WideLength(u""), 0u);
    EXPECT_EQ(WideLength(u"Setup"), 5u);
    EXPECT_EQ(WideLength(u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME"), 35u);
    // 0x0100 and 0xFF00 have a zero low byte, so a scan that tested single bytes would stop early;
    // only a unit that is zero as a whole ends the string.
    const char16_t wide[] = {0x4E2D, 0x0100, 0xFF00, 0};
    EXPECT_EQ(WideLength(wide), 3u);
}

struct PatternCase {
    const char* what;
    std::string data;
    const char16_t* pattern;
    int32_t expect;
};

TEST(FindPattern, Cases) {
    // The result is the offset of the first match, or -1. In RRAMRAMB the try at 1 fails on its
    // fourth byte and the search must go on to find 4. The odd-offset data ends at its zero byte
    // when it becomes a std::string, leaving 11 bytes.
    const PatternCase cases[] = {
        {"at the very end", "xxxxxxRAMB", u"RAMB", 6},
        {"buffer shorter than pattern", "RAM", u"RAMB", -1},
        {"at the start", "RAMBxx", u"RAMB", 0},
        {"first of two", "aRAMBbRAMB", u"RAMB", 1},
        {"after a partial match", "RRAMRAMB", u"RAMB", 4},
        {"absent", "RAMRAMCRAMA", u"RAMB", -1},
        {"exact length", "RSD PTR", u"RSD PTR", 0},
        {"odd offset", "\x01\x02\x03RSD PTR \x00", u"RSD PTR", 3},
        {"empty buffer", "", u"RAMB", -1},
        {"empty pattern", "abc", u"", 0},
    };
    for (const PatternCase& c : cases) {
        std::vector<uint8_t> d = Bytes(c.data);
        EXPECT_EQ(FindPattern(d.data(), uint32_t(d.size()), c.pattern), c.expect) << c.what;
    }
}

TEST(FindPattern, ComparesTheLowByteOfEachUnit) {
    const char16_t pattern[] = {0x1252, 0xFF41, 0x004D, 0x7742, 0};  // low bytes R A M B
    std::vector<uint8_t> d = Bytes("..RAMB");
    EXPECT_EQ(FindPattern(d.data(), uint32_t(d.size()), pattern), 2);
}

TEST(FindPattern, NeverLooksPastTheLength) {
    // "RAMB" straddles the end of the given length.
    std::vector<uint8_t> d = Bytes("xxxxRAMB");
    // A match at 4 needs 4 + 4 = 8 bytes; with a length of 7 the B lies outside, although it is in
    // the buffer.
    EXPECT_EQ(FindPattern(d.data(), 7, u"RAMB"), -1);
    EXPECT_EQ(FindPattern(d.data(), 8, u"RAMB"), 4);
}

// Returns the position of the first difference counted from 1, so that 0 is free to mean equal:
// DSDT against XSDT gives 1, against DSDU 4.
uint32_t ByteLoop(const uint8_t* a, const uint8_t* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return i + 1;
    return 0;
}

TEST(CompareBytes, SignatureCases) {
    EXPECT_EQ(CompareBytes("DSDT", "DSDU", 4), 4u);
    EXPECT_EQ(CompareBytes("DSDT", "DSDT", 4), 0u);
    EXPECT_EQ(CompareBytes("DSDT", "XSDT", 4), 1u);
    EXPECT_EQ(CompareBytes("DSDT", "DXDT", 1), 0u);
}

// Word-wise and byte-wise paths against a plain byte loop: every length up to
// 40, every alignment of both sides, a difference at every position.
TEST(CompareBytes, SameResultAsAByteLoop) {
    alignas(8) uint8_t a[64], b[64];
    for (int i = 0; i < 64; ++i) a[i] = uint8_t(i * 7 + 3);
    for (uint32_t n = 1; n <= 40; ++n) {
        for (uint32_t oa = 0; oa < 4; ++oa) {
            for (uint32_t ob = 0; ob < 4; ++ob) {
                for (int diff = -1; diff < int(n); ++diff) {
                    // Restores b in each round, which undoes the previous flip; the XOR then
                    // changes exactly one byte.
                    std::memcpy(b + ob, a + oa, n);
                    if (diff >= 0) b[ob + diff] ^= 0x40;
                    uint32_t want = ByteLoop(a + oa, b + ob, n);
                    ASSERT_EQ(CompareBytes(a + oa, b + ob, n), want)
                        << "n " << n << " offsets " << oa << "," << ob << " diff " << diff;
                    // Checks the reference itself, so that ByteLoop and CompareBytes can't agree
                    // on a wrong answer.
                    ASSERT_EQ(want, diff < 0 ? 0u : uint32_t(diff) + 1);
                }
            }
        }
    }
}

// Bytes 5 to 7 all differ and share the second dword; index 5 comes first and is reported as 6.
TEST(CompareBytes, SeveralDifferencesInOneWordReportTheFirst) {
    alignas(4) uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    alignas(4) uint8_t b[8] = {1, 2, 3, 4, 5, 0, 0, 0};
    EXPECT_EQ(CompareBytes(a, b, 8), 6u);
}

TEST(CopyAndFill, CopyNBytesFillWithTheLowByte) {
    uint8_t buf[8];
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(FillBytes(buf + 1, 0x1234, 5), buf + 1);
    const uint8_t filled[8] = {0xEE, 0x34, 0x34, 0x34, 0x34, 0x34, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(buf, filled, 8), 0);
    const uint8_t src[3] = {9, 8, 7};
    CopyBytes(buf + 5, src, 3);
    const uint8_t copied[8] = {0xEE, 0x34, 0x34, 0x34, 0x34, 9, 8, 7};
    EXPECT_EQ(std::memcmp(buf, copied, 8), 0);
    CopyBytes(buf, src, 0);
    EXPECT_EQ(buf[0], 0xEE);
}

// The word-wise copy and fill against a plain byte loop: every length up to
// 40, every alignment of both sides within a word of either width; nothing
// outside the destination range changes.
TEST(CopyAndFill, SameResultAsAByteLoopAtEveryAlignment) {
    // The destination starts at least 8 bytes in and ends by 8 + 7 + 40 = 55 of 80, which leaves
    // guard bytes on both sides to reveal a stray write.
    alignas(8) uint8_t src[64], dst[80], want[80];
    for (int i = 0; i < 64; ++i) src[i] = uint8_t(i * 13 + 5);
    for (uint32_t n = 0; n <= 40; ++n) {
        for (uint32_t od = 0; od < 8; ++od) {
            for (uint32_t os = 0; os < 8; ++os) {
                SCOPED_TRACE("n " + std::to_string(n) + " dst offset " + std::to_string(od) + " src offset " +
                             std::to_string(os));
                std::memset(dst, 0xA5, sizeof dst);
                std::memset(want, 0xA5, sizeof want);
                for (uint32_t i = 0; i < n; ++i) want[8 + od + i] = src[os + i];
                CopyBytes(dst + 8 + od, src + os, n);
                ASSERT_EQ(std::memcmp(dst, want, sizeof dst), 0) << "copy";
            }
            SCOPED_TRACE("fill n " + std::to_string(n) + " offset " + std::to_string(od));
            std::memset(dst, 0xA5, sizeof dst);
            std::memset(want, 0xA5, sizeof want);
            for (uint32_t i = 0; i < n; ++i) want[8 + od + i] = 0x3C;
            EXPECT_EQ(FillBytes(dst + 8 + od, 0xFF3C, n), dst + 8 + od);
            ASSERT_EQ(std::memcmp(dst, want, sizeof dst), 0) << "fill";
        }
    }
}

// Long runs (a whole region, an upload chunk) at an odd offset: the word
// loop and the tail both reached, a difference near the end found.
TEST(CompareBytes, LongRunsAtOddOffsets) {
    // 4099 bytes are 1024 dwords or 512 qwords plus 3, so a tail remains for either word width.
    const uint32_t kN = 0x1003;
    std::vector<uint8_t> a(kN + 8), b(kN + 8);
    for (uint32_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i * 31 + 7);
    for (uint32_t oa : {0u, 1u, 3u, 5u}) {
        // The last entry, kN, flips nothing and covers the equal case, for which the result is 0.
        for (uint32_t diff : {0u, 255u, 256u, kN - 9, kN - 1, kN}) {
            SCOPED_TRACE("offset " + std::to_string(oa) + " diff " + std::to_string(diff));
            CopyBytes(b.data() + 1, a.data() + oa, kN);
            if (diff < kN) b[1 + diff] ^= 0x01;
            EXPECT_EQ(CompareBytes(a.data() + oa, b.data() + 1, kN), ByteLoop(a.data() + oa, b.data() + 1, kN));
            EXPECT_EQ(CompareBytes(a.data() + oa, b.data() + 1, kN), diff < kN ? diff + 1 : 0u);
        }
    }
}

// Both reads start at an odd offset. The bytes 78 56 34 12 give 0x12345678, and CD AB gives
// 0xABCD.
TEST(LoadDword, LittleEndianAtAnyAlignment) {
    const uint8_t raw[7] = {0x00, 0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB};
    EXPECT_EQ(LoadDword(raw + 1), 0x12345678u);
    EXPECT_EQ(LoadWord(raw + 5), 0xABCD);
}

}  // namespace
