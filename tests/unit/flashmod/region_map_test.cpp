// The flash region map: whole-name look-up, block counts, and agreement with
// the layout the simulated firmware builds its images by.
#include "firmware/image_builder.h"
#include "flashmod/region_map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using flashmod::block_count;
using flashmod::find_region;
using flashmod::kFlashRegions;

// The row is checked as an index into kFlashRegions by pointer subtraction, so reordering the
// table fails here just as a wrong match does.
struct FindCase {
    const char* name;
    int row;  // -1: no row has the name
};

TEST(FindRegion, WholeNameMatchOnly) {
    const FindCase cases[] = {
        {"ME", 0},
        {"NVRAM", 1},
        {"NVRAM_BACKUP", 2},
        {"FV_BACKUP", 3},
        {"FV_US_MAIN", 7},
        {"FV_MAIN", 8},
        {"FV_BB_AFTER_MEMORY_WRAPPER", 10},
        {"FV_BB", 14},               // a prefix of row 10's name, still row 14
        {"FV_BB_AFTER_MEMORY", -1},  // a prefix of row 10's name, not a row
        {"FV_RESERVED", -1},
        {"FV_BB ", -1},
        {"fv_bb", -1},
        {"NVRAM_", -1},
        {"", -1},
    };
    for (const FindCase& c : cases) {
        const flashmod::FLASH_REGION* r = find_region(c.name);
        if (c.row < 0) {
            EXPECT_EQ(r, nullptr) << c.name;
        } else {
            // A fatal check, because the two lines after it use r and would dereference null.
            ASSERT_NE(r, nullptr) << c.name;
            EXPECT_EQ(r - kFlashRegions, c.row) << c.name;
            EXPECT_EQ(std::string(r->name), c.name);
        }
    }
    EXPECT_EQ(find_region(nullptr), nullptr);
}

TEST(FindRegion, EveryRowFindsItself) {
    for (uint32_t i = 0; i < flashmod::kRegionCount; ++i)
        EXPECT_EQ(find_region(kFlashRegions[i].name), &kFlashRegions[i]);
}

TEST(RegionMap, RowsTileTheSixteenMebibytesInOrderAndMatchTheFirmwareLayout) {
    // Holds the end of the previous row: an offset above it is a gap, one below it an overlap.
    // Starting at 0 and finishing at 0x01000000 shows full coverage.
    uint32_t next = 0;
    for (uint32_t i = 0; i < flashmod::kRegionCount; ++i) {
        const flashmod::FLASH_REGION& r = kFlashRegions[i];
        EXPECT_EQ(r.offset, next) << r.name;
        EXPECT_EQ(r.size % flashmod::kBlockSize, 0u) << r.name;
        next = r.offset + r.size;
        // One index serves both tables, so their rows must agree in order as well as in values.
        const sim::image::LayoutRow& l = sim::image::kLayout[i];
        EXPECT_EQ(std::string(l.name), r.name);
        EXPECT_EQ(l.offset, r.offset) << r.name;
        EXPECT_EQ(l.size, r.size) << r.name;
    }
    EXPECT_EQ(next, 0x01000000u);
}

// Sizes round up to 0x1000-byte blocks, so 0x1001 gives 2 and 0 stays 0. The 0xFFFFFFFF row rules
// out adding 0xFFF in 32 bits before dividing, which would wrap to 0xFFE and give 0.
TEST(BlockCount, PartialBlockCountsAsOne) {
    const struct {
        uint32_t size, blocks;
    } cases[] = {
        {0x5F0000, 1520}, {0x30000, 48}, {0x40000, 64}, {0x4000, 4}, {0, 0},
        {1, 1},           {0xFFF, 1},    {0x1000, 1},   {0x1001, 2}, {0xFFFFFFFF, 0x100000},
    };
    for (const auto& c : cases) EXPECT_EQ(block_count(c.size), c.blocks) << std::hex << c.size;
}

}  // namespace
