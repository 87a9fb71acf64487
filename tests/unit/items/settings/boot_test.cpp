// Group 0x10 on the default firmware: the setup-entry request in
// "OsIndications" and the two boot options in "Setup".
#include <string>
#include <vector>

#include "items/settings/boot.h"
#include "support/case_table.h"
#include "support/settings_fixture.h"

namespace {

// Writing this item alters only bit 0 of the first "OsIndications" byte, and reading it is
// refused, so the tests below judge it by the mailbox traffic and the variable's bytes.
constexpr uint32_t kEnterSetup = 0x10070002;

class BootTest : public SettingsTest {};

// The request count is taken after Attach, so requests sent while loading do not matter. The
// refused read itself must add none.
TEST_F(BootTest, EnterSetupCannotBeRead) {
    Attach();
    size_t requests = mailbox().requests.size();
    ITEM_STATUS s = Read(kEnterSetup);
    EXPECT_EQ(s.Status, ITEM_STATUS_UNSUPPORTED);
    EXPECT_EQ(mailbox().requests.size(), requests);
}

// `before` and `after` hold the whole variable, not just the byte that changes, so `after` must
// list every byte the variable has.
struct AnyWriteSetsTheRequestBitAndKeepsTheOthersCase {
    const char* what;
    std::vector<uint8_t> before, after;
    int32_t value;
    uint32_t operation;
};
// The stored byte is the old one with bit 0 set: 0x04 becomes 0x05, 0xF6 becomes 0xF7, and 0x01
// stays. The value and the operation have no say: value 0 with no operation still sets the bit,
// and 0x55 is not stored.
const AnyWriteSetsTheRequestBitAndKeepsTheOthersCase kAnyWriteSetsTheRequestBitAndKeepsTheOthersCases[] = {
    {"shipped, value 0, no operation", {0x04, 0, 0, 0, 0, 0, 0, 0}, {0x05, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
    {"other bits in every byte",
     {0xF6, 0xAA, 0, 0, 0, 0, 0, 0x80},
     {0xF7, 0xAA, 0, 0, 0, 0, 0, 0x80},
     1,
     ITEM_OP_STORE},
    {"already requested", {0x01, 0, 0, 0, 0, 0, 0, 0}, {0x01, 0, 0, 0, 0, 0, 0, 0}, 0, ITEM_OP_APPLY},
    {"a value of 0x55", {0, 0, 0, 0, 0, 0, 0, 0}, {0x01, 0, 0, 0, 0, 0, 0, 0}, 0x55, ITEM_OP_STORE},
};
class AnyWriteSetsTheRequestBitAndKeepsTheOthers
    : public BootTest,
      public ::testing::WithParamInterface<AnyWriteSetsTheRequestBitAndKeepsTheOthersCase> {};

TEST_P(AnyWriteSetsTheRequestBitAndKeepsTheOthers, Case) {
    const AnyWriteSetsTheRequestBitAndKeepsTheOthersCase& c = GetParam();
    for (uint32_t i = 0; i < c.before.size(); ++i) PutByte(OS_INDICATIONS_BINDING, i, c.before[i]);
    Attach();
    size_t requests = mailbox().requests.size();
    ITEM_STATUS s = Write(kEnterSetup, c.value, c.operation);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(Bytes(OS_INDICATIONS_BINDING), c.after);
    // One byte read, then one byte written, both on the UEFI global variable.
    ASSERT_EQ(mailbox().requests.size(), requests + 2);
    // The read has to come first, because the byte sent back is built from the one just fetched.
    const uint32_t commands[] = {sim::kMailboxGet, sim::kMailboxSet};
    for (uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "read" : "write");
        const sim::MailboxRequest r = mailbox().requests[requests + k];
        EXPECT_EQ(r.command, commands[k]);
        EXPECT_TRUE(r.name == std::u16string(u"OsIndications"));
        EXPECT_EQ(r.guid, sim::Guid("8BE4DF61-93CA-11D2-AA0D-00E098032B8C"));
        EXPECT_EQ(r.offset, 0u);
        EXPECT_EQ(r.size, 1u);
    }
    // The write carries the merged byte, such as 0xF7 in the second case, not the 1 passed to
    // Write.
    EXPECT_EQ(mailbox().requests[requests + 1].data, uint32_t(c.after[0]));
}
INSTANTIATE_TEST_SUITE_P(Cases, AnyWriteSetsTheRequestBitAndKeepsTheOthers,
                         ::testing::ValuesIn(kAnyWriteSetsTheRequestBitAndKeepsTheOthersCases), CaseName());

struct BootOption {
    uint32_t id;
    const char* name;
    uint32_t offset;
    const char* option0;
    const char* option1;
};
// A stored 0 is also reported as the default, so its expected status has the extra flag.
struct StoredByte {
    uint8_t byte;
    int32_t status;
};
struct TheBootOptionsOnSetupCase {
    std::string what;
    BootOption c;
    StoredByte stored;
};
// Both options with either byte stored.
std::vector<TheBootOptionsOnSetupCase> TheBootOptionsOnSetupCases() {
    const BootOption items[] = {
        {0x10080003, "Fast Boot", 2, "Disabled", "Auto"},
        {0x10080004, "Boot mode afer G3", 0xD17, "Normal Boot", "Fast Boot"},
    };
    std::vector<TheBootOptionsOnSetupCase> cases;
    // Two options times two bytes give four cases, with names such as "Fast Boot stored 0". Each
    // case copies its option, so nothing points into the local array after the return.
    for (const BootOption& c : items)
        for (StoredByte stored : {StoredByte{0, ITEM_STATUS_OK | ITEM_STATUS_DEFAULT}, StoredByte{1, ITEM_STATUS_OK}})
            cases.push_back({std::string(c.name) + " stored " + std::to_string(stored.byte), c, stored});
    return cases;
}
class TheBootOptionsOnSetup : public BootTest, public ::testing::WithParamInterface<TheBootOptionsOnSetupCase> {};

TEST_P(TheBootOptionsOnSetup, Case) {
    const BootOption& c = GetParam().c;
    const StoredByte stored = GetParam().stored;
    // The byte is in place before Attach, so the item finds it from its very first read.
    PutByte(SETUP_BINDING, c.offset, stored.byte);
    Attach();
    ITEM_INFO info = Info(c.id);
    EXPECT_STREQ(info.Name, c.name);
    EXPECT_EQ(info.Step, 0);
    // This check ends the test on a wrong count, since the next lines index both entries.
    ASSERT_EQ(info.Count, 2);
    EXPECT_STREQ(info.Options[0], c.option0);
    EXPECT_STREQ(info.Options[1], c.option1);
    ITEM_STATUS s = Read(c.id);
    EXPECT_EQ(s.value, stored.byte);
    EXPECT_EQ(s.Status, stored.status);
    // Without a store nothing is written; with one the byte is.
    Write(c.id, 1 - stored.byte, ITEM_OP_APPLY);
    // `1 - stored.byte` swaps 0 and 1, so both writes ask for a real change and an unchanged byte
    // here shows that applying alone stored nothing.
    EXPECT_EQ(Byte(SETUP_BINDING, c.offset), stored.byte);
    EXPECT_EQ(Write(c.id, 1 - stored.byte, ITEM_OP_STORE).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Byte(SETUP_BINDING, c.offset), 1 - stored.byte);
}
INSTANTIATE_TEST_SUITE_P(Cases, TheBootOptionsOnSetup, ::testing::ValuesIn(TheBootOptionsOnSetupCases()), CaseName());

}  // namespace
