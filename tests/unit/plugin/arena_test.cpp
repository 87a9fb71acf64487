// The object arena's rules.
#include <gtest/gtest.h>

#include <cstdint>

#include "plugin/arena.h"

namespace {

// The arena outlives a single test, so it is reset on both sides: a test starts from an empty
// arena and leaves nothing used behind.
class Arena : public ::testing::Test {
protected:
    void SetUp() override { ArenaResetForTest(); }
    void TearDown() override { ArenaResetForTest(); }
};

// The odd sizes would expose any rounding up for alignment: the offsets must be exactly 45 and 47,
// and 45 + 47 + 1 = 93 bytes are used.
TEST_F(Arena, LaysObjectsEndToEndWithoutGaps) {
    auto* a = static_cast<uint8_t*>(ArenaAllocate(45));
    auto* b = static_cast<uint8_t*>(ArenaAllocate(47));
    auto* c = static_cast<uint8_t*>(ArenaAllocate(1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b - a, 45);
    EXPECT_EQ(c - b, 47);
    EXPECT_EQ(ArenaUsed(), 93u);
}

TEST_F(Arena, HandsOutZeroedMemory) {
    auto* p = static_cast<uint8_t*>(ArenaAllocate(256));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(p[i], 0) << i;
}

TEST_F(Arena, ExactlyTheRemainingSpaceFits) {
    ASSERT_NE(ArenaAllocate(100), nullptr);
    EXPECT_NE(ArenaAllocate(ARENA_SIZE - 100), nullptr);
    EXPECT_EQ(ArenaUsed(), ARENA_SIZE);
}

// Once a request has not fitted, every later one fails, however small.
TEST_F(Arena, FailureIsSticky) {
    struct Case {
        const char* name;
        uint32_t first, failing, next;
    };
    // In 32 bits 16 + 0xFFFFFFF8 wraps to 8, which would look like a small count, so the size
    // check must not depend on the wrapped sum. A first size of 0 skips the opening request.
    const Case cases[] = {
        {"one byte too many", 100, ARENA_SIZE - 99, 1},
        {"whole block plus one", 0, ARENA_SIZE + 1, 1},
        {"request that would wrap the count", 16, 0xFFFFFFF8u, 1},
        {"after a failure, a request that would wrap back into range", 16, ARENA_SIZE, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArenaResetForTest();
        if (c.first) {
            ASSERT_NE(ArenaAllocate(c.first), nullptr);
        }
        EXPECT_EQ(ArenaAllocate(c.failing), nullptr);
        EXPECT_EQ(ArenaAllocate(c.next), nullptr);
        EXPECT_EQ(ArenaAllocate(1), nullptr);
        // A count above ARENA_SIZE, which successful requests cannot reach, marks the arena as
        // failed.
        EXPECT_GT(ArenaUsed(), ARENA_SIZE);
    }
}

TEST_F(Arena, TestResetZeroesWhatWasHandedOut) {
    auto* p = static_cast<uint8_t*>(ArenaAllocate(8));
    ASSERT_NE(p, nullptr);
    p[3] = 0xAB;
    ArenaResetForTest();
    auto* q = static_cast<uint8_t*>(ArenaAllocate(8));
    // The same address comes back, so the zero below is the byte that held 0xAB.
    EXPECT_EQ(q, p);
    EXPECT_EQ(q[3], 0);
}

}  // namespace
