// ZUVO_get_bios_image: the size check, the board-code check, and a backup
// that leaves the caller's ME bytes as they were.
#include <algorithm>
#include <functional>

#include "support/update_fixture.h"

namespace {

using namespace updtest;
using namespace flashmod;

class BackupTest : public UpdateTest {};

// One row of the table. A null recipe keeps the default image and a null board leaves the machine
// as installed; size_in is the size the caller claims, status and message are what it must get
// back.
struct BackupCase {
    const char* what;
    std::function<void(img::ImageRecipe&)> recipe;
    std::function<void(sim::Board&)> board;
    uint32_t size_in;
    uint32_t status;
    const char* message;
};

TEST_F(BackupTest, GetBiosImage) {
    // The same text answers a short size, a missing identity record and a wrong board code, so
    // only the status tells these apart.
    const char* kSize = "Incorrect bios size in DMI.";
    const BackupCase cases[] = {
        {"exact size", nullptr, nullptr, 0x1000000, STATUS_OK, "Image read successfully completed."},
        {"larger buffer", nullptr, nullptr, 0x1000100, STATUS_OK, "Image read successfully completed."},
        {"one byte short", nullptr, nullptr, 0x00FFFFFF, ERR_BUFFER_SIZE, kSize},
        {"size 0", nullptr, nullptr, 0, ERR_BUFFER_SIZE, kSize},
        {"no identity record", [](img::ImageRecipe& s) { s.identity.record = false; }, nullptr, 0x1000000,
         ERR_NO_IDENTITY, kSize},
        {"another board code", [](img::ImageRecipe& s) { s.identity.board_code = "Q7320"; }, nullptr, 0x1000000,
         ERR_BOARD_CODE, kSize},
        {"only the board code is checked",
         [](img::ImageRecipe& s) {
             // Model, vendor and byte11 are changed while the board code keeps its default, so
             // success shows that none of the three is compared.
             s.identity.model = "OTHER-BOARD";
             s.identity.vendor = "ACME";
             s.identity.byte11 = 7;
         },
         nullptr, 0x1000000, STATUS_OK, "Image read successfully completed."},
        {"flash service buffers cannot be had", nullptr,
         [](sim::Board& b) { b.alloc_fault = [](uint32_t) { return true; }; }, 0x1000000, ERR_DRIVER,
         "Driver shell error."},
    };
    for (const BackupCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        img::ImageRecipe recipe;
        if (c.recipe) c.recipe(recipe);
        sim::UpdateFirmwareOptions o;
        o.asfh = false;  // the module allocates its buffers
        Install(recipe, o);
        // The fault goes in after Install, so it hits the backup call and not the setup.
        if (c.board) c.board(board());
        // The buffer really has 0x100 bytes beyond 16 MiB, even when the case claims less, and
        // 0xAA marks the bytes that the backup did not touch.
        std::vector<uint8_t> buffer(0x1000100, 0xAA);
        // An in and out value: the larger buffer goes in as 0x1000100 and comes back as 0x1000000,
        // while a refused call leaves it alone.
        uint32_t size = c.size_in;
        EXPECT_EQ(ZUVO_get_bios_image(buffer.data(), &size), c.status);
        EXPECT_EQ(Message(), c.message);
        if (c.status == STATUS_OK) {
            EXPECT_EQ(size, 0x1000000u);
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 0x500000, [](uint8_t b) { return b == 0xAA; }))
                << "the ME region is left as the caller had it";
            // The copied part runs from 5 MiB to 16 MiB, 0xB00000 bytes, at the same offsets as in
            // the flash.
            EXPECT_TRUE(
                std::equal(buffer.begin() + 0x500000, buffer.begin() + 0x1000000, installed_.begin() + 0x500000));
            EXPECT_TRUE(std::all_of(buffer.begin() + 0x1000000, buffer.end(), [](uint8_t b) { return b == 0xAA; }))
                << "nothing past 16 MiB";
        } else {
            EXPECT_EQ(size, c.size_in);
            // A refused call must not have copied anything, whichever check failed.
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xAA; }));
        }
        board().alloc_fault = nullptr;
        ExpectOnlyKeptResources();
        EXPECT_EQ(fw_.flash->counters.requests, 0u) << "read through the window, not the flash service";
    }
}

TEST_F(BackupTest, NullArgumentsAreRefusedAsTooSmall) {
    Install();
    std::vector<uint8_t> buffer(0x1000000, 0xAA);
    uint32_t size = 0x1000000;
    // Each pointer is null once while the other argument is good, so neither null check can stand
    // in for the other.
    EXPECT_EQ(ZUVO_get_bios_image(nullptr, &size), ERR_BUFFER_SIZE);
    EXPECT_EQ(ZUVO_get_bios_image(buffer.data(), nullptr), ERR_BUFFER_SIZE);
    EXPECT_EQ(size, 0x1000000u);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xAA; }));
}

TEST_F(BackupTest, BackupAfterAnUpdateShowsTheNewImage) {
    Install();
    const std::vector<uint8_t>& pristine = ChangedImage();
    std::vector<uint8_t> cap = ChangedCapsule();
    ASSERT_EQ(CheckThenUpdate(cap, 0), STATUS_OK);
    std::vector<uint8_t> buffer(0x1000000, 0);
    uint32_t size = 0x1000000;
    ASSERT_EQ(ZUVO_get_bios_image(buffer.data(), &size), STATUS_OK);
    const std::vector<uint8_t> flash = Flash();
    EXPECT_TRUE(std::equal(buffer.begin() + 0x500000, buffer.end(), flash.begin() + 0x500000));
    // Equality with the flash would also hold if the update had written nothing. This 1 MiB range
    // is therefore compared with the new image itself.
    EXPECT_TRUE(std::equal(buffer.begin() + 0x590000, buffer.begin() + 0x690000, pristine.begin() + 0x590000))
        << "FV_DATA as the new image has it";
}

}  // namespace
