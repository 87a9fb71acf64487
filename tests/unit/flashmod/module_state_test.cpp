// The module descriptor, the message buffer and the reset to the load state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/transport_fixture.h"

namespace fmtest {
namespace {

using namespace flashmod;

// Checks the flash module's exported texts and words, the way set_message fills the fixed message
// buffer, and the reset that undoes a use of the module. The exports are globals that the module
// and its callers can change, so the tests compare them with literal values as they stand after
// loading. The message tests fill the buffer with a marker first to see which bytes were written.
struct TextExport {
    const char* name;
    const char* data;
    size_t width;
    const char* value;
};

TEST_F(TransportTest, DescriptorTextsHaveTheirWidthsAndValuesNulPadded) {
    // sizeof is taken here, where each export is still an array; inside TextExport it is a plain
    // pointer. The entries pair by index with widths.
    const TextExport texts[] = {
        {"ZUVO_mb", ZUVO_mb, sizeof ZUVO_mb, "KV-ORBIT-Z900-M-STUDIO-LANXE"},
        {"ZUVO_customer", ZUVO_customer, sizeof ZUVO_customer, "VEXA"},
        {"ZUVO_major_version", ZUVO_major_version, sizeof ZUVO_major_version, "38"},
        {"ZUVO_minor_version", ZUVO_minor_version, sizeof ZUVO_minor_version, "01"},
        {"ZUVO_date", ZUVO_date, sizeof ZUVO_date, "05/14/2025"},
        {"ZUVO_Model_String", ZUVO_Model_String, sizeof ZUVO_Model_String, "KV ORBIT Z900-M STUDIO LANXE"},
        {"ZUVO_message", ZUVO_message, sizeof ZUVO_message, ""},
    };
    const size_t widths[] = {32, 8, 4, 4, 12, 32, 128};
    for (size_t i = 0; i < std::size(texts); ++i) {
        const TextExport& t = texts[i];
        EXPECT_EQ(t.width, widths[i]) << t.name;
        const size_t n = std::strlen(t.value);
        EXPECT_EQ(std::memcmp(t.data, t.value, n), 0) << t.name;
        // For "38" in 4 bytes, bytes 2 and 3 have to be zero: the terminator and the padding.
        for (size_t j = n; j < t.width; ++j) EXPECT_EQ(t.data[j], 0) << t.name << " byte " << j;
    }
}

TEST_F(TransportTest, DescriptorWordsHaveTheirValues) {
    struct Word {
        const char* name;
        uint32_t value;
        uint32_t expected;
    };
    const Word words[] = {
        {"ZUVO_hardware_compatible_version", ZUVO_hardware_compatible_version, 1},
        {"ZUVO_flash_size", ZUVO_flash_size, 0x01000000},
        {"ZUVO_caller_id", ZUVO_caller_id, 0xFFFFFFFF},
        {"ZUVO_systemflag", ZUVO_systemflag, 6},
        {"ZUVO_pmbase", ZUVO_pmbase, 0x1800},
        {"ZUVO_A_S5_Pkg", ZUVO_A_S5_Pkg, 7},
        {"ZUVO_logo", ZUVO_logo, 1},
        {"ZUVO_product", ZUVO_product, 0},
        {"ZUVO_boot_block_version", ZUVO_boot_block_version, 0},
        {"ZUVO_block_count", ZUVO_block_count, 0},
    };
    for (const Word& w : words) EXPECT_EQ(w.value, w.expected) << w.name;
    // The table widens its values to 32 bits, so it cannot show the exports' own sizes.
    EXPECT_EQ(sizeof ZUVO_product, 1u);
    EXPECT_EQ(sizeof ZUVO_caller_id, 4u);
    EXPECT_EQ(sizeof ZUVO_block_count, 4u);
}

TEST_F(TransportTest, MessagesAreStoredWholeWithTerminator) {
    const char* const messages[] = {
        MSG_DRIVER_SHELL_ERROR, MSG_INTEGRITY_FAILED, MSG_FILE_FORMAT,      MSG_SECURE_LOAD_FAILED,
        MSG_SECURITY_FAILED,    MSG_IMAGE_OUTDATED,   MSG_UPDATE_COMPLETED, MSG_VALIDATION_COMPLETED,
        MSG_BIOS_SIZE,          MSG_IMAGE_READ,       MSG_ME_VERSION};
    for (const char* m : messages) {
        ASSERT_LT(std::strlen(m), sizeof ZUVO_message) << m;
        std::memset(ZUVO_message, 'Z', sizeof ZUVO_message);
        set_message(m);
        EXPECT_STREQ(ZUVO_message, m);
        // The last byte keeps its marker for texts of up to 126 characters; at 127 the terminator
        // would land on it.
        EXPECT_EQ(ZUVO_message[sizeof ZUVO_message - 1], 'Z') << "no padding written past the terminator";
    }
    EXPECT_STREQ(MSG_IMAGE_OUTDATED, "Image outdated. ");
    EXPECT_STREQ(MSG_VALIDATION_COMPLETED, "Image validation sucessfully completed. ");
}

TEST_F(TransportTest, LongTextIsCutToFitAndTerminated) {
    ASSERT_EQ(std::strlen(MSG_BITLOCKER), 141u);
    struct Case {
        std::string text;
        size_t stored;
    };
    // The buffer holds 127 characters and a terminator, so 126 and 127 are stored whole and 128
    // loses its last one.
    const Case cases[] = {
        {MSG_BITLOCKER, 127},         {std::string(127, 'a'), 127},  {std::string(128, 'b'), 127},
        {std::string(126, 'c'), 126}, {std::string(4000, 'd'), 127}, {"", 0},
    };
    for (const Case& c : cases) {
        std::memset(ZUVO_message, 'Z', sizeof ZUVO_message);
        set_message(c.text.c_str());
        EXPECT_EQ(std::strlen(ZUVO_message), c.stored);
        EXPECT_EQ(std::string(ZUVO_message), c.text.substr(0, c.stored));
        EXPECT_EQ(ZUVO_message[c.stored], 0);
    }
    set_message(nullptr);
    EXPECT_STREQ(ZUVO_message, "");
}

TEST_F(TransportTest, ResetReturnsModuleToLoadState) {
    Install(true, true);
    ASSERT_EQ(setup_flash_service(), STATUS_OK);
    ASSERT_TRUE(capsule_service_present());
    g_module.flags = 0x1234;
    g_module.callback = 77;
    g_module.progress.offset = 5;
    ZUVO_caller_id = 0x100;
    ZUVO_block_count = 9;
    std::strcpy(ZUVO_mb, "changed");
    // All 12 bytes are overwritten, terminator included, so the reset has to restore the padding
    // at byte 11 as well as the ten characters.
    std::memset(ZUVO_date, 'x', sizeof ZUVO_date);
    set_message("something");
    // The service is released before the reset, which zeroes g_module and with it the module's
    // record of what the set-up acquired.
    release_flash_service();

    flashmod_reset_for_test();
    const ModuleState zero{};
    // Comparing raw bytes covers a field added to ModuleState later without a change here.
    EXPECT_EQ(std::memcmp(&g_module, &zero, sizeof zero), 0);
    EXPECT_EQ(ZUVO_caller_id, 0xFFFFFFFFu);
    EXPECT_EQ(ZUVO_block_count, 0u);
    EXPECT_STREQ(ZUVO_mb, "KV-ORBIT-Z900-M-STUDIO-LANXE");
    EXPECT_STREQ(ZUVO_date, "05/14/2025");
    EXPECT_EQ(ZUVO_date[11], 0);
    for (char c : ZUVO_message) EXPECT_EQ(c, 0);
}

}  // namespace
}  // namespace fmtest
