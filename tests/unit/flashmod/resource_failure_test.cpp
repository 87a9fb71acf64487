// The driver's resources failing one at a time: the k-th physical mapping, or
// the k-th allocation, of a whole validation pass or of a whole update fails,
// for every k the healthy run makes (an even sample where it makes many).
// Every case leaves nothing mapped or allocated but the buffers the module
// keeps for its lifetime. A case that reports a failure leaves the flash as
// it was, or with FV_US_MAIN's signature invalid (the firmware can tell the
// update did not complete), or names the blocks it did not write; one that
// reports success (a look-up the
// module can do without, such as the firmware's shared buffers, whose
// failure it answers with buffers of its own) has done all the healthy run
// does: the flash as the healthy update leaves it.
#include <algorithm>
#include <memory>
#include <set>

#include "support/update_fixture.h"

namespace {

using namespace updtest;
using namespace flashmod;

constexpr uint32_t kUsMainSignature = 0x690000 + 40;

enum class Resource { Mapping, Allocation };
enum class Phase { Validation, Update };

// Counts the requests for one resource while armed and fails the one whose
// number is fail_at (-1: none).
struct Counter {
    bool armed = false;
    int64_t seen = 0;
    int64_t fail_at = -1;
    uint64_t failed_phys = 0;
    uint32_t failed_length = 0;
    bool Fails(uint64_t phys, uint32_t length) {
        if (!armed || seen++ != fail_at) return false;
        failed_phys = phys;
        failed_length = length;
        return true;
    }
};

struct Param {
    Resource resource;
    Phase phase;
};

class ResourceFailureTest : public UpdateTest, public ::testing::WithParamInterface<Param> {
protected:
    // A fresh board and module with the installed image; the counter hooked
    // into the resource of the case.
    void Prepare(const std::shared_ptr<Counter>& counter) {
        Fresh();
        board().logging = false;
        Install();
        cap_ = ChangedCapsule();
        ZUVO_caller_id = kFlashingCaller;
        if (GetParam().resource == Resource::Mapping)
            board().map_fault = [counter](uint64_t phys, uint32_t length) { return counter->Fails(phys, length); };
        else
            board().alloc_fault = [counter](uint32_t length) { return counter->Fails(0, length); };
    }
    // The validation pass, then (when it passed) the update; the counter is
    // armed for the phase of the case only. The status of that phase.
    uint32_t Run(const std::shared_ptr<Counter>& counter) {
        counter->armed = GetParam().phase == Phase::Validation;
        const uint32_t check = Check(cap_, 0);
        if (GetParam().phase == Phase::Validation) {
            counter->armed = false;
            return check;
        }
        EXPECT_EQ(check, STATUS_OK);
        counter->armed = true;
        const uint32_t update = Update(cap_, 0);
        counter->armed = false;
        return update;
    }

    std::vector<uint8_t> cap_;
};

std::string Name(const ::testing::TestParamInfo<Param>& p) {
    return std::string(p.param.resource == Resource::Mapping ? "Mapping" : "Allocation") +
           (p.param.phase == Phase::Validation ? "InTheValidationPass" : "InTheUpdate");
}

TEST_P(ResourceFailureTest, EachFailingInTurnIsReportedAndLeavesTheFlashDetectable) {
    // The healthy run: how many requests the phase makes, and what it leaves.
    auto counter = std::make_shared<Counter>();
    Prepare(counter);
    ASSERT_EQ(Run(counter), STATUS_OK);
    const int64_t total = counter->seen;
    // What a whole healthy update leaves.
    if (GetParam().phase == Phase::Validation) {
        ASSERT_EQ(Update(cap_, 0), STATUS_OK);
    }
    const std::vector<uint8_t> complete = Flash();
    ASSERT_EQ(FirstDifference(complete, ExpectedFlash(installed_, ChangedImage(), 0)), -1);
    printf("[ resource ] %s: %lld requests\n", Name({GetParam(), 0}).c_str(), (long long)total);
    ASSERT_GT(total, 0) << "the phase needs the resource at all";

    // Every request when there are few; else the first and last 16 and an
    // even spread between.
    std::set<int64_t> cases;
#if defined(__SANITIZE_ADDRESS__)
    const int64_t spread = 8;
#else
    const int64_t spread = 32;
#endif
    if (total <= 64) {
        for (int64_t k = 0; k < total; ++k) cases.insert(k);
    } else {
        for (int64_t k = 0; k < 16; ++k) {
            cases.insert(k);
            cases.insert(total - 1 - k);
        }
        for (int64_t i = 0; i <= spread; ++i) cases.insert(i * (total - 1) / spread);
    }

    uint32_t refused = 0, done_without = 0;
    for (int64_t k : cases) {
        SCOPED_TRACE(testing::Message() << "request " << k << " of " << total << " fails");
        auto c = std::make_shared<Counter>();
        c->fail_at = k;
        Prepare(c);
        const uint32_t status = Run(c);
        board().map_fault = nullptr;
        board().alloc_fault = nullptr;
        SCOPED_TRACE(testing::Message() << "the failed request: phys 0x" << std::hex << c->failed_phys << ", 0x"
                                        << c->failed_length << " bytes");
        ExpectOnlyKeptResources();
        if (status == STATUS_OK) {
            // Done without the resource: all of it done.
            if (GetParam().phase == Phase::Validation) {
                EXPECT_EQ(Update(cap_, 0), STATUS_OK);
                ExpectOnlyKeptResources();
            }
            EXPECT_EQ(FirstDifference(Flash(), complete), -1) << "success reported for an update not done";
            ++done_without;
            continue;
        }
        const std::vector<uint8_t> flash = Flash();
        // Changed: the firmware sees FV_US_MAIN unsigned, or the call names
        // the blocks it did not write.
        if (FirstDifference(flash, installed_) != -1 && Get32(&flash[kUsMainSignature]) == kFvSignature) {
            EXPECT_GT(last_sequence_report().failed_blocks, 0u) << "the flash changed and nothing says how";
            EXPECT_NE(Message().find("not written correctly"), std::string::npos) << Message();
        }
        ++refused;
    }
    printf("[ resource ] %s: %u failures reported, %u done without the resource\n", Name({GetParam(), 0}).c_str(),
           refused, done_without);
}

INSTANTIATE_TEST_SUITE_P(Module, ResourceFailureTest,
                         ::testing::Values(Param{Resource::Mapping, Phase::Validation},
                                           Param{Resource::Mapping, Phase::Update},
                                           Param{Resource::Allocation, Phase::Validation},
                                           Param{Resource::Allocation, Phase::Update}),
                         Name);

}  // namespace
