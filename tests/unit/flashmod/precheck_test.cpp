// ZUVO_platform_specific_update_pre_check: the ME version notice of kind 1,
// the fixed answer of kind 2, the wrapper setting of kind 3, other kinds.
#include <cstring>
#include <functional>

#include "firmware/variable_store.h"
#include "support/update_fixture.h"

namespace {

using namespace updtest;
using namespace flashmod;

// Calls the platform pre-check on a simulated board and checks the returned status, the result
// written through the pointer and, for kind 1, the stored message. Kind 1 reads the start of the
// flash through the flash service and decides from the ME version found there; kind 2 needs no
// hardware; kind 3 reads a firmware variable through the variable service. Many tests start the
// result at 77, a value no case expects, so a call that leaves it alone is caught. Faults are set
// after the firmware is installed, so they hit the pre-check and not the installation.
class PrecheckTest : public UpdateTest {};

// The notice is 141 characters; ZUVO_message keeps its first 127.
const std::string kBitlocker =
    "Please back up your Bitlocker recovery key and suspend Bitlocker encryption in the "
    "operating system before updating your BIOS or ME firmware.";
const std::string kBitlockerCut = kBitlocker.substr(0, 127);

struct MeCase {
    const char* what;
    std::function<void(img::MeSpec&)> me;
    uint32_t status;
    int32_t result;
    std::string message;
};

img::MeSpec Version(uint16_t major, uint16_t minor, uint16_t hotfix, uint16_t build) {
    img::MeSpec m;
    m.major = major;
    m.minor = minor;
    m.hotfix = hotfix;
    m.build = build;
    return m;
}

TEST_F(PrecheckTest, KindOneMeVersion) {
    auto version = [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
        return [=](img::MeSpec& m) { m = Version(a, b, c, d); };
    };
    const std::string kOk = "Get current ME version successfully.";
    const MeCase cases[] = {
        {"16.1.32.2472", version(16, 1, 32, 2472), STATUS_OK, 1, kBitlockerCut},
        {"16.1.32.2473", version(16, 1, 32, 2473), STATUS_OK, 0, kOk},
        {"16.0.99.9999", version(16, 0, 99, 9999), STATUS_OK, 1, kBitlockerCut},
        {"16.1.31.65535", version(16, 1, 31, 65535), STATUS_OK, 1, kBitlockerCut},
        {"16.2.0.0", version(16, 2, 0, 0), STATUS_OK, 0, kOk},
        {"15.40.0.0", version(15, 40, 0, 0), STATUS_OK, 0, kOk},
        {"15.0.0.0", version(15, 0, 0, 0), STATUS_OK, 0, kOk},
        {"17.0.0.0", version(17, 0, 0, 0), STATUS_OK, 0, kOk},
        {"no manifest", [](img::MeSpec& m) { m.manifest = false; }, ERR_NO_IDENTITY, 0, "Driver shell error."},
        {"manifest past the first 128 KiB", [](img::MeSpec& m) { m.offset = 0x20000; }, ERR_NO_IDENTITY, 0,
         "Driver shell error."},
        {"tag too close to the end to hold its fields", [](img::MeSpec& m) { m.offset = 0x1FFF8; }, ERR_NO_IDENTITY, 0,
         "Driver shell error."},
        {"manifest at the very start",
         [](img::MeSpec& m) {
             // The assignment replaces the whole MeSpec, so the offset has to be set after it.
             m = Version(16, 1, 0, 0);
             m.offset = 0;
         },
         STATUS_OK, 1, kBitlockerCut},
    };
    for (const MeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        img::ImageRecipe recipe;
        c.me(recipe.me);
        Install(recipe);
        int32_t result = 77;
        EXPECT_EQ(ZUVO_platform_specific_update_pre_check(1, &result), c.status);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Message(), c.message);
        // Enable, a read of 128 KiB from offset 0, disable.
        std::vector<uint8_t> commands;
        // The same three commands are expected when no manifest is found, so the flash service is
        // disabled on the failing path too.
        for (const auto& r : fw_.flash->requests) commands.push_back(r.command);
        EXPECT_EQ(commands, (std::vector<uint8_t>{0x20, 0x21, 0x24}));
        const std::vector<sim::FlashRequestRecord> reads = Requests(sim::flash::kCmdRead);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].offset, 0u);
        EXPECT_EQ(reads[0].count, 0x20000u);
        ExpectOnlyKeptResources();
    }
}

TEST_F(PrecheckTest, KindOneBracketsItsReadAlsoAfterAValidationPassAndKeepsTheFlags) {
    Install();
    std::vector<uint8_t> cap = DefaultCapsule();
    ZUVO_caller_id = kFlashingCaller;
    // A partial check with callback 0x5000 leaves its flags and callback in g_module. It sends no
    // flash request, so the three commands below come from the pre-check.
    ASSERT_EQ(Check(cap, UPD_PARTIAL, 0x5000), STATUS_OK);
    const uint32_t flags = g_module.flags;
    int32_t result = 0;
    EXPECT_EQ(ZUVO_platform_specific_update_pre_check(1, &result), STATUS_OK);
    std::vector<uint8_t> commands;
    for (const auto& r : fw_.flash->requests) commands.push_back(r.command);
    EXPECT_EQ(commands, (std::vector<uint8_t>{0x20, 0x21, 0x24}));
    EXPECT_EQ(g_module.flags, flags);
    EXPECT_EQ(g_module.callback, 0x5000u);
    EXPECT_EQ(board().callbacks.size(), 3u) << "progress to the callback of the latest check";
}

TEST_F(PrecheckTest, KindOneReportsAFlashServiceThatCannotBeSetUp) {
    Install();
    board().map_fault = [](uint64_t phys, uint32_t) { return phys == kFlashWindowPhys; };
    int32_t result = 77;
    EXPECT_EQ(ZUVO_platform_specific_update_pre_check(1, &result), ERR_DRIVER);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Message(), "Driver shell error.");
    EXPECT_EQ(fw_.flash->counters.requests, 0u);
}

TEST_F(PrecheckTest, KindTwoAnswersOneWithoutTouchingTheHardware) {
    Install();
    // Drops what the installation logged, so an empty log speaks for the pre-check alone.
    board().log.clear();
    int32_t result = 0;
    EXPECT_EQ(ZUVO_platform_specific_update_pre_check(2, &result), STATUS_OK);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(board().log.empty());
}

struct WrapperCase {
    const char* what;
    std::function<void(sim::UpdateFirmware&)> setup;
    int32_t result;
};

// The result is byte 3 of the variable minus 2: 0x07 gives 5, 0x02 gives 0 and 0xFF gives 0xFD. A
// variable that cannot be read also gives 0, with STATUS_OK, so a caller cannot tell it from a
// stored 0x02.
TEST_F(PrecheckTest, KindThreeWrapperSetting) {
    const sim::FirmwareGuid guid = sim::Guid("C61C31A3-CB5D-46DD-9FE5-8A82BBC72483");
    auto byte3 = [guid](uint8_t v) {
        return [guid, v](sim::UpdateFirmware&) {
            // The first three bytes are 0xFF, so reading one of them by mistake would give 0xFD
            // instead of the value expected for 0x07 or 0x02.
            sim::FindVariableStore(sim::board())->Set(u"AmiWrapperSetup", guid, {0xFF, 0xFF, 0xFF, v});
        };
    };
    const WrapperCase cases[] = {
        {"byte 3 is 0x07", byte3(0x07), 5},
        {"byte 3 is 0x02", byte3(0x02), 0},
        {"byte 3 is 0xFF", byte3(0xFF), 0xFD},
        {"no such variable", nullptr, 0},
        {"a longer variable: the 4-byte read is refused as too small",
         [guid](sim::UpdateFirmware&) {
             // Byte 3 is 7 here as well, so a module that accepted the longer variable would
             // answer 5 and fail.
             sim::FindVariableStore(sim::board())->Set(u"AmiWrapperSetup", guid, {0, 0, 0, 7, 0});
         },
         0},
        {"a variable of another GUID",
         [](sim::UpdateFirmware&) {
             sim::FindVariableStore(sim::board())
                 ->Set(u"AmiWrapperSetup", sim::Guid("00000000-0000-0000-0000-000000000001"), {0, 0, 0, 7});
         },
         0},
        {"service does not answer",
         [byte3](sim::UpdateFirmware& f) {
             // The variable is stored first, so the 0 comes from the silent service and not from
             // an absent variable.
             byte3(0x07)(f);
             f.variables->faults.unhandled = true;
         },
         0},
    };
    for (const WrapperCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Install();
        if (c.setup) c.setup(fw_);
        int32_t result = 77;
        EXPECT_EQ(ZUVO_platform_specific_update_pre_check(3, &result), STATUS_OK);
        EXPECT_EQ(result, c.result);
        ExpectOnlyKeptResources();
    }
}

TEST_F(PrecheckTest, KindThreeWithoutVariableServiceBuffersFailsWithDriverError) {
    Install();
    sim::FindVariableStore(board())->Set(u"AmiWrapperSetup", sim::Guid("C61C31A3-CB5D-46DD-9FE5-8A82BBC72483"),
                                         {0, 0, 0, 7});
    board().alloc_fault = [](uint32_t) { return true; };
    // The flash window can still be mapped, which leaves the variable service's buffers as the
    // cause of ERR_DRIVER.
    board().map_fault = [](uint64_t phys, uint32_t) { return phys != kFlashWindowPhys; };
    int32_t result = 77;
    EXPECT_EQ(ZUVO_platform_specific_update_pre_check(3, &result), ERR_DRIVER);
    EXPECT_EQ(result, 0);
    board().alloc_fault = nullptr;
    board().map_fault = nullptr;
    ExpectOnlyKeptResources();
}

// The three outcomes of kind 3: no service (the call fails with the status
// of the failed set-up), a firmware that refuses the read (its status is not
// examined: OK, result 0) and a good answer.
TEST_F(PrecheckTest, KindThreeServiceRefusedReadRefusedAndAnswered) {
    struct Case {
        const char* what;
        bool buffers;           // allocations and maps succeed
        bool firmware_answers;  // the variable service handles the request
        uint32_t status;
        int32_t result;
        uint64_t requests;  // variable-service SMIs raised
    };
    const Case cases[] = {
        {"service cannot be set up", false, true, ERR_DRIVER, 0, 0},
        {"firmware does not answer the read", true, false, STATUS_OK, 0, 1},
        {"firmware answers", true, true, STATUS_OK, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        sim::UpdateFirmwareOptions o;
        o.anvm = false;  // the module allocates the service's buffers
        InstallImage(DefaultImage(), o);
        sim::FindVariableStore(sim::board())
            ->Set(u"AmiWrapperSetup", sim::Guid("C61C31A3-CB5D-46DD-9FE5-8A82BBC72483"), {0, 0, 0, 7});
        fw_.variables->faults.unhandled = !c.firmware_answers;
        // With anvm off, failing the allocations is enough to deny the service its buffers; the
        // maps need no fault here.
        if (!c.buffers) sim::board().alloc_fault = [](uint32_t) { return true; };
        int32_t result = 77;
        EXPECT_EQ(ZUVO_platform_specific_update_pre_check(3, &result), c.status);
        EXPECT_EQ(result, c.result);
        size_t smis = 0;
        // Counts the SMIs with value 0xEF, as the comparison adds 1 or 0. A failed set-up must
        // raise none, and an unanswered read must not be repeated.
        for (const sim::Board::SmiCall& s : sim::board().smis) smis += s.value == 0xEF;
        EXPECT_EQ(smis, c.requests);
        sim::board().alloc_fault = nullptr;
        ExpectOnlyKeptResources();
    }
}

// An unknown kind returns 0xFFFFFFFF and still writes the result, 0. The values lie on both sides
// of the range 1 to 3.
TEST_F(PrecheckTest, OtherKindsAreRefused) {
    Install();
    for (int32_t kind : {0, 4, -1, 0x7FFFFFFF}) {
        int32_t result = 77;
        EXPECT_EQ(ZUVO_platform_specific_update_pre_check(kind, &result), 0xFFFFFFFFu) << kind;
        EXPECT_EQ(result, 0) << kind;
    }
    EXPECT_EQ(ZUVO_platform_specific_update_pre_check(2, nullptr), STATUS_OK) << "a null result is not written";
}

}  // namespace
