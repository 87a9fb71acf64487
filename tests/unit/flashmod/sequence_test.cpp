// The flash sequence: block counts of the validation pass, what an update
// writes and leaves, the carried-over records, POST codes, the CMOS marker,
// the record-block flag and the variable set at the end.
#include <algorithm>
#include <functional>
#include <map>

#include "firmware/variable_store.h"
#include "support/update_fixture.h"

namespace {

using namespace updtest;
using namespace flashmod;

class SequenceTest : public UpdateTest {};

constexpr uint32_t kUsMain = 0x690000;
// Lies within the first block of FV_US_MAIN, so that block is written first and the four signature
// bytes follow as the last write of an update.
constexpr uint32_t kSignature = kUsMain + 40;

// Blocks a validation pass must count for a flag set, with or without a SICF record in the image.
struct CountCase {
    uint32_t flags;
    bool sicf;
    uint32_t blocks;
};

// The full count is 2608 blocks of the eight regions other than FV_US_MAIN, FV_BACKUP and the
// NVRAM areas, plus 65 for FV_US_MAIN (one more than its 64 blocks), plus 96 for NVRAM and
// NVRAM_BACKUP: 2769. A SICF record adds the 4 blocks of the record block, giving 2773.
// UPD_WHOLE_FV_BACKUP counts the region's 16 blocks in place of those 4, not on top of them.
TEST_F(SequenceTest, ValidationPassCountsBlocksAndWritesNothing) {
    const CountCase cases[] = {
        {0, true, 2773},
        {0, false, 2769},
        {UPD_CLEAR_NVRAM, true, 2773},
        {UPD_REPLACE_US_MAIN, true, 2773},
        {UPD_WHOLE_FV_BACKUP, true, 2773 - 4 + 16},
        {UPD_WHOLE_FV_BACKUP, false, 2769 + 16},
        {UPD_PARTIAL, true, 4},
        {UPD_PARTIAL, false, 0},
        {UPD_PARTIAL | UPD_REPLACE_US_MAIN, true, 4 + 65},
        {UPD_PARTIAL | UPD_CLEAR_NVRAM, true, 4 + 96},
        {UPD_PARTIAL | UPD_REPLACE_US_MAIN | UPD_CLEAR_NVRAM, true, 4 + 65 + 96},
        {UPD_PARTIAL | UPD_REPLACE_US_MAIN | UPD_CLEAR_NVRAM, false, 65 + 96},
        {UPD_PARTIAL | UPD_WHOLE_FV_BACKUP, true, 16},
        {UPD_SET_FTM_FLAG, true, 2773},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << (c.sicf ? " with" : " without")
                                        << " SICF");
        Fresh();
        Install();
        std::vector<uint8_t> cap = ChangedCapsule(c.sicf);
        // Preset to a nonzero value, so that the zero expected after the pass can only come from
        // the module clearing it.
        board().cmos[0x78] = 0x33;
        // Set by hand because Check is called directly; the tests that go through CheckThenUpdate
        // do not set it themselves.
        ZUVO_caller_id = kFlashingCaller;
        // A callback value is passed on purpose: without one, the empty callback list below would
        // prove nothing.
        ASSERT_EQ(Check(cap, c.flags, 0x5000), STATUS_OK);
        EXPECT_EQ(ZUVO_block_count, c.blocks);
        const sim::FlashCounters& n = fw_.flash->counters;
        EXPECT_EQ(n.by_command[0] + n.by_command[2] + n.by_command[3] + n.by_command[4], 0u)
            << "no enable, erase, write or disable";
        // ClearNV is the one request that a validation pass does send, and it is counted under the
        // read command, which is why by_command[1] must equal it.
        EXPECT_EQ(n.clear_nv, (c.flags & UPD_CLEAR_NVRAM) ? 1u : 0u);
        EXPECT_EQ(n.by_command[1], n.clear_nv) << "the only read is ClearNV";
        EXPECT_TRUE(Flash() == installed_);
        EXPECT_EQ(board().cmos[0x78], 0) << "the disable request still clears CMOS 0x78";
        EXPECT_EQ(board().cmos[0x6E], 0);
        EXPECT_TRUE(board().callbacks.empty()) << "no request, no progress";
        // Holds for the UPD_SET_FTM_FLAG row too: the variable is left to the update.
        EXPECT_TRUE(sim::FindVariableStore(board())->Find(
                        u"FTMActiveFlag", sim::Guid("4034591C-48EA-4CDC-864F-E7CB61CFD0F2")) == nullptr);
        ExpectOnlyKeptResources();
    }
}

struct WriteCase {
    const char* what;
    uint32_t flags;
};

// The installed board keeps its own BSA_ data and records A, B.
img::ImageRecipe InstalledBoard() {
    img::ImageRecipe s;
    s.bsa_seed = 7;
    s.records_seed = 7;
    return s;
}

// ExpectedFlash works out the wanted contents from the installed image, the new image and the
// flags, so one comparison covers both the regions that must change and those that a partial
// update must leave alone.
TEST_F(SequenceTest, UpdateLeavesTheImageExceptCarriedOverDataForEachFlagSet) {
    const WriteCase cases[] = {
        {"full update", 0},
        {"full update, ClearNV", UPD_CLEAR_NVRAM},
        {"full update, BSA_ replaced", UPD_REPLACE_US_MAIN},
        {"full update, whole FV_BACKUP", UPD_WHOLE_FV_BACKUP},
        {"partial update", UPD_PARTIAL},
        {"partial update with FV_US_MAIN", UPD_PARTIAL | UPD_REPLACE_US_MAIN},
        {"partial update with NVRAM", UPD_PARTIAL | UPD_CLEAR_NVRAM},
        {"partial update, whole FV_BACKUP", UPD_PARTIAL | UPD_WHOLE_FV_BACKUP},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Install(InstalledBoard());
        // The expected contents are built from this image and not from the capsule, because the
        // module rewrites parts of the capsule buffer while it runs.
        const std::vector<uint8_t>& pristine = ChangedImage();
        std::vector<uint8_t> cap = ChangedCapsule();
        ASSERT_EQ(CheckThenUpdate(cap, c.flags), STATUS_OK);
        EXPECT_EQ(Message(), "BIOS update successfully completed. ");
        EXPECT_EQ(ZUVO_block_count, 0u);
        const std::vector<uint8_t> expected = ExpectedFlash(installed_, pristine, c.flags);
        const std::vector<uint8_t> flash = Flash();
        EXPECT_EQ(FirstDifference(flash, expected), -1);
        EXPECT_EQ(fw_.flash->counters.clear_nv, (c.flags & UPD_CLEAR_NVRAM) ? 2u : 0u) << "sent in both passes";
        EXPECT_EQ(fw_.flash->counters.errors, 0u);
        ExpectOnlyKeptResources();
    }
}

// Installed and new image are built from different seeds, so each piece of data can be traced to
// the side it came from.
TEST_F(SequenceTest, FullUpdateCarriesOverTheBoardsRecords) {
    Install(InstalledBoard());
    const std::vector<uint8_t>& pristine = ChangedImage();
    std::vector<uint8_t> cap = ChangedCapsule();
    ASSERT_EQ(CheckThenUpdate(cap, 0), STATUS_OK);
    const std::vector<uint8_t> flash = Flash();

    // The BSA_ data is the installed board's, in the new FV_US_MAIN.
    const int64_t bsa = img::FindBsa(flash.data());
    // The offset must be the same in the flash and in the new image, since the lines below use
    // this one offset to index the flash, the installed image and the new image.
    ASSERT_EQ(bsa, img::FindBsa(pristine.data()));
    // The length stands 4 bytes into the BSA_ record and the data starts at 8.
    const uint32_t n = Get32(&flash[size_t(bsa) + 4]);
    EXPECT_TRUE(std::equal(&flash[size_t(bsa) + 8], &flash[size_t(bsa) + 8 + n], &installed_[size_t(bsa) + 8]));
    // Guards the check above: were both images to hold the same data, equality with the installed
    // copy would not show that anything was carried over.
    EXPECT_FALSE(std::equal(&flash[size_t(bsa) + 8], &flash[size_t(bsa) + 8 + n], &pristine[size_t(bsa) + 8]));

    // Record block: installed header, installed A and B, the image's SICF, 0xFF.
    const std::vector<img::Record> inst = img::ParseRecords(&installed_[img::kRecordBlockOffset]);
    const std::vector<img::Record> mine = img::ParseRecords(&pristine[img::kRecordBlockOffset]);
    const std::vector<img::Record> got = img::ParseRecords(&flash[img::kRecordBlockOffset]);
    ASSERT_EQ(inst.size(), 3u);
    ASSERT_EQ(got.size(), 3u);
    // The installed order is A, SICF, B. The merge drops the old SICF and appends the image's, so
    // installed record 2 moves up to place 1 and SICF comes last.
    EXPECT_EQ(got[0].data, inst[0].data);
    EXPECT_EQ(got[1].tag, inst[2].tag);
    EXPECT_EQ(got[1].data, inst[2].data);
    EXPECT_EQ(got[2].tag, img::kTagSicf);
    EXPECT_EQ(got[2].data, mine[1].data);
    // The old and new SICF data must differ, or the check before this one could pass with the
    // installed record left in place.
    EXPECT_NE(got[2].data, inst[1].data);
    EXPECT_TRUE(std::equal(&flash[img::kRecordBlockOffset], &flash[img::kRecordBlockOffset + 8],
                           &installed_[img::kRecordBlockOffset]));
    // 8 header + (8+8) + (8+16) + (8+48) bytes of records, then erased.
    const size_t end = img::kRecordBlockOffset + 8 + 16 + 24 + 56;
    EXPECT_TRUE(
        std::all_of(&flash[end], &flash[img::kRecordBlockOffset + 0x4000], [](uint8_t b) { return b == 0xFF; }));

    // The capsule buffer keeps what the module rewrote in it.
    const uint8_t* image = ImageOf(cap);
    EXPECT_TRUE(std::equal(image + img::kRecordBlockOffset, image + img::kRecordBlockOffset + 0x4000,
                           &flash[img::kRecordBlockOffset]));
    // The buffer ends with a valid signature, although the flash receives those four bytes
    // separately from the rest of the first block.
    EXPECT_EQ(Get32(image + kSignature), kFvSignature);
    EXPECT_TRUE(std::equal(image + bsa + 8, image + bsa + 8 + n, &installed_[size_t(bsa) + 8]));
}

TEST_F(SequenceTest, ValidationPassMergesTheRecordBlockInTheCapsuleOnly) {
    Install(InstalledBoard());
    const std::vector<uint8_t>& pristine = ChangedImage();
    std::vector<uint8_t> cap = ChangedCapsule();
    ZUVO_caller_id = kFlashingCaller;
    ASSERT_EQ(Check(cap, 0), STATUS_OK);
    const uint8_t* image = ImageOf(cap);
    // The contents a full update would leave; only the record block is compared here, as the flash
    // itself must not change.
    const std::vector<uint8_t> want = ExpectedFlash(installed_, pristine, 0);
    // The record block is merged in the caller's buffer ...
    EXPECT_TRUE(std::equal(image + img::kRecordBlockOffset, image + img::kRecordBlockOffset + 0x4000,
                           &want[img::kRecordBlockOffset]));
    // ... while the BSA_ data and the signature wait for the update.
    const size_t bsa = size_t(img::FindBsa(pristine.data()));
    // 0x68 bytes are the 8-byte record header and 0x60 bytes of data, still as the image had them.
    EXPECT_TRUE(std::equal(image + bsa, image + bsa + 0x68, &pristine[bsa]));
    EXPECT_EQ(Get32(image + kSignature), kFvSignature);
    EXPECT_TRUE(Flash() == installed_);
}

// Records A, B, SICF in this order: the merged block equals the installed one.
img::ImageRecipe MergedOrder() {
    img::ImageRecipe s;
    std::vector<img::Record> r = img::DefaultRecords(s);
    // The merge puts SICF last, so installing the records as A, B, SICF makes its result byte for
    // byte what is already in the flash. With the default order A, SICF, B the record block would
    // differ and be written even for an identical image.
    s.records = {r[0], r[2], r[1]};
    return s;
}

// Offsets of count consecutive 0x1000-byte blocks: first 0x530000 and count 3 give 0x530000,
// 0x531000 and 0x532000.
std::vector<uint32_t> BlockRange(uint32_t first, uint32_t count) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < count; ++i) v.push_back(first + i * 0x1000);
    return v;
}

// Writes of an update whose image equals the installed firmware, in order.
std::vector<uint32_t> IdenticalImageWrites(const img::ImageRecipe& s) {
    // The first block of FV_US_MAIN is rewritten because the signature in it is only put in place
    // at the end. The other two are the last blocks of FV_US_MAIN and of the record block, and the
    // last block of a written area is written even when it is unchanged.
    std::vector<uint32_t> w = {kUsMain, kUsMain + 0x3F000, img::kRecordBlockOffset + 0x3000};
    // The NVRAM areas are erased up front, so their used blocks differ from the image again and
    // have to be written back. Unused blocks are already as the image wants them and are skipped,
    // save for the last one of each area.
    for (uint32_t b : BlockRange(0x530000, s.nvram_backup_used_blocks)) w.push_back(b);
    w.push_back(0x55F000);
    for (uint32_t b : BlockRange(0x500000, s.nvram_used_blocks)) w.push_back(b);
    w.push_back(0x52F000);
    w.push_back(kSignature);
    return w;
}

// Compares the offsets without sorting, so both the set of writes and their order are fixed here.
TEST_F(SequenceTest, IdenticalImageRewritesOnlyWhatTheSequenceMakesDiffer) {
    const img::ImageRecipe recipe = MergedOrder();
    Install(recipe);
    std::vector<uint8_t> cap = Capsule(recipe);
    ASSERT_EQ(CheckThenUpdate(cap, 0), STATUS_OK);
    EXPECT_EQ(Offsets(sim::flash::kCmdWrite), IdenticalImageWrites(recipe));
    // Erases: NVRAM and NVRAM_BACKUP first, then each written block.
    std::vector<uint32_t> erases = BlockRange(0x500000, 96);
    for (uint32_t w : IdenticalImageWrites(recipe))
        if (w != kSignature) erases.push_back(w);
    EXPECT_EQ(Offsets(sim::flash::kCmdErase), erases);
    // Writes are whole blocks, except for the four bytes of the signature.
    for (const auto& r : Requests(sim::flash::kCmdWrite)) EXPECT_EQ(r.count, r.offset == kSignature ? 4u : 0x1000u);
    EXPECT_TRUE(Flash() == installed_);
}

// One block to alter, numbered from the start of its region: block 10 of FV_US_MAIN is 0x690000 +
// 0xA000 = 0x69A000.
struct ChangeCase {
    uint32_t region;
    uint32_t block;  // within the region
};

// The rows include blocks that are themselves the last of their region, such as block 1519 of
// FV_MAIN, and blocks in areas that an identical image already causes to be written.
TEST_F(SequenceTest, AChangedBlockIsWrittenWithItsRegionsLastBlockAndNothingElse) {
    const ChangeCase cases[] = {
        {img::kFvMain, 100},   {img::kFvMain, 1519}, {img::kFvBb, 0},        {img::kFvFspM, 3},
        {img::kFvUsMrRom, 15}, {img::kFvData, 200},  {img::kFvFspT, 7},      {img::kFvBbAfterMemoryWrapper, 191},
        {img::kFvUsMain, 10},  {img::kNvram, 20},    {img::kNvramBackup, 1},
    };
    const img::ImageRecipe recipe = MergedOrder();
    for (const ChangeCase& c : cases) {
        const img::LayoutRow& r = img::kLayout[c.region];
        SCOPED_TRACE(testing::Message() << r.name << " block " << c.block);
        Fresh();
        Install(recipe);
        std::vector<uint8_t> image = img::BuildImage(recipe);
        const uint32_t changed = r.offset + c.block * 0x1000;
        // A single flipped bit, the smallest difference the block comparison has to notice.
        image[changed + 0x123] ^= 0x01;
        std::vector<uint8_t> cap = img::MakeCapsule(image);
        ASSERT_EQ(CheckThenUpdate(cap, 0), STATUS_OK);

        std::vector<uint32_t> want = IdenticalImageWrites(recipe);
        const uint32_t last = r.offset + r.size - 0x1000;
        // Added only if absent, because a block is expected to be written once: the changed block
        // may be in the base list already, or may be the region's last block.
        if (std::find(want.begin(), want.end(), changed) == want.end()) want.push_back(changed);
        if (std::find(want.begin(), want.end(), last) == want.end()) want.push_back(last);
        std::vector<uint32_t> writes = Offsets(sim::flash::kCmdWrite);
        // Sorted because the changed block's place in the sequence depends on its region; the
        // order is covered by other tests. The binary search further down also needs want sorted.
        std::sort(want.begin(), want.end());
        std::sort(writes.begin(), writes.end());
        EXPECT_EQ(writes, want);
        // No block that stays as it was is erased (beyond the NVRAM areas,
        // which are erased first by design).
        for (uint32_t e : Offsets(sim::flash::kCmdErase)) {
            if (e < 0x500000 || e >= 0x560000) {
                EXPECT_TRUE(std::binary_search(want.begin(), want.end(), e)) << std::hex << e;
            }
        }
        // The records and BSA_ data carried over equal those in the image here, so the flash must
        // match the image with no exceptions.
        EXPECT_EQ(FirstDifference(Flash(), image), -1);
    }
}

struct PostCase {
    const char* what;
    uint32_t flags;
    bool sicf;
    std::vector<uint8_t> codes;
};

// 0xF0 and 0xFF frame every row. 0xFE and 0xFC come with FV_US_MAIN, 0xFA and 0xFB with the NVRAM
// areas. 0xE1 appears when the SICF record block is handled, and 0xE2 takes its place for the
// whole of FV_BACKUP. A skipped step must not send its code.
TEST_F(SequenceTest, PostCodesInStepOrderInBothPasses) {
    const PostCase cases[] = {
        {"full", 0, true, {0xF0, 0xFE, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF8, 0xE1, 0xF9, 0xFA, 0xFB, 0xFC, 0xFF}},
        {"full without SICF", 0, false, {0xF0, 0xFE, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFF}},
        {"whole FV_BACKUP",
         UPD_WHOLE_FV_BACKUP,
         true,
         {0xF0, 0xFE, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF8, 0xE2, 0xF9, 0xFA, 0xFB, 0xFC, 0xFF}},
        {"partial", UPD_PARTIAL, true, {0xF0, 0xE1, 0xFF}},
        {"partial without SICF", UPD_PARTIAL, false, {0xF0, 0xFF}},
        {"partial with FV_US_MAIN", UPD_PARTIAL | UPD_REPLACE_US_MAIN, true, {0xF0, 0xFE, 0xE1, 0xFC, 0xFF}},
        {"partial with NVRAM", UPD_PARTIAL | UPD_CLEAR_NVRAM, true, {0xF0, 0xE1, 0xFA, 0xFB, 0xFF}},
        {"partial, everything optional",
         UPD_PARTIAL | UPD_REPLACE_US_MAIN | UPD_CLEAR_NVRAM | UPD_WHOLE_FV_BACKUP,
         true,
         {0xF0, 0xFE, 0xE2, 0xFA, 0xFB, 0xFC, 0xFF}},
    };
    for (const PostCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Install();
        std::vector<uint8_t> cap = ChangedCapsule(c.sicf);
        ZUVO_caller_id = kFlashingCaller;
        ASSERT_EQ(Check(cap, c.flags), STATUS_OK);
        EXPECT_EQ(board().post_codes, c.codes) << "validation pass";
        // Emptied between the passes, so that the update's codes are compared on their own and not
        // appended to those of the validation pass.
        board().post_codes.clear();
        ASSERT_EQ(Update(cap, c.flags), STATUS_OK);
        EXPECT_EQ(board().post_codes, c.codes) << "update";
    }
}

TEST_F(SequenceTest, CmosMarkerRecordBlockFlagAndCountdownDuringAnUpdate) {
    Install(InstalledBoard());
    std::vector<uint8_t> cap = ChangedCapsule();
    ZUVO_caller_id = kFlashingCaller;
    ASSERT_EQ(Check(cap, 0, 0x5000), STATUS_OK);
    const uint32_t total = ZUVO_block_count;

    // What the board looked like at one progress callback. The marker and the block count must be
    // captured at that moment, since both are back at 0 once the update returns.
    struct Seen {
        uint8_t command;
        uint32_t offset;
        uint8_t marker;
        uint32_t count;
    };
    std::vector<Seen> seen;
    // Captures seen by reference, which is sound because the update runs and calls back within
    // this function's scope.
    board().on_callback = [&](uintptr_t cb, const FLASH_PROGRESS& p) {
        EXPECT_EQ(cb, 0x5000u);
        seen.push_back({p.command, p.offset, board().cmos[0x6E], ZUVO_block_count});
    };
    ASSERT_EQ(Update(cap, 0, 0x5000), STATUS_OK);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().command, SMI_FLASH_ENABLE);
    EXPECT_EQ(seen.front().marker, 0) << "the marker is set after the NVRAM erase";
    EXPECT_EQ(seen.back().command, SMI_FLASH_DISABLE);
    // Starts at the validation pass's count, so the first record of the update may not exceed it
    // either.
    uint32_t previous = total;
    bool signature_seen = false;
    for (const Seen& s : seen) {
        if (s.command == SMI_FLASH_WRITE) {
            EXPECT_EQ(s.marker, 0x5A) << std::hex << s.offset;
        }
        EXPECT_LE(s.count, total);
        if (s.command == SMI_FLASH_WRITE && s.offset == kSignature) {
            signature_seen = true;
            EXPECT_EQ(s.count, 0u) << "every block accounted for before the signature";
        }
        // The disable request is left out of the countdown check; for it only the upper bound
        // above applies.
        if (s.command != SMI_FLASH_DISABLE) {
            EXPECT_LE(s.count, previous) << "counts down";
            previous = s.count;
        }
    }
    EXPECT_TRUE(signature_seen);
    EXPECT_EQ(board().cmos[0x6E], 0);
    // Only the record block is written with the high-word flag.
    for (const auto& r : fw_.flash->requests) {
        // Half-open range of the 0x4000-byte record block. Requests with command 0x21 carry no
        // flag even inside it.
        const bool in_block = r.offset >= img::kRecordBlockOffset && r.offset < img::kRecordBlockOffset + 0x4000;
        EXPECT_EQ(r.high_word, (in_block && r.command != 0x21) ? 0x80000000u : 0u) << std::hex << r.offset;
    }
    EXPECT_EQ(fw_.flash->counters.flagged_writes, 2u) << "the first block and the always-written last";
}

TEST_F(SequenceTest, RegionsAreWrittenInSequenceOrder) {
    Install(InstalledBoard());
    std::vector<uint8_t> cap = ChangedCapsule();
    ASSERT_EQ(CheckThenUpdate(cap, 0), STATUS_OK);
    // The region of each write, runs of the same region folded into one.
    std::vector<std::string> order;
    // Walks the write requests in the order the flash received them and maps each offset back to
    // its row. The rows do not overlap, so at most one can match.
    for (uint32_t offset : Offsets(sim::flash::kCmdWrite)) {
        const FLASH_REGION* r = nullptr;
        for (const FLASH_REGION& row : kFlashRegions)
            if (offset >= row.offset && offset < row.offset + row.size) r = &row;
        ASSERT_NE(r, nullptr) << std::hex << offset;
        if (order.empty() || order.back() != r->name) order.push_back(r->name);
    }
    // FV_US_MAIN stands at both ends: its blocks go first and its signature last, which leaves the
    // region without a valid signature for as long as the update is unfinished. FV_BACKUP is here
    // through its record block.
    const std::vector<std::string> want = {
        "FV_US_MAIN", "FV_BB",        "FV_FSP_S", "FV_FSP_M",  "FV_FSP_T",     "FV_BB_AFTER_MEMORY_WRAPPER",
        "FV_DATA",    "FV_US_MR_ROM", "FV_MAIN",  "FV_BACKUP", "NVRAM_BACKUP", "NVRAM",
        "FV_US_MAIN"};
    EXPECT_EQ(order, want);
}

TEST_F(SequenceTest, CompletedUpdateEndsWithBlockCountZeroWhateverTheValidationCounted) {
    // A validation pass of a partial update counts 4 blocks; a full update
    // after it processes far more, and still leaves the count at 0.
    Install(InstalledBoard());
    std::vector<uint8_t> cap = ChangedCapsule();
    ZUVO_caller_id = kFlashingCaller;
    ASSERT_EQ(Check(cap, UPD_PARTIAL), STATUS_OK);
    // Taking one off for each block of a full update would run past zero from here, so the final
    // value checks how the count is closed, not just how it is decremented.
    ASSERT_EQ(ZUVO_block_count, 4u);
    ASSERT_EQ(Update(cap, 0), STATUS_OK);
    EXPECT_EQ(ZUVO_block_count, 0u);
}

TEST_F(SequenceTest, SkippedRegionsReportProgressForEachBlock) {
    const img::ImageRecipe recipe = MergedOrder();
    Install(recipe);
    std::vector<uint8_t> cap = Capsule(recipe);
    ZUVO_caller_id = kFlashingCaller;
    ASSERT_EQ(Check(cap, 0, 0x5000), STATUS_OK);
    ASSERT_EQ(Update(cap, 0, 0x5000), STATUS_OK);
    // Unchanged regions: FV_BB, FSP_S/M/T, wrapper, FV_DATA, MR_ROM, FV_MAIN:
    // one progress record per block and one more per region; each skipped
    // block of a written area one more; and one per request.
    const uint32_t skipped_regions = 256 + 128 + 224 + 16 + 192 + 256 + 16 + 1520 + 8;
    // Blocks of an area less those written: 62 of FV_US_MAIN, 3 of the record block, then 44 and
    // 41 of the two NVRAM areas, 150 in all. A change to the recipe's used NVRAM blocks changes
    // the last two terms.
    const uint32_t skipped_blocks = (64 - 2) + (4 - 1) + (48 - 4) + (48 - 7);
    const auto& reqs = fw_.flash->requests;
    const size_t requests =
        size_t(std::count_if(reqs.begin(), reqs.end(), [](const sim::FlashRequestRecord& r) { return !r.clear_nv; }));
    // The validation pass was given the same callback but reports nothing, so the list holds the
    // update's records alone.
    EXPECT_EQ(board().callbacks.size(), skipped_regions + skipped_blocks + requests);
}

TEST_F(SequenceTest, FtmFlagIsSetAfterACompletedUpdateOnly) {
    const sim::FirmwareGuid guid = sim::Guid("4034591C-48EA-4CDC-864F-E7CB61CFD0F2");
    // The third value shows that a partial update sets the variable as well.
    for (uint32_t flags : {0u, UPD_SET_FTM_FLAG, UPD_SET_FTM_FLAG | UPD_PARTIAL}) {
        SCOPED_TRACE(flags);
        Fresh();
        Install();
        std::vector<uint8_t> cap = DefaultCapsule();
        ZUVO_caller_id = kFlashingCaller;
        ASSERT_EQ(Check(cap, flags), STATUS_OK);
        sim::VariableStore* store = sim::FindVariableStore(board());
        // Checked between the two passes, since afterwards it could not be told which of them had
        // set the variable.
        EXPECT_EQ(store->Find(u"FTMActiveFlag", guid), nullptr) << "not in the validation pass";
        ASSERT_EQ(Update(cap, flags), STATUS_OK);
        const sim::Variable* v = store->Find(u"FTMActiveFlag", guid);
        if (flags & UPD_SET_FTM_FLAG) {
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->data, std::vector<uint8_t>{1});
            EXPECT_EQ(v->attributes, 7u);
        } else {
            EXPECT_EQ(v, nullptr);
        }
        ExpectOnlyKeptResources();
    }
}

// ---- the record carriers, called directly with the flash service set up ----

class CarrierTest : public UpdateTest {
protected:
    // Does by hand what a pass would do before it reaches the carriers: puts the image in the
    // flash, clears the flags so that no earlier validate-only setting remains, and sets up the
    // flash service. Each Begin needs an End.
    void Begin(const std::vector<uint8_t>& installed) {
        sim::UpdateFirmwareOptions o;
        o.image = installed;
        installed_ = installed;
        fw_ = sim::InstallUpdateFirmware(board(), o);
        g_module.flags = 0;
        ASSERT_EQ(setup_flash_service(), STATUS_OK);
    }
    void End() {
        // Must come before the resource check, which would otherwise find what the service still
        // holds.
        release_flash_service();
        ExpectOnlyKeptResources();
        EXPECT_TRUE(Flash() == installed_) << "the carriers only read the flash";
    }
};

// The array parameter accepts only literals of exactly four characters plus the terminator, so a
// tag of the wrong length does not compile. A distinct fill byte for each record makes a mixed-up
// copy visible.
img::Record Rec(const char (&tag)[5], size_t n, uint8_t fill) {
    img::Record r;
    r.tag = img::Tag(tag);
    r.data.assign(n, fill);
    return r;
}

// Each function adjusts a default recipe, one for the installed firmware and one for the new
// image.
struct BsaCase {
    const char* what;
    std::function<void(img::ImageRecipe&)> installed, image;
    bool carried;  // the image's data becomes the installed data
};

TEST_F(CarrierTest, KeepBsaRecord) {
    // The inner lambda captures s by value because it is called after the outer one has returned.
    auto seed = [](uint32_t s) { return [s](img::ImageRecipe& recipe) { recipe.bsa_seed = s; }; };
    const BsaCase cases[] = {
        {"equal lengths", seed(7), seed(1), true},
        {"other length",
         [](img::ImageRecipe& s) {
             s.bsa_seed = 7;
             // A length unlike the image's: copying it would leave the image's length field wrong
             // for its data, so nothing is carried.
             s.bsa_length = 0x40;
         },
         seed(1), false},
        {"image without BSA_", seed(7), [](img::ImageRecipe& s) { s.bsa = false; }, false},
        {"installed without BSA_", [](img::ImageRecipe& s) { s.bsa = false; }, seed(1), false},
        {"at different offsets",
         [](img::ImageRecipe& s) {
             s.bsa_seed = 7;
             // Only the installed record is moved. The data must be read at its own offset and
             // stored at the image's.
             s.bsa_offset = 0x2000;
         },
         seed(1), true},
        {"installed length runs past FV_US_MAIN",
         [](img::ImageRecipe& s) {
             s.bsa_seed = 7;
             // As long as the whole region, so with the 8-byte header it must overrun. The image
             // gets the same value, so that the refusal cannot be due to unequal lengths.
             s.bsa_length_field = 0x40000;
         },
         [](img::ImageRecipe& s) { s.bsa_length_field = 0x40000; }, false},
        {"a record at the region's very end",
         [](img::ImageRecipe& s) {
             s.bsa_seed = 7;
             // The record starts at 0x3FF98 and ends exactly at 0x40000, the last position that
             // fits. A bounds check that is off by one would refuse it.
             s.bsa_offset = 0x40000 - 8 - 0x60;
         },
         [](img::ImageRecipe& s) { s.bsa_offset = 0x40000 - 8 - 0x60; }, true},
    };
    for (const BsaCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        img::ImageRecipe is, ms;
        c.installed(is);
        c.image(ms);
        Begin(img::BuildImage(is));
        std::vector<uint8_t> image = img::BuildImage(ms);
        const std::vector<uint8_t> before = image;
        keep_bsa_record(image.data());
        End();
        std::vector<uint8_t> want = before;
        if (c.carried) {
            const size_t at = size_t(img::FindBsa(installed_.data())), to = size_t(img::FindBsa(before.data()));
            // Only the data is expected to move; the tag and length at the front of the record
            // stay the image's own.
            std::memcpy(&want[to + 8], &installed_[at + 8], Get32(&installed_[at + 4]));
        }
        EXPECT_EQ(FirstDifference(image, want), -1);
        // Makes sure that a carried case really altered the image, which needs different seeds on
        // the two sides.
        EXPECT_EQ(c.carried, image != before);
    }
}

TEST_F(CarrierTest, KeepBsaRecordDoesNothingInAValidationPass) {
    img::ImageRecipe is;
    is.bsa_seed = 7;
    Begin(img::BuildImage(is));
    std::vector<uint8_t> image = img::BuildImage();
    const std::vector<uint8_t> before = image;
    // Set after Begin, which resets the flags to 0.
    g_module.flags = UPD_VALIDATE_ONLY;
    keep_bsa_record(image.data());
    End();
    EXPECT_TRUE(image == before);
}

// merged lists the records expected after the installed header, and is empty when the merge must
// refuse.
struct MergeCase {
    const char* what;
    std::vector<img::Record> installed, image;
    bool written;
    std::vector<img::Record> merged;  // when written
};

TEST_F(CarrierTest, MergeSicfRecord) {
    const img::Record a = Rec("AAAA", 6, 0xA1), b = Rec("BBBB", 13, 0xB2), c3 = Rec("CCCC", 0, 0);
    const img::Record old_sicf = Rec("SICF", 0x20, 0x01), new_sicf = Rec("SICF", 0x2E, 0x02);
    img::Record corrupt = Rec("DDDD", 8, 0xD4);
    // Changes only the stored length; the record still has its 8 bytes of data.
    corrupt.length_field = 0x4000;                 // runs past the block
    // Takes 8 + 8 + 0x3FE0 = 0x3FF0 bytes with the block header, leaving 16 of 0x4000, while the
    // new SICF needs at least 8 + 0x2E = 54.
    img::Record huge = Rec("EEEE", 0x3FE0, 0xE5);  // fits alone, not with the new SICF
    img::Record image_corrupt = Rec("FFFE", 8, 0xF6);
    // Placed before SICF in its case, so the search through the image's records meets the bad
    // length first and has to give up there.
    image_corrupt.length_field = 0x7FFFFFFF;
    img::Record long_sicf = Rec("SICF", 8, 0x03);
    long_sicf.length_field = 0x5000;
    const MergeCase cases[] = {
        {"A, SICF(old), B with SICF(new)", {a, old_sicf, b}, {new_sicf}, true, {a, b, new_sicf}},
        {"image records other than SICF are not taken", {a, old_sicf}, {b, new_sicf, c3}, true, {a, new_sicf}},
        {"installed without SICF", {a, b}, {new_sicf}, true, {a, b, new_sicf}},
        {"installed block empty", {}, {new_sicf}, true, {new_sicf}},
        {"zero-length records", {c3, old_sicf, c3}, {new_sicf}, true, {c3, c3, new_sicf}},
        {"image without SICF", {a, old_sicf, b}, {a, b}, false, {}},
        {"installed record runs past the block", {a, corrupt, b}, {new_sicf}, false, {}},
        {"merged block would exceed 0x4000 bytes", {huge}, {new_sicf}, false, {}},
        {"image record before SICF runs past the block", {a}, {image_corrupt, new_sicf}, false, {}},
        {"image SICF record runs past the block", {a, old_sicf}, {long_sicf}, false, {}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        img::ImageRecipe is;
        is.default_records = false;
        is.records = c.installed;
        // Gives the installed block a header of its own, so that the result shows which side the
        // header was taken from.
        is.record_header_tag = img::Tag("INST");
        img::ImageRecipe ms;
        ms.default_records = false;
        ms.records = c.image;
        Begin(img::BuildImage(is));
        std::vector<uint8_t> image = img::BuildImage(ms);
        const std::vector<uint8_t> before = image;
        EXPECT_EQ(merge_sicf_record(image.data()), c.written);
        End();
        // When the merge refuses, the image must be untouched to the last byte, not partly
        // rewritten.
        std::vector<uint8_t> want = before;
        if (c.written) {
            ASSERT_TRUE(img::WriteRecordBlock(&want[img::kRecordBlockOffset], 0, c.merged));
            // The merged block keeps the installed 8-byte header, so it replaces the one written
            // with tag 0 just above.
            std::memcpy(&want[img::kRecordBlockOffset], &installed_[img::kRecordBlockOffset], 8);
        }
        EXPECT_EQ(FirstDifference(image, want), -1);
    }
}

TEST_F(CarrierTest, MergeAnswersNoWhenTheScratchBufferCannotBeHad) {
    Begin(img::BuildImage());
    std::vector<uint8_t> image = ChangedImage();
    const std::vector<uint8_t> before = image;
    // Fails only requests of exactly 0x4000 bytes, the size of the record block, and is set after
    // Begin so that the service setup is not affected.
    board().alloc_fault = [](uint32_t length) { return length == 0x4000; };
    EXPECT_FALSE(merge_sicf_record(image.data()));
    board().alloc_fault = nullptr;
    End();
    EXPECT_TRUE(image == before);
}

TEST_F(SequenceTest, CorruptedInstalledRecordBlockIsKeptByAnUpdate) {
    img::ImageRecipe is;
    is.default_records = false;
    img::Record bad = Rec("DDDD", 8, 0xD4);
    // Added to a small offset in 32 bits this wraps: 0x20 + 0xFFFFFFF0 gives 0x10, which looks as
    // if it were inside the block. The length must still be recognised as too long.
    bad.length_field = 0xFFFFFFF0;
    is.records = {Rec("AAAA", 6, 0xA1), bad};
    Install(is);
    std::vector<uint8_t> cap = ChangedCapsule();
    ZUVO_caller_id = kFlashingCaller;
    ASSERT_EQ(Check(cap, 0), STATUS_OK);
    EXPECT_EQ(ZUVO_block_count, 2769u) << "the record block is not counted";
    // A record block that cannot be merged does not fail the update: the step is left out, its 4
    // blocks are not counted (2773 - 4 = 2769), and the installed block stays as it was.
    ASSERT_EQ(Update(cap, 0), STATUS_OK);
    const std::vector<uint8_t> flash = Flash();
    EXPECT_TRUE(std::equal(&flash[img::kRecordBlockOffset], &flash[img::kRecordBlockOffset + 0x4000],
                           &installed_[img::kRecordBlockOffset]));
    EXPECT_TRUE(
        std::none_of(board().post_codes.begin(), board().post_codes.end(), [](uint8_t p) { return p == 0xE1; }));
}

}  // namespace
