// Caller admission, the firmware verification each caller identity asks for
// in the validation pass and in the update, and the capsule header checks.
#include <functional>

#include "support/update_fixture.h"

namespace {

using namespace updtest;
using flashmod::ERR_CALLER;
using flashmod::ERR_CAPSULE_FORMAT;
using flashmod::ERR_SECURE_LOAD;
using flashmod::ERR_SECURITY;
using flashmod::STATUS_OK;
using flashmod::UPD_RUNTIME_FLASH;

// A suite name of its own; fixture state such as fw_, installed_ and the message helpers comes
// from UpdateTest.
class ValidationTest : public UpdateTest {};

// Zero stands for no verification at all. Rows that hold it expect a verify count of 0, and
// last_method is then not compared for the pass.
constexpr int kNone = 0;

// One row drives a Check and then an Update with the same capsule and flags. The update runs even
// when the check refused the caller, so update_method and update_status are filled in for every
// row.
struct CallerCase {
    uint32_t caller;
    bool runtime;       // flags hold UPD_RUNTIME_FLASH
    bool admitted;      // to a validation pass
    int pass_method;    // verification in the validation pass (kNone: none)
    int update_method;  // verification in the update
    bool flashes;       // the update runs the flash sequence
    // STATUS_OK here does not imply that flash was written. Caller 0x0101 without the runtime flag
    // gets STATUS_OK from an update that sends no erase or write, so flashes has to be read
    // together with it.
    uint32_t update_status;
};

// Runs every row on new firmware, in the order a real caller would use: validation pass first,
// update second. The second half depends on what the first half left in the capsule service, so
// the two calls cannot be swapped or split.
TEST_F(ValidationTest, CallerAdmissionAndVerificationTable) {
    // In these rows the update flashes exactly where the pass itself asked for a verification, and
    // both then use the same method. Caller 0x0300 without the runtime flag shows the other side:
    // no verification in the pass, method 4 in the update, nothing flashed. A new row that breaks
    // this pattern deserves a second look.
    const CallerCase cases[] = {
        // Not admitted: the update still asks for a verification, which the
        // firmware refuses because no validation pass uploaded the capsule.
        {0xFFFFFFFF, false, false, kNone, 2, false, ERR_SECURITY},
        {0xFFFFFFFF, true, false, kNone, 4, false, ERR_SECURITY},
        {0x00000000, false, false, kNone, 2, false, ERR_SECURITY},
        {0x00000000, true, false, kNone, 2, false, ERR_SECURITY},  // caller 0: flags ignored
        {0x00010000, true, false, kNone, 4, false, ERR_SECURITY},  // low half 0, word nonzero
        {0x0101, false, true, kNone, 2, false, STATUS_OK},
        {0x0101, true, true, 4, 4, true, STATUS_OK},
        {0x0150, false, true, 2, 2, true, STATUS_OK},
        {0x0150, true, true, 4, 4, true, STATUS_OK},
        {0x12340150, false, true, 2, 2, true, STATUS_OK},  // only the low 16 bits count
        {0x0200, false, true, kNone, 2, false, STATUS_OK},
        {0x0200, true, true, 4, 4, true, STATUS_OK},
        {0x0202, false, true, kNone, 2, false, STATUS_OK},
        {0x0202, true, true, 4, 4, true, STATUS_OK},
        {0x2101, false, true, kNone, 2, false, STATUS_OK},
        {0x2101, true, true, 4, 4, true, STATUS_OK},
        {0x0300, false, true, kNone, 4, false, STATUS_OK},
        {0x0300, true, true, 4, 4, true, STATUS_OK},
        {0x0201, false, false, kNone, 2, false, ERR_SECURITY},
        {0x0301, false, false, kNone, 2, false, ERR_SECURITY},
        {0x2100, false, false, kNone, 2, false, ERR_SECURITY},
    };
    for (const CallerCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "caller 0x" << std::hex << c.caller << (c.runtime ? " runtime" : ""));
        // The checks below compare absolute counter values such as 257 chunks and 1 verification,
        // so each row needs a firmware whose counters have not been advanced by the row before.
        Fresh();
        Install();
        std::vector<uint8_t> cap = ChangedCapsule();
        const uint32_t flags = c.runtime ? UPD_RUNTIME_FLASH : 0;
        ZUVO_caller_id = c.caller;
        // A nonzero start value separates a count that was reset from one that was not touched: a
        // refused caller must leave 0, and an admitted one must leave 2773 and not 2850.
        ZUVO_block_count = 77;
        // Seeded so that a refusal can be shown to leave the message buffer as it was, unlike the
        // block count, which it clears.
        SetMessage("left by the caller");

        const uint32_t check = Check(cap, flags);
        ExpectOnlyKeptResources();
        if (!c.admitted) {
            EXPECT_EQ(check, ERR_CALLER);
            EXPECT_EQ(ZUVO_block_count, 0u);
            EXPECT_EQ(Message(), "left by the caller");
            // Refusal comes before the upload, which is why the update that follows finds no
            // capsule in the firmware.
            EXPECT_EQ(fw_.capsule->counters.chunks, 0u);
        } else {
            EXPECT_EQ(check, STATUS_OK);
            EXPECT_EQ(ZUVO_block_count, 2773u);
            EXPECT_EQ(Message(), "Image validation sucessfully completed. ");
            // The whole capsule is uploaded for every admitted caller, including those whose pass
            // asks for no verification.
            EXPECT_EQ(fw_.capsule->counters.chunks, 257u);
            EXPECT_EQ(fw_.capsule->counters.verifies, c.pass_method == kNone ? 0u : 1u);
            if (c.pass_method != kNone) {
                EXPECT_EQ(fw_.capsule->last_method, c.pass_method);
            }
        }
        EXPECT_EQ(EraseWriteRequests(), 0u) << "a validation pass writes nothing";

        // Admitted rows arrive here with 257 chunks and possibly one verification already counted,
        // so the update is measured as a difference from these values.
        const uint64_t verifies = fw_.capsule->counters.verifies;
        const uint64_t chunks = fw_.capsule->counters.chunks;
        const uint32_t update = Update(cap, flags);
        ExpectOnlyKeptResources();
        EXPECT_EQ(update, c.update_status);
        EXPECT_EQ(fw_.capsule->counters.chunks, chunks) << "an update uploads nothing";
        // Exactly one more verification in every row, whether or not the pass was admitted, made a
        // verification itself, or is followed by flashing.
        EXPECT_EQ(fw_.capsule->counters.verifies, verifies + 1);
        EXPECT_EQ(fw_.capsule->last_method, c.update_method);
        if (c.flashes) {
            EXPECT_GT(EraseWriteRequests(), 0u);
            EXPECT_EQ(Message(), "BIOS update successfully completed. ");
        } else {
            EXPECT_EQ(EraseWriteRequests(), 0u);
            // Compares the contents as well as the request count, so a change that did not go
            // through a counted request would also show.
            EXPECT_TRUE(Flash() == installed_) << "flash untouched";
            // Among the rows that do not flash, the message follows the status: STATUS_OK goes
            // with the integrity text, ERR_SECURITY with the verification text.
            EXPECT_EQ(Message(),
                      c.update_status == STATUS_OK ? "Image integrity check failed." : "Security verification failed.");
        }
    }
}

// The same validation work reached through the update entry point. Caller 0x2100 is refused by
// Check in the table above, yet here the capsule is uploaded and its blocks are counted.
TEST_F(ValidationTest, UpdateWithValidateOnlyFlagIsAPassWithoutAdmissionOrMessage) {
    Install();
    std::vector<uint8_t> cap = DefaultCapsule();
    ZUVO_caller_id = 0x2100;  // not admitted to ZUVO_check_bios_image
    // Starting from 1000 makes the addition visible: the result is 3773, where Check would have
    // left 2773.
    ZUVO_block_count = 1000;
    EXPECT_EQ(Update(cap, flashmod::UPD_VALIDATE_ONLY), STATUS_OK);
    EXPECT_EQ(ZUVO_block_count, 1000u + 2773u) << "not reset first";
    // The text is the one a finished update leaves, although nothing was erased or written; the
    // validation text belongs to Check.
    EXPECT_EQ(Message(), "BIOS update successfully completed. ");
    EXPECT_EQ(EraseWriteRequests(), 0u);
    EXPECT_EQ(fw_.capsule->counters.chunks, 257u);
}

// With caller 0 the flags word is replaced by 0 before it is used. Method 2 instead of 4 shows
// that the runtime flag is gone, and the absence of uploaded chunks shows that validate-only is
// gone too.
TEST_F(ValidationTest, CallerZeroRunsTheUpdateWithoutFlags) {
    Install();
    std::vector<uint8_t> cap = ChangedCapsule();
    ZUVO_caller_id = 0;
    // UPD_VALIDATE_ONLY is dropped with the other flags: this is an update.
    EXPECT_EQ(Update(cap, flashmod::UPD_VALIDATE_ONLY | UPD_RUNTIME_FLASH), ERR_SECURITY);
    EXPECT_EQ(flashmod::g_module.flags, 0u);
    EXPECT_EQ(fw_.capsule->last_method, 2);
    EXPECT_EQ(fw_.capsule->counters.chunks, 0u);
}

// One damaged capsule and the answer expected for it. mutate edits a finished, sealed capsule, so
// any change that passes the header checks is still caught by the firmware's verification.
struct HeaderCase {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> mutate;  // of the capsule
    bool null_capsule;
    uint32_t status;
    const char* message;
    // True when the header was accepted and the chunks went out before the failure, false when the
    // module stopped at the header.
    bool uploads;
};

TEST_F(ValidationTest, CapsuleHeaderErrorsAndTheirMessages) {
    const char* kFormat = "The file format is not correct. Ensure that the filename extension is .CAP.";
    const char* kLoad = "Failed to securely load BIOS.";
    const HeaderCase cases[] = {
        {"null capsule", nullptr, true, ERR_CAPSULE_FORMAT, kFormat, false},
        {"wrong GUID", [](std::vector<uint8_t>& c) { c[3] ^= 1; }, false, ERR_CAPSULE_FORMAT, kFormat, false},
        {"header size 0x800, GUID right", [](std::vector<uint8_t>& c) { Put32(&c[16], 0x800); }, false,
         ERR_CAPSULE_FORMAT, kFormat, false},
        {"header size checked before image size",
         [](std::vector<uint8_t>& c) {
             // Both fields are wrong at once. The bad image size alone gives ERR_SECURE_LOAD, so
             // getting ERR_CAPSULE_FORMAT proves which check comes first.
             Put32(&c[16], 0x800);
             Put32(&c[24], 0x1000000);
         },
         false, ERR_CAPSULE_FORMAT, kFormat, false},
        {"image size 0x1000000", [](std::vector<uint8_t>& c) { Put32(&c[24], 0x1000000); }, false, ERR_SECURE_LOAD,
         kLoad, false},
        {"image size 0x1001001", [](std::vector<uint8_t>& c) { Put32(&c[24], 0x1001001); }, false, ERR_SECURE_LOAD,
         kLoad, false},
        {"image offset past the header (image would run past the capsule)",
         [](std::vector<uint8_t>& c) {
             // The field is stored low byte first, so these two bytes make the offset 0x1001.
             c[28] = 0x01;
             c[29] = 0x10;
         },
         false, ERR_CAPSULE_FORMAT, kFormat, false},
        {"image offset 0xFFFF",
         [](std::vector<uint8_t>& c) {
             c[28] = 0xFF;
             c[29] = 0xFF;
         },
         false, ERR_CAPSULE_FORMAT, kFormat, false},
        {"flags field is not examined", [](std::vector<uint8_t>& c) { Put32(&c[20], 0xFFFFFFFF); }, false, ERR_SECURITY,
         "Security verification failed.", true},  // but the seal covers it
        {"content changed after sealing", [](std::vector<uint8_t>& c) { c[0x800000] ^= 0x40; }, false, ERR_SECURITY,
         "Security verification failed.", true},
    };
    for (const HeaderCase& c : cases) {
        Fresh();
        Install();
        std::vector<uint8_t> cap = DefaultCapsule();
        // The null capsule row has an empty function here, and calling an empty std::function
        // would throw.
        if (c.mutate) c.mutate(cap);
        ZUVO_caller_id = kFlashingCaller;
        const uint32_t status = ZUVO_check_bios_image(c.null_capsule ? nullptr : cap.data(), 0, 0);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(Message(), c.message) << c.what;
        EXPECT_EQ(fw_.capsule->counters.chunks, c.uploads ? 257u : 0u) << c.what;
        // Holds for the late failures too: a capsule that was uploaded in full and then refused
        // leaves no block count behind.
        EXPECT_EQ(ZUVO_block_count, 0u) << c.what;
        ExpectOnlyKeptResources();
    }
}

// Counterpart of the flags row in the header table. There the field changes after sealing and
// verification fails; here it is set before sealing and the same value passes.
TEST_F(ValidationTest, FlagsFieldIsNotExaminedByTheModule) {
    Install();
    img::CapsuleSpec cs;
    cs.flags = 0xFFFFFFFF;  // sealed with it
    std::vector<uint8_t> cap = Capsule(img::ImageRecipe(), cs);
    ZUVO_caller_id = kFlashingCaller;
    EXPECT_EQ(Check(cap, 0), STATUS_OK);
}

// options changes how the firmware is built and runs before Install, while faults needs the
// installed capsule service and runs after it. Either may be null.
struct ServiceCase {
    const char* what;
    std::function<void(sim::UpdateFirmwareOptions&)> options;
    std::function<void(sim::UpdateFirmware&)> faults;
    uint32_t status;
    const char* message;
};

TEST_F(ValidationTest, CapsuleServiceRefusals) {
    const ServiceCase cases[] = {
        {"capsule service absent", [](sim::UpdateFirmwareOptions& o) { o.capsule_service = false; }, nullptr,
         ERR_SECURITY, "Image integrity check failed."},
        {"a chunk refused", nullptr, [](sim::UpdateFirmware& f) { f.capsule->faults.refuse_chunk = 3; },
         ERR_SECURE_LOAD, "Failed to securely load BIOS."},
        {"verification refused", nullptr, [](sim::UpdateFirmware& f) { f.capsule->faults.refuse_verify = true; },
         ERR_SECURITY, "Security verification failed."},
    };
    for (const ServiceCase& c : cases) {
        Fresh();
        sim::UpdateFirmwareOptions o;
        if (c.options) c.options(o);
        Install(img::ImageRecipe(), o);
        if (c.faults) c.faults(fw_);
        std::vector<uint8_t> cap = DefaultCapsule();
        ZUVO_caller_id = kFlashingCaller;
        // An absent service and a refused verification return the same ERR_SECURITY; the message
        // alone tells them apart.
        EXPECT_EQ(Check(cap, 0), c.status) << c.what;
        EXPECT_EQ(Message(), c.message) << c.what;
        EXPECT_EQ(EraseWriteRequests(), 0u) << c.what;
        ExpectOnlyKeptResources();
    }
}

TEST_F(ValidationTest, TheImagePointerFollowsTheOffsetField) {
    // An offset below the header size is taken as stored: the counting pass
    // then reads a record block 0x800 bytes further on, where the builder's
    // record block is not, and finds no SICF record there.
    Install();
    img::CapsuleSpec cs;
    cs.image_offset = 0x800;
    std::vector<uint8_t> cap = Capsule(img::ImageRecipe(), cs);
    ZUVO_caller_id = kFlashingCaller;
    EXPECT_EQ(Check(cap, 0), STATUS_OK);
    // Four fewer than the 2773 of an ordinary capsule. The pass still succeeds, so the wrong
    // offset shows up in the count and not in the status.
    EXPECT_EQ(ZUVO_block_count, 2769u);
}

}  // namespace
