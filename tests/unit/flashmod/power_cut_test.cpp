// Power lost in the middle of an update: the simulated flash stops handling
// requests after the k-th, for many k over a whole update. From the erase of
// FV_US_MAIN's first block until its signature is written the flash never
// holds a valid FV_US_MAIN signature, and once the signature is written every
// region holds what the update meant to write, so the firmware can always
// tell an interrupted update from a complete one.
#include <algorithm>
#include <set>

#include "support/update_fixture.h"

namespace {

using namespace updtest;
using namespace flashmod;

constexpr uint32_t kUsMain = 0x690000;
constexpr uint32_t kSignature = kUsMain + 40;

class PowerCutTest : public UpdateTest {
protected:
    // A fresh board with the installed image, validated; returns the status
    // of the update with the power cut after `cut` handled requests (-1: none).
    uint32_t Run(const std::vector<uint8_t>& capsule, int64_t cut) {
        Fresh();
        board().logging = false;
        InstallImage(installed_image_);
        cap_ = capsule;
        ZUVO_caller_id = kFlashingCaller;
        EXPECT_EQ(Check(cap_, 0), STATUS_OK);
        EXPECT_EQ(fw_.flash->counters.requests, 0u) << "the validation pass sends no flash request";
        fw_.flash->faults.power_cut_after = cut;
        return Update(cap_, 0);
    }

    std::vector<uint8_t> installed_image_;
    std::vector<uint8_t> cap_;
};

TEST_F(PowerCutTest, SignatureIsInvalidUntilEverythingElseIsWritten) {
    img::ImageRecipe installed;
    installed.bsa_seed = 7;
    installed.records_seed = 7;
    installed_image_ = img::BuildImage(installed);
    const std::vector<uint8_t> capsule = ChangedCapsule();

    // The uncut update: where its first FV_US_MAIN erase and its signature
    // write fall among the handled requests, and what it leaves.
    ASSERT_EQ(Run(capsule, -1), STATUS_OK);
    const std::vector<uint8_t> complete = Flash();
    int64_t first_us_erase = -1, signature_write = -1;
    const std::vector<sim::FlashRequestRecord>& reqs = fw_.flash->requests;
    for (size_t i = 0; i < reqs.size(); ++i) {
        if (first_us_erase < 0 && reqs[i].command == sim::flash::kCmdErase && reqs[i].offset == kUsMain)
            first_us_erase = int64_t(i);
        if (reqs[i].command == sim::flash::kCmdWrite && reqs[i].offset == kSignature) signature_write = int64_t(i);
    }
    const int64_t total = int64_t(reqs.size());
    ASSERT_GT(first_us_erase, 96) << "after the NVRAM erase";
    ASSERT_GT(signature_write, first_us_erase);
    ASSERT_EQ(signature_write, total - 2) << "only the disable request follows the signature";

    // Cuts spread over the whole update, and on both sides of the two
    // requests that matter.
    std::set<int64_t> cuts;
#if defined(__SANITIZE_ADDRESS__)
    const int64_t spread = 6;  // the instrumented build checks memory use, at fewer points
#else
    const int64_t spread = 24;
#endif
    for (int64_t i = 0; i <= spread; ++i) cuts.insert(i * total / spread);
    for (int64_t d = -2; d <= 2; ++d) {
        cuts.insert(first_us_erase + 1 + d);
        cuts.insert(signature_write + 1 + d);
    }
    for (int64_t k : cuts) {
        if (k < 0 || k > total) continue;
        SCOPED_TRACE(testing::Message() << "power cut after " << k << " of " << total << " requests");
        const uint32_t status = Run(capsule, k);
        const std::vector<uint8_t> flash = Flash();
        const bool us_erased = k > first_us_erase;
        const bool signed_off = k > signature_write;
        const uint32_t signature = Get32(&flash[kSignature]);
        if (signed_off) {
            EXPECT_EQ(signature, kFvSignature);
            EXPECT_EQ(FirstDifference(flash, complete), -1) << "every region as the update meant";
            EXPECT_EQ(status, STATUS_OK);
        } else {
            if (us_erased) {
                EXPECT_NE(signature, kFvSignature);
            } else {
                EXPECT_TRUE(std::equal(&flash[kUsMain], &flash[kUsMain + 0x40000], &installed_[kUsMain]))
                    << "FV_US_MAIN untouched before its erase";
            }
            EXPECT_EQ(status, ERR_FLASH_FAILED) << "an interrupted update never reports success";
        }
        ExpectOnlyKeptResources();
    }
}

}  // namespace
