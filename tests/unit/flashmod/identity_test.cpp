// The installed firmware's identity record, the identity checks of an update
// in their order, and the partial-update check of the installed volumes.
#include <functional>

#include "support/update_fixture.h"

namespace {

using namespace updtest;
using flashmod::ERR_BOARD_CODE;
using flashmod::ERR_BOOTEFI_BYTE;
using flashmod::ERR_DRIVER;
using flashmod::ERR_MODEL;
using flashmod::ERR_NO_IDENTITY;
using flashmod::ERR_PARTIAL_PRECHECK;
using flashmod::ERR_VENDOR;
using flashmod::STATUS_OK;

// Tests how the flash module finds the identity record of the installed firmware and what an
// update makes of it. The table-driven tests build a flash image from a recipe, install it on a
// fresh simulated board and call the module, which reads the image through a mapping of the flash
// window. The record has to be read before its fields can be compared, and a partial update then
// looks at the volume headers. A failed check ends the validation with its own status before
// anything is uploaded.
class IdentityTest : public UpdateTest {};

// Writes an identity record like the builder's, with another model, at.
void PutRecord(std::vector<uint8_t>& image, uint32_t at, const char* model) {
    // The zeroed buffer supplies the terminator of the board code, which is copied without one,
    // and leaves byte 11 at 0, a value the update check accepts.
    uint8_t rec[157] = {};
    std::memcpy(rec, "$BOOTEFI$", 9);
    std::strcpy(reinterpret_cast<char*>(rec + 14), model);
    std::strcpy(reinterpret_cast<char*>(rec + 74), "VEXA");
    std::memcpy(rec + 106, "Q7310", 5);
    std::memcpy(&image[at], rec, sizeof rec);
}

// One image and the expected outcome of reading it. The recipe shapes the image before it is built
// and poke edits the finished bytes; either may be null, which skips that stage.
struct ReadCase {
    const char* what;
    std::function<void(img::ImageRecipe&)> recipe;
    std::function<void(std::vector<uint8_t>&)> poke;
    uint32_t status;
    int64_t record_at;  // where the copied record starts in the flash (status 0)
};

// The default record lies 0x30 bytes after its GUID, so moving the GUID to 0xF80008 moves the
// expected record to 0xF80038. A GUID at 0xF80004 is not on a multiple of 8 and is not found.
TEST_F(IdentityTest, ReadInstalledIdentity) {
    const ReadCase cases[] = {
        {"default image", nullptr, nullptr, STATUS_OK, 0xF80030},
        {"no identity GUID", [](img::ImageRecipe& s) { s.identity.guid = false; }, nullptr, ERR_NO_IDENTITY, -1},
        {"GUID without record", [](img::ImageRecipe& s) { s.identity.record = false; }, nullptr, ERR_NO_IDENTITY, -1},
        {"GUID on the 8-byte grid between 16-byte boundaries",
         [](img::ImageRecipe& s) { s.identity.guid_offset = 0xF80008; }, nullptr, STATUS_OK, 0xF80038},
        {"GUID off the 8-byte grid", [](img::ImageRecipe& s) { s.identity.guid_offset = 0xF80004; }, nullptr,
         ERR_NO_IDENTITY, -1},
        {"record only before the GUID", [](img::ImageRecipe& s) { s.identity.record = false; },
         [](std::vector<uint8_t>& f) { PutRecord(f, 0xF70000, "KV-ORBIT-Z900-M-STUDIO-LANXE"); }, ERR_NO_IDENTITY, -1},
        {"record that would run past the window",
         [](img::ImageRecipe& s) {
             // 0xFFFF40 + 0x30 = 0xFFFF70 leaves 0x90 = 144 bytes in the 16 MiB window, 13 fewer
             // than the 157 of a record, so it must be refused rather than read past the mapping.
             s.identity.guid_offset = 0xFFFF40;
             s.identity.record_gap = 0x30;  // 0x90 bytes before the end
         },
         nullptr, ERR_NO_IDENTITY, -1},
        {"record that ends exactly at the window's end",
         [](img::ImageRecipe& s) {
             // 0xFFFF30 + 0x33 = 0xFFFF63, and 0x1000000 - 0xFFFF63 = 0x9D = 157: the last place
             // where a record still fits, which catches a bound that is off by one.
             s.identity.guid_offset = 0xFFFF30;
             s.identity.record_gap = 0x33;  // starts 157 bytes before the end
         },
         nullptr, STATUS_OK, 0x1000000 - 157},
        {"the last GUID in the flash is the one that counts", nullptr,
         [](std::vector<uint8_t>& f) {
             // The builder's own GUID and record stay in place lower in the flash. The added
             // record carries another model, so the byte comparison tells which was read, and it
             // lies 0x40 after its GUID, where a fixed distance of 0x30 would not find it.
             std::memcpy(&f[0xFA0000], img::kIdentityGuid, 16);
             PutRecord(f, 0xFA0040, "SECOND");
         },
         STATUS_OK, 0xFA0040},
    };
    for (const ReadCase& c : cases) {
        Fresh();
        img::ImageRecipe recipe;
        if (c.recipe) c.recipe(recipe);
        std::vector<uint8_t> image = img::BuildImage(recipe);
        if (c.poke) c.poke(image);
        // Installed by hand, since poke has to change the image before the firmware gets it.
        sim::UpdateFirmwareOptions o;
        o.image = image;
        fw_ = sim::InstallUpdateFirmware(board(), o);

        uint8_t record[157];
        std::memset(record, 0xEE, sizeof record);
        EXPECT_EQ(flashmod::read_installed_identity(record), c.status) << c.what;
        // record_at is -1 in the failing cases and must not become an index.
        if (c.status == STATUS_OK) {
            EXPECT_EQ(0, std::memcmp(record, &image[size_t(c.record_at)], 157)) << c.what;
        }
        EXPECT_TRUE(sim::board().mappings().empty()) << c.what;
    }
}

TEST_F(IdentityTest, ReadFailsWithDriverErrorWhenTheWindowCannotBeMapped) {
    Install();
    board().map_fault = [](uint64_t phys, uint32_t) { return phys == flashmod::kFlashWindowPhys; };
    uint8_t record[157];
    EXPECT_EQ(flashmod::read_installed_identity(record), ERR_DRIVER);
    // The update turns any failed read into ERR_NO_IDENTITY.
    std::vector<uint8_t> cap = DefaultCapsule();
    ZUVO_caller_id = kFlashingCaller;
    EXPECT_EQ(Check(cap, 0), ERR_NO_IDENTITY);
}

struct OrderCase {
    const char* what;
    std::function<void(img::ImageRecipe&)> recipe;
    uint32_t flags;
    uint32_t status;
};

// A case named "before" breaks both of its checks and expects the status of the first, which
// proves the order: board code, model, vendor, byte 11, then the volume headers of a partial
// update. Other cases test a single field or the effect of a flag.
TEST_F(IdentityTest, ChecksRunInTheirOrderAndStoreNoMessage) {
    using flashmod::UPD_PARTIAL;
    using flashmod::UPD_SKIP_BOARD_CHECK;
    using flashmod::UPD_SKIP_FV_PRECHECK;
    auto fv_main_headerless = [](img::ImageRecipe& s) { s.volume_header[img::kFvMain] = false; };
    const OrderCase cases[] = {
        {"installed image of this board", nullptr, 0, STATUS_OK},
        {"board code before model",
         [](img::ImageRecipe& s) {
             s.identity.board_code = "Q7311";
             s.identity.model = "OTHER-BOARD";
         },
         0, ERR_BOARD_CODE},
        {"model before vendor",
         [](img::ImageRecipe& s) {
             s.identity.model = "OTHER-BOARD";
             s.identity.vendor = "ACME";
         },
         0, ERR_MODEL},
        {"model with more characters", [](img::ImageRecipe& s) { s.identity.model = "KV-ORBIT-Z900-M-STUDIO-LANXE2"; },
         0, ERR_MODEL},
        {"model cut short", [](img::ImageRecipe& s) { s.identity.model = "KV-ORBIT-Z900-M-STUDIO-LANX"; }, 0,
         ERR_MODEL},
        {"vendor before byte 11",
         [](img::ImageRecipe& s) {
             // VEXAS starts with the accepted VEXA, so comparing a prefix alone would let it pass
             // and report byte 11 instead.
             s.identity.vendor = "VEXAS";
             s.identity.byte11 = 5;
         },
         0, ERR_VENDOR},
        {"byte 11 above 1", [](img::ImageRecipe& s) { s.identity.byte11 = 2; }, 0, ERR_BOOTEFI_BYTE},
        {"byte 11 of 1 passes", [](img::ImageRecipe& s) { s.identity.byte11 = 1; }, 0, STATUS_OK},
        {"byte 11 before the partial precheck",
         [](img::ImageRecipe& s) {
             s.identity.byte11 = 2;
             s.volume_header[img::kFvMain] = false;
         },
         UPD_PARTIAL, ERR_BOOTEFI_BYTE},
        {"partial update, FV_MAIN without header", fv_main_headerless, UPD_PARTIAL, ERR_PARTIAL_PRECHECK},
        {"partial update skipping the volume check", fv_main_headerless, UPD_PARTIAL | UPD_SKIP_FV_PRECHECK, STATUS_OK},
        {"full update does not look at the volumes", fv_main_headerless, 0, STATUS_OK},
        {"skip board check: another board proceeds",
         [](img::ImageRecipe& s) {
             s.identity.board_code = "X0000";
             s.identity.model = "OTHER-BOARD";
             s.identity.vendor = "ACME";
             s.identity.byte11 = 9;
         },
         UPD_SKIP_BOARD_CHECK, STATUS_OK},
        {"skip board check covers the partial precheck", fv_main_headerless, UPD_SKIP_BOARD_CHECK | UPD_PARTIAL,
         STATUS_OK},
        {"skip board check still needs the record", [](img::ImageRecipe& s) { s.identity.record = false; },
         UPD_SKIP_BOARD_CHECK, ERR_NO_IDENTITY},
    };
    for (const OrderCase& c : cases) {
        Fresh();
        img::ImageRecipe recipe;
        if (c.recipe) c.recipe(recipe);
        Install(recipe);
        std::vector<uint8_t> cap = DefaultCapsule();
        ZUVO_caller_id = kFlashingCaller;
        // A marker text, so a failing check that stores a message of its own shows up below.
        SetMessage("left by the caller");
        EXPECT_EQ(Check(cap, c.flags), c.status) << c.what;
        if (c.status == STATUS_OK) {
            EXPECT_EQ(Message(), "Image validation sucessfully completed. ") << c.what;
            EXPECT_GT(fw_.capsule->counters.chunks, 0u) << c.what;
        } else {
            EXPECT_EQ(Message(), "left by the caller") << c.what;
            EXPECT_EQ(fw_.capsule->counters.chunks, 0u) << c.what << ": nothing uploaded";
        }
        ExpectOnlyKeptResources();
    }
}

struct PrecheckCase {
    const char* what;
    int headerless;  // region without a volume header, -1 none
    bool result;
};

// One header at most is removed per case, so a false result points at that volume. NVRAM,
// FV_US_MAIN, FV_MAIN and FV_BB need theirs; the other four regions in the table may lack it.
TEST_F(IdentityTest, PartialPrecheckNeedsTheHeadersOfTheListedVolumes) {
    const PrecheckCase cases[] = {
        {"all volumes have headers", -1, true},
        {"NVRAM", img::kNvram, false},
        {"FV_US_MAIN", img::kFvUsMain, false},
        {"FV_MAIN", img::kFvMain, false},
        {"FV_BB", img::kFvBb, false},
        {"NVRAM_BACKUP is not checked", img::kNvramBackup, true},
        {"FV_DATA is not checked", img::kFvData, true},
        {"FV_BACKUP is not checked", img::kFvBackup, true},
        {"FV_BB_AFTER_MEMORY_WRAPPER is not checked", img::kFvBbAfterMemoryWrapper, true},
    };
    for (const PrecheckCase& c : cases) {
        Fresh();
        img::ImageRecipe recipe;
        if (c.headerless >= 0) recipe.volume_header[size_t(c.headerless)] = false;
        Install(recipe);
        EXPECT_EQ(flashmod::partial_update_precheck(), c.result) << c.what;
        EXPECT_TRUE(board().mappings().empty()) << c.what;
    }
}

TEST_F(IdentityTest, PartialPrecheckLooksAtOffsetFortyOnly) {
    std::vector<uint8_t> image = img::BuildImage();
    const uint32_t fv_main = img::kLayout[img::kFvMain].offset;
    // The signature is copied before it is cleared at 40; the other order would copy zeros and
    // leave nothing at 44 to be wrongly accepted.
    std::memcpy(&image[fv_main + 44], &image[fv_main + 40], 4);  // "_FVH" at 44 ...
    Put32(&image[fv_main + 40], 0);                              // ... but not at 40
    sim::UpdateFirmwareOptions o;
    o.image = image;
    fw_ = sim::InstallUpdateFirmware(board(), o);
    EXPECT_FALSE(flashmod::partial_update_precheck());
}

// An unreadable window gives the same false as a volume without a header, so a partial update does
// not go ahead on volumes it could not look at.
TEST_F(IdentityTest, PartialPrecheckFailsWhenTheWindowCannotBeMapped) {
    Install();
    board().map_fault = [](uint64_t phys, uint32_t) { return phys == flashmod::kFlashWindowPhys; };
    EXPECT_FALSE(flashmod::partial_update_precheck());
}

}  // namespace
