// The DSDT name lookup shared by the variable mailbox ("RAMB", found by its
// characters) and the update module ("ASFH", "ANVM", after the NameOp): where
// each form finds a value, and that a value past the table's end is no match.
#include <gtest/gtest.h>

#include <vector>

#include "platform/acpi.h"

namespace {

struct AmlCase {
    const char* what;
    std::vector<uint8_t> aml;
    AmlName form;
    bool found;
    uint32_t value;
};

TEST(AmlNames, BothFormsAtTheirBounds) {
    const std::vector<uint8_t> named = {0x08, 'R', 'A', 'M', 'B', 0x0C, 0x78, 0x56, 0x34, 0x12};
    const std::vector<uint8_t> bare = {'R', 'A', 'M', 'B', 0x0C, 0x78, 0x56, 0x34, 0x12};
    std::vector<uint8_t> two = {'x', 'R', 'A', 'M', 'B', 0x0C, 1, 0, 0, 0, 0x08, 'R', 'A', 'M', 'B', 0x0C, 2, 0, 0, 0};
    const AmlCase cases[] = {
        {"NameOp form, value ends the table", named, AmlName::WithNameOp, true, 0x12345678},
        {"NameOp form, value one byte short", {named.begin(), named.end() - 1}, AmlName::WithNameOp, false, 0},
        {"NameOp form needs the NameOp", bare, AmlName::WithNameOp, false, 0},
        {"characters form, value ends the table", bare, AmlName::CharactersOnly, true, 0x12345678},
        {"characters form, value one byte short", {bare.begin(), bare.end() - 1}, AmlName::CharactersOnly, false, 0},
        {"characters form after a NameOp too", named, AmlName::CharactersOnly, true, 0x12345678},
        {"characters form takes the first", two, AmlName::CharactersOnly, true, 1},
        {"NameOp form skips a bare name", two, AmlName::WithNameOp, true, 2},
        {"another name", {0x08, 'A', 'S', 'F', 'H', 0x0C, 1, 2, 3, 4}, AmlName::WithNameOp, false, 0},
        {"empty table", {}, AmlName::CharactersOnly, false, 0},
    };
    for (const AmlCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly the table's bytes on the heap, so that the sanitizers see a
        // read past its end.
        std::vector<uint8_t> table(c.aml);
        uint32_t value = 0xEEEEEEEE;
        EXPECT_EQ(FindAmlNameValue(table.data(), uint32_t(table.size()), "RAMB", c.form, &value), c.found);
        EXPECT_EQ(value, c.found ? c.value : 0xEEEEEEEEu);
    }
}

}  // namespace
