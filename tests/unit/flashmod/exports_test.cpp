// The exported frame: the interface version, caller admission and flags word
// of the validation pass and the update, the flash-service setup failure, and
// after every export the resource check: nothing left mapped or allocated but
// the capsule-service buffers (and their look-up) that stay for the module's
// lifetime.
#include <gtest/gtest.h>

#include <set>

#include "firmware/image_builder.h"
#include "flashmod/exports.h"
#include "support/transport_fixture.h"

namespace fmtest {
namespace {

using namespace flashmod;

// The parameter says where the buffers come from: true for those the firmware offers through ASFH,
// false for those the module allocates. Each test runs both ways.
class ExportsTest : public TransportTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        TransportTest::SetUp();
        sim::UpdateFirmwareOptions o;
        o.asfh = asfh();
        o.image = sim::image::BuildImage();
        Install(o);
        sim::image::ImageRecipe newer;
        // The capsule differs from the installed default image in the versions of two volumes,
        // which gives an update something to write.
        newer.version[sim::image::kFvMain] = 2;
        newer.version[sim::image::kFvBb] = 2;
        capsule_ = sim::image::MakeCapsule(sim::image::BuildImage(newer));
    }
    bool asfh() const { return GetParam(); }

    // What may stay between calls: the capsule service's four buffers, the
    // 4096-byte FADT buffer of the ASFH look-up and the look-up's mappings.
    void ExpectOnlyLifetimeResources(const char* after) {
        // The sizes limit what kind of buffer may remain and the count below limits how many. A
        // leaked per-call buffer of 0x20000 bytes fails on its size alone.
        const std::set<uint32_t> kept_sizes = {4096, 512, 256, 0x10000};
        std::set<uint64_t> allocated;
        for (const auto& [h, a] : board().allocations()) {
            EXPECT_TRUE(kept_sizes.count(a.length)) << after << ": allocation of " << a.length << " left";
            allocated.insert(a.phys);
        }
        // With ASFH only the FADT buffer is the module's own allocation; without it the four
        // capsule buffers are added, which makes five.
        EXPECT_LE(board().allocations().size(), asfh() ? 1u : 5u) << after;
        const sim::FirmwareBuffers& b = fw_.buffers;
        // Addresses that belong to the firmware, not to an allocation of the module. With ASFH the
        // capsule buffers are found here.
        const std::set<uint64_t> firmware_kept = {sim::FindAcpi(board())->dsdt_address(),
                                                  b.asfh_block,
                                                  b.capsule_probe,
                                                  b.capsule_load,
                                                  b.capsule_chunk,
                                                  b.capsule_verify};
        for (const auto& [h, m] : board().mappings()) {
            // A mapping passes if it covers a kept allocation or one of the firmware addresses.
            // Zero is shut out because a buffer address that is not set would put 0 into the set
            // and excuse a mapping of address 0.
            const bool ok = allocated.count(m.phys) || (m.phys != 0 && firmware_kept.count(m.phys));
            EXPECT_TRUE(ok) << after << ": mapping of 0x" << std::hex << m.phys << " (" << std::dec << m.length
                            << " bytes) left";
        }
        EXPECT_LE(board().mappings().size(), 8u) << after;
        ExpectNoBadReleases();
    }
    uint64_t FlashWrites() const { return fw_.flash->counters.EraseWriteRequests(); }

    std::vector<uint8_t> capsule_;
};

TEST_P(ExportsTest, InterfaceVersionIsFourWhateverCameBefore) {
    EXPECT_EQ(ZUVO_check_bios_sw_version(), 4u);
    ZUVO_caller_id = 0x100;
    // The results of these two calls do not matter here; they only give the module some state
    // before the version is asked again.
    ZUVO_check_bios_image(capsule_.data(), 0, 0);
    int32_t result = 0;
    ZUVO_platform_specific_update_pre_check(3, &result);
    EXPECT_EQ(ZUVO_check_bios_sw_version(), 4u);
    ExpectOnlyLifetimeResources("check_bios_sw_version");
}

TEST_P(ExportsTest, RejectedCallersLeaveMessageAndResetBlockCount) {
    // Id 0 is refused for the validation pass, though the update accepts it, as
    // CallerZeroRunsUpdateWithoutFlags shows. 0x0201 lies one below the accepted 0x202, so a range
    // check would not do.
    for (uint32_t id : {0xFFFFFFFFu, 0u, 0x0101'0000u, 0x0400u, 0x0201u, 0x2100u}) {
        ZUVO_caller_id = id;
        // The count and the message are set anew for each id, so each refusal must itself reset
        // the one and leave the other.
        ZUVO_block_count = 1234;
        std::strcpy(ZUVO_message, "left alone");
        EXPECT_EQ(ZUVO_check_bios_image(capsule_.data(), 0x99, 0), ERR_CALLER) << std::hex << id;
        EXPECT_EQ(ZUVO_block_count, 0u) << std::hex << id;
        EXPECT_STREQ(ZUVO_message, "left alone") << std::hex << id;
    }
    EXPECT_TRUE(board().smis.empty()) << "a rejected caller reaches no firmware service";
    ExpectOnlyLifetimeResources("rejected check_bios_image");
}

TEST_P(ExportsTest, ValidationPassSucceedsAndKeepsOnlyCapsuleBuffers) {
    ZUVO_caller_id = 0x100;
    EXPECT_EQ(ZUVO_check_bios_image(capsule_.data(), 0x4444, 0), STATUS_OK);
    // The text is compared letter for letter, with its spelling and the space at the end, so the
    // module and this line must change together.
    EXPECT_STREQ(ZUVO_message, "Image validation sucessfully completed. ");
    EXPECT_EQ(ZUVO_block_count, 2773u);
    // The caller passed no flags; the module adds UPD_VALIDATE_ONLY itself, and that is what marks
    // the pass as one that writes nothing.
    EXPECT_EQ(g_module.flags, UPD_VALIDATE_ONLY);
    EXPECT_EQ(g_module.callback, 0x4444u);
    EXPECT_EQ(FlashWrites(), 0u);
    EXPECT_EQ(board().cmos[0x78], 0);
    ExpectOnlyLifetimeResources("check_bios_image");
}

TEST_P(ExportsTest, CallerZeroRunsUpdateWithoutFlags) {
    ZUVO_caller_id = 0;
    const std::vector<uint8_t> before = fw_.flash->Snapshot();
    // The status is not looked at. What counts is that the stored flags are 0 and that the flash
    // is byte for byte as before.
    ZUVO_update_bios_firmware(capsule_.data(), 0, UPD_VALIDATE_ONLY | UPD_SKIP_BOARD_CHECK | UPD_CLEAR_NVRAM);
    EXPECT_EQ(g_module.flags, 0u);
    EXPECT_EQ(fw_.flash->counters.clear_nv, 0u) << "UPD_CLEAR_NVRAM was dropped with the other flags";
    EXPECT_TRUE(fw_.flash->Snapshot() == before);
    ExpectOnlyLifetimeResources("update_bios_firmware, caller 0");
}

TEST_P(ExportsTest, UpdateStoresFlagsAndCallbackBeforeAnyCheck) {
    ZUVO_caller_id = 0x202;
    // An installed firmware of another board fails the identity checks.
    sim::image::ImageRecipe other;
    other.identity.board_code = "Q9999";
    const std::vector<uint8_t> image = sim::image::BuildImage(other);
    // Loading replaces the image that SetUp installed, so the good capsule now meets a flash with
    // board code Q9999.
    fw_.flash->Load(image.data(), image.size());
    EXPECT_EQ(ZUVO_update_bios_firmware(capsule_.data(), 0x77, UPD_PARTIAL), ERR_BOARD_CODE);
    // The call has failed by now, so finding its flags and callback in the module proves that they
    // were stored ahead of the identity check.
    EXPECT_EQ(g_module.flags, UPD_PARTIAL);
    EXPECT_EQ(g_module.callback, 0x77u);
    ExpectOnlyLifetimeResources("update_bios_firmware, identity failure");
}

TEST_P(ExportsTest, FlashServiceSetupFailureIsDriverErrorAndLeavesNothing) {
    ZUVO_caller_id = 0x100;
    // The per-call data buffer cannot be had.
    if (asfh()) {
        // With ASFH the data buffer is the firmware's and has only to be mapped, so the mapping is
        // made to fail. Otherwise the module allocates it, and the fault picks it out by its
        // length of 0x20000.
        const uint64_t data = fw_.buffers.flash_data;
        board().map_fault = [data](uint64_t phys, uint32_t) { return phys == data; };
    } else {
        board().alloc_fault = [](uint32_t length) { return length == 0x20000; };
    }
    EXPECT_EQ(ZUVO_check_bios_image(capsule_.data(), 0, 0), ERR_DRIVER);
    EXPECT_STREQ(ZUVO_message, "Driver shell error.");
    ExpectOnlyLifetimeResources("check_bios_image, setup failure");
    EXPECT_EQ(ZUVO_update_bios_firmware(capsule_.data(), 0, 0), ERR_DRIVER);
    ExpectOnlyLifetimeResources("update_bios_firmware, setup failure");
    // The flash window itself cannot be mapped.
    board().map_fault = [](uint64_t phys, uint32_t) { return phys == kFlashWindowPhys; };
    // The allocation fault has to go, or the call would still stop at the data buffer and never
    // get as far as the window.
    board().alloc_fault = nullptr;
    // Which error comes back is left open; only success is ruled out.
    EXPECT_NE(ZUVO_check_bios_image(capsule_.data(), 0, 0), STATUS_OK);
    ExpectOnlyLifetimeResources("check_bios_image, window failure");
    // Without the fault the same calls go through.
    board().map_fault = nullptr;
    // Unlike a negative capsule probe, a failed flash-service setup must not be remembered: the
    // next call tries again and succeeds.
    EXPECT_EQ(ZUVO_check_bios_image(capsule_.data(), 0, 0), STATUS_OK);
    ExpectOnlyLifetimeResources("check_bios_image after the fault");
}

TEST_P(ExportsTest, ResourceCheckAfterEveryExport) {
    // One export call with the status it must return. The calls run in table order on shared
    // state, so a row may depend on the one before it.
    struct Call {
        const char* what;
        std::function<uint32_t()> run;
        uint32_t status;
    };
    std::vector<uint8_t> malformed = capsule_;
    // Offset 16 holds the header size; 0x800 in place of the real value is enough to have the
    // capsule refused for its format.
    Put32(&malformed[16], 0x800);
    std::vector<uint8_t> backup(0x1000000, 0xAA);
    // Each validation pass gets the capsule as made: a pass rewrites parts of
    // the image inside the buffer, which the firmware's seal would refuse on
    // a second upload.
    std::vector<uint8_t> work;
    const std::vector<uint8_t>& pristine = capsule_;
    auto fresh = [&work, &pristine] {
        work = pristine;
        return work.data();
    };
    // Hands out the buffer without a new copy, so an update gets the capsule just as the
    // validation pass before it left it. Each cap() row must therefore stay right behind its
    // fresh() row.
    auto cap = [&work] { return work.data(); };
    const Call calls[] = {
        {"check_bios_sw_version", [] { return ZUVO_check_bios_sw_version() == 4 ? 0u : 1u; }, 0},
        {"pre_check 1",
         [] {
             int32_t r;
             return ZUVO_platform_specific_update_pre_check(1, &r);
         },
         0},
        {"pre_check 2",
         [] {
             int32_t r;
             return ZUVO_platform_specific_update_pre_check(2, &r);
         },
         0},
        {"pre_check 3",
         [] {
             int32_t r;
             return ZUVO_platform_specific_update_pre_check(3, &r);
         },
         0},
        {"pre_check 4",
         [] {
             // Modes 1 to 3 return 0, and 4 is the first value past them.
             int32_t r;
             return ZUVO_platform_specific_update_pre_check(4, &r);
         },
         0xFFFFFFFF},
        {"get_bios_image",
         [&backup] {
             uint32_t size = uint32_t(backup.size());
             return ZUVO_get_bios_image(backup.data(), &size);
         },
         0},
        {"get_bios_image, small buffer",
         [&backup] {
             // 0xFFFFFF is one byte short of 16 MiB; the real buffer is large enough, so only the
             // claimed size is tested.
             uint32_t size = 0xFFFFFF;
             return ZUVO_get_bios_image(backup.data(), &size);
         },
         ERR_BUFFER_SIZE},
        {"check_bios_image, malformed capsule", [&malformed] { return ZUVO_check_bios_image(malformed.data(), 0, 0); },
         ERR_CAPSULE_FORMAT},
        {"check_bios_image, null capsule", [] { return ZUVO_check_bios_image(nullptr, 0, 0); }, ERR_CAPSULE_FORMAT},
        {"check_bios_image", [fresh] { return ZUVO_check_bios_image(fresh(), 1, 0); }, 0},
        {"update_bios_firmware, caller 0x202",
         [cap] {
             // The id is changed for this update alone and put back afterwards, because the
             // validation passes that follow run as 0x100. The later updates thus cover that
             // caller as well.
             ZUVO_caller_id = 0x202;
             const uint32_t s = ZUVO_update_bios_firmware(cap(), 1, 0);
             ZUVO_caller_id = 0x100;
             return s;
         },
         0},
        {"check_bios_image, clear NVRAM", [fresh] { return ZUVO_check_bios_image(fresh(), 1, UPD_CLEAR_NVRAM); }, 0},
        {"update_bios_firmware, clear NVRAM", [cap] { return ZUVO_update_bios_firmware(cap(), 1, UPD_CLEAR_NVRAM); },
         0},
        {"check_bios_image, FTM flag", [fresh] { return ZUVO_check_bios_image(fresh(), 1, UPD_SET_FTM_FLAG); }, 0},
        {"update_bios_firmware, FTM flag", [cap] { return ZUVO_update_bios_firmware(cap(), 1, UPD_SET_FTM_FLAG); }, 0},
    };
    ZUVO_caller_id = 0x100;
    for (const Call& c : calls) {
        EXPECT_EQ(c.run(), c.status) << c.what;
        // Checking after each call, and not once at the end, ties a leftover mapping or allocation
        // to the export that caused it.
        ExpectOnlyLifetimeResources(c.what);
    }
    EXPECT_GT(FlashWrites(), 0u) << "the last updates wrote the flash";
    std::vector<uint8_t> flag;
    // The variable is the lasting trace of the last table row: UPD_SET_FTM_FLAG must have reached
    // the update and left a single byte of 1.
    EXPECT_TRUE(sim::InstallVariableStore(board())->Get(u"FTMActiveFlag",
                                                        sim::Guid("4034591C-48EA-4CDC-864F-E7CB61CFD0F2"), &flag));
    EXPECT_EQ(flag, std::vector<uint8_t>{1});
}

// The names end in Asfh or Allocated, so a failure shows at once which source of buffers it
// concerns.
INSTANTIATE_TEST_SUITE_P(Buffers, ExportsTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Asfh" : "Allocated"; });

}  // namespace
}  // namespace fmtest
