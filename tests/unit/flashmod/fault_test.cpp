// Flash requests that fail: error bytes from erase and write, a block that
// never verifies, and the bytes of a volume header that verification leaves
// out. The sequence goes on to its end and the call reports the failure.
#include <algorithm>
#include <functional>

#include "support/update_fixture.h"

namespace {

using namespace updtest;
using namespace flashmod;

// Fixture for updates run against a flash that misbehaves. The helpers read what the board and the
// flash model recorded, so they are called once an update has run.
class FaultTest : public UpdateTest {
protected:
    size_t PostCount(uint8_t code) const {
        return size_t(std::count(sim::board().post_codes.begin(), sim::board().post_codes.end(), code));
    }
    // Matches the exact offset, so a write that starts elsewhere inside the same block is not
    // counted. This is why the 0x690000 case can expect 21 writes here and still 22 write errors.
    size_t WritesAt(uint32_t offset) const {
        const std::vector<uint32_t> w = Offsets(sim::flash::kCmdWrite);
        return size_t(std::count(w.begin(), w.end(), offset));
    }
    // The sequence ran to its end: signature step, disable, end code, marker
    // cleared, count at 0, nothing left mapped.
    void ExpectCompleted() {
        std::vector<uint8_t> p;  // step codes, without the request-error codes
        // 0xCC and 0xDD follow failed requests and can fall anywhere in the sequence. Left in,
        // they could shift the two closing codes tested below.
        for (uint8_t code : board().post_codes)
            if (code != 0xCC && code != 0xDD) p.push_back(code);
        // Guards the index p.size() - 2, which would wrap for a shorter list. The ASSERT returns
        // from this helper alone; the calling test goes on.
        ASSERT_GE(p.size(), 2u);
        EXPECT_EQ(p[p.size() - 2], 0xFC);
        EXPECT_EQ(p.back(), 0xFF);
        // The counters start at the enable command, so disable is found by its distance from it.
        EXPECT_EQ(fw_.flash->counters.by_command[sim::flash::kCmdDisable - sim::flash::kCmdEnable], 1u);
        EXPECT_EQ(board().cmos[0x6E], 0);
        EXPECT_EQ(ZUVO_block_count, 0u);
        ExpectOnlyKeptResources();
    }
};

struct FaultCase {
    const char* what;
    // Applied after Install() and before the check, so both passes run with the fault in place.
    // The fault sets take block numbers, the offset divided by 0x1000: 0x734 is the block at
    // 0x734000.
    std::function<void(sim::FlashFaults&)> inject;
    // Counts a block once however often it fails, unlike the error counts below: block 0x690 is
    // one failed block with 22 write errors.
    uint32_t failed_blocks;
    uint32_t first_failed;
    uint32_t erase_errors, write_errors, unverified;
    std::vector<uint32_t> differing;  // blocks in which the flash differs from the intended result
    const char* message;
};

// A block that fails is written 21 times, the first attempt and 20 retries, and then the sequence
// moves on; hence 21 write errors for one bad block. The NVRAM case has 22 erase errors because
// the first erase hits that block once more.
TEST_F(FaultTest, FailedRequestsAreReportedAfterTheSequenceCompletes) {
    const FaultCase cases[] = {
        {"write error in FV_MAIN",
         [](sim::FlashFaults& f) { f.write_error_blocks = {0x734}; },
         1,
         0x734000,
         0,
         21,
         1,
         {0x734000},
         "BIOS update failed: 1 block not written correctly, first at 0x00734000."},
        {"a block of FV_DATA that never verifies",
         [](sim::FlashFaults& f) { f.never_verify_blocks = {0x595}; },
         1,
         0x595000,
         0,
         0,
         1,
         {0x595000},
         "BIOS update failed: 1 block not written correctly, first at 0x00595000."},
        {"erase error in NVRAM (also in the first erase)",
         [](sim::FlashFaults& f) { f.erase_error_blocks = {0x502}; },
         1,
         0x502000,
         22,
         0,
         1,
         {0x502000},
         "BIOS update failed: 1 block not written correctly, first at 0x00502000."},
        {"two blocks, named in sequence order",
         [](sim::FlashFaults& f) {
             // The sequence reaches 0xF00 before 0x530, so the higher address is the one named
             // first. All 21 write errors belong to 0xF00; 0x530 gives no error byte and shows up
             // only as unverified.
             f.never_verify_blocks = {0x530};
             f.write_error_blocks = {0xF00};
         },
         2,
         0xF00000,
         0,
         21,
         2,
         {0x530000, 0xF00000},
         "BIOS update failed: 2 blocks not written correctly, first at 0x00F00000."},
        {"first FV_US_MAIN block: the signature stays invalid",
         [](sim::FlashFaults& f) { f.write_error_blocks = {0x690}; },
         1,
         0x690000,
         0,
         22,
         2,
         {0x690000},
         "BIOS update failed: 1 block not written correctly, first at 0x00690000."},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Install();
        const std::vector<uint8_t>& pristine = ChangedImage();
        std::vector<uint8_t> cap = ChangedCapsule();
        c.inject(fw_.flash->faults);
        ZUVO_caller_id = kFlashingCaller;
        ASSERT_EQ(Check(cap, 0), STATUS_OK);
        // The validation pass counts up for the writes it would send and the update counts down
        // again, so ExpectCompleted() can ask for 0 even after retries.
        EXPECT_EQ(ZUVO_block_count, 2773u) << "a validation pass sends nothing that could fail";
        // Each retry gives the block back to the count before it is written
        // again, so every write of the failing block sees the same count.
        std::vector<uint32_t> counts_at_failed;
        const uint32_t failed_at = c.first_failed;
        // Reads the live counter when the progress record for a write arrives, which is before
        // that write's SMI. The lambda refers to a vector local to this loop pass, so it is taken
        // off the board straight after the update.
        board().on_callback = [&counts_at_failed, failed_at](uintptr_t, const FLASH_PROGRESS& p) {
            if (p.command == SMI_FLASH_WRITE && p.offset == failed_at) counts_at_failed.push_back(ZUVO_block_count);
        };
        EXPECT_EQ(Update(cap, 0, 0x5000), ERR_FLASH_FAILED);
        board().on_callback = nullptr;
        // Has to be fatal, since front() and back() below need a vector that is not empty.
        ASSERT_EQ(counts_at_failed.size(), 21u);
        EXPECT_TRUE(std::all_of(counts_at_failed.begin(), counts_at_failed.end(),
                                [&](uint32_t n) { return n == counts_at_failed.front(); }))
            << "first " << counts_at_failed.front() << ", last " << counts_at_failed.back();
        EXPECT_EQ(Message(), c.message);
        ExpectCompleted();

        const SequenceReport& r = last_sequence_report();
        EXPECT_EQ(r.failed_blocks, c.failed_blocks);
        EXPECT_EQ(r.failed_offsets[0], c.first_failed);
        EXPECT_EQ(r.erase_errors, c.erase_errors);
        EXPECT_EQ(r.write_errors, c.write_errors);
        EXPECT_EQ(r.unverified_blocks, c.unverified);
        EXPECT_EQ(PostCount(0xCC), c.erase_errors);
        EXPECT_EQ(PostCount(0xDD), c.write_errors);
        EXPECT_EQ(WritesAt(c.first_failed), 21u) << "written once and retried 20 times";

        // Everything else holds what the update meant to write.
        std::vector<uint8_t> want = ExpectedFlash(installed_, pristine, 0);
        std::vector<uint8_t> flash = Flash();
        // A failed block must really differ, or the fault had no effect. It is then zeroed in both
        // copies, so the closing comparison covers the whole rest of the flash.
        for (uint32_t b : c.differing) {
            EXPECT_NE(FirstDifference(std::vector<uint8_t>(&flash[b], &flash[b + 0x1000]),
                                      std::vector<uint8_t>(&want[b], &want[b + 0x1000])),
                      -1)
                << std::hex << b;
            std::fill(&flash[b], &flash[b + 0x1000], 0);
            std::fill(&want[b], &want[b + 0x1000], 0);
        }
        // Reads the flash afresh because this block is zeroed in the local copy. The signature
        // sits 0x28 bytes into the volume; a bad block elsewhere does not keep it from being made
        // valid.
        if (c.first_failed == 0x690000) {
            EXPECT_EQ(Get32(&Flash()[0x690028]), 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(Get32(&Flash()[0x690028]), kFvSignature);
        }
        EXPECT_EQ(FirstDifference(flash, want), -1);
    }
}

struct SkipCase {
    const char* what;
    uint32_t region, block, delta;
    // Goes into the recipe for FV_MAIN in each case, also when the target lies in another region.
    uint32_t ext_size;  // extended header of FV_MAIN in the new image
    bool verifies;
    bool header_in_block = false;  // the block's own bytes look like a volume header
};

// The part left out ends at 0x60 plus the extended header's size. With 0x14 that is 0x74, so a
// changed byte at 0x73 passes and one at 0x74 fails; with 0x100 the limit moves to 0x160.
TEST_F(FaultTest, VerificationLeavesOutTheVolumeHeaderOfAnAreasFirstBlock) {
    const SkipCase cases[] = {
        {"FV_MAIN: header, extended header, 24 bytes", img::kFvMain, 0, 0x73, 0x14, true},
        {"FV_MAIN: first byte after them", img::kFvMain, 0, 0x74, 0x14, false},
        {"the extended header's size is read", img::kFvMain, 0, 0x15F, 0x100, true},
        {"... and bounds the part left out", img::kFvMain, 0, 0x160, 0x100, false},
        {"volume without extended header", img::kFvUsMrRom, 0, 0x5F, 0, true},
        {"volume without extended header, past it", img::kFvUsMrRom, 0, 0x60, 0, false},
        {"NVRAM volume", img::kNvram, 0, 0x20, 0, true},
        {"FV_US_MAIN is written with its signature invalid", img::kFvUsMain, 0, 0x10, 0x14, false},
        {"not the first block of the area", img::kFvMain, 1, 0x10, 0x14, false},
        {"a later block holding \"_FVH\" at 40 is compared whole", img::kFvMain, 1, 0x10, 0x14, false, true},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Install();
        img::ImageRecipe recipe = AllChanged();
        recipe.ext_header_size[img::kFvMain] = c.ext_size;
        const uint32_t target = img::kLayout[c.region].offset + c.block * 0x1000;
        std::vector<uint8_t> image = img::BuildImage(recipe);
        if (c.header_in_block) {
            // Plants a header that would excuse the changed byte at 0x10 if it were honoured. The
            // case expects a failure, so the block's position in the area has to decide, not its
            // contents.
            Put32(&image[target + kFvSignatureOffset], kFvSignature);
            image[target + kFvHeaderLengthOffset] = 0x48;  // 16-bit header length
            image[target + kFvHeaderLengthOffset + 1] = 0;
            image[target + kFvExtHeaderOffset] = 0;  // no extended header
            image[target + kFvExtHeaderOffset + 1] = 0;
        }
        std::vector<uint8_t> cap = img::MakeCapsule(image);
        // The firmware changes one bit of the block after each write of it.
        sim::FlashModel* f = fw_.flash;
        const uint32_t delta = c.delta;
        // The hook takes the request in the model's place, so it must pass it on itself before it
        // can look at the record and alter the flash.
        board().OnSmi(sim::flash::kCmdWrite, [f, target, delta](uint8_t v, const SMI_REG_BLOCK& regs) {
            f->HandleSmi(v, regs);
            const sim::FlashRequestRecord& r = f->requests.back();
            // Limited to whole-block writes at the target that succeeded. A retry stores the right
            // data again and the bit is flipped anew, so a compared byte never comes out right.
            if (!r.dropped && r.error == 0 && r.offset == target && r.count == 0x1000) f->data()[target + delta] ^= 1;
        });
        ASSERT_EQ(CheckThenUpdate(cap, 0), c.verifies ? STATUS_OK : ERR_FLASH_FAILED);
        EXPECT_EQ(WritesAt(target), c.verifies ? 1u : 21u);
        if (!c.verifies) {
            EXPECT_EQ(last_sequence_report().failed_offsets[0], target);
        }
        ExpectCompleted();
    }
}

}  // namespace
