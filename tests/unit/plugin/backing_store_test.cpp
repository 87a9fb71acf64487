// C_NVRAM_ITEM and C_CMOS_ITEM on the simulated board: the mailbox requests,
// the masking, the cache and store rules, and the CMOS port sequence.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/backing_store.h"
#include "plugin/variables.h"
#include "support/case_table.h"
#include "support/firmware_fixture.h"

namespace {

using sim::Op;

// An item without a range: it exchanges raw values (an item with a Count
// takes only its indexes; RangeCase below).
ITEM_INFO Info(uint32_t id, int32_t value) {
    // Zeroing leaves Count at 0, which stands for no range, so a test that wants index checking
    // has to set Count itself.
    ITEM_INFO info = {};
    info.Id = id;
    info.Name = "test item";
    info.Value = value;
    return info;
}

// Status starts as invalid, so a routine that returns without answering cannot pass for a success.
ITEM_STATUS Status(int32_t value = 0, uint32_t operation = 0) {
    ITEM_STATUS s = {};
    s.Status = ITEM_STATUS_INVALID;
    s.value = value;
    s.operation = operation;
    return s;
}

class BackingStoreTest : public FirmwareTest {
protected:
    // Writes bytes into the seeded "Setup" variable.
    void PutSetup(uint32_t offset, std::vector<uint8_t> bytes) {
        // Goes straight to the variable store, so it adds nothing to the mailbox requests that the
        // tests count. A failed ASSERT here leaves only this helper; the calling test goes on.
        for (size_t i = 0; i < bytes.size(); ++i)
            ASSERT_TRUE(store().WriteField(u"Setup", SimGuid(SETUP_GUID), offset + uint32_t(i), 1, bytes[i]));
    }
    // Reads the variable itself and not an item's cache, which lets a test compare the two. On
    // failure it records the error and returns 0.
    uint32_t SetupField(uint32_t offset, uint32_t size) {
        uint32_t v = 0;
        EXPECT_TRUE(store().ReadField(u"Setup", SimGuid(SETUP_GUID), offset, size, &v));
        return v;
    }
};

TEST_F(BackingStoreTest, TheFourBindings) {
    struct Case {
        const NVRAM_BINDING* binding;
        const char* name;
        const char* guid;
    };
    // The first two bindings share one GUID and the last two another, so within a pair only the
    // name picks the variable.
    const Case cases[] = {
        {&SETUP_BINDING, "Setup", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"},
        {&WISP_SETUP_BINDING, "VexaWispSetupData", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"},
        {&OCMR_SETTINGS_BINDING, "VARSTORE_OCMR_SETTINGS_NAME", "A3A3B874-7636-4182-BA1E-F52C584494E3"},
        {&OCMR_AP_DATA_BINDING, "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", "A3A3B874-7636-4182-BA1E-F52C584494E3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::u16string(c.binding->name), sim::Utf16(c.name));
        EXPECT_EQ(SimGuid(*c.binding->guid), sim::Guid(c.guid)) << c.name;
        // An item on the binding reaches that variable in the board's store.
        ASSERT_TRUE(store().WriteField(sim::Utf16(c.name), sim::Guid(c.guid), 0x10, 2, 0x4321)) << c.name;
        // The descriptor value -5 differs from the stored 0x4321, so the plain OK status is
        // expected without the extra bit for a match.
        C_NVRAM_ITEM item(Info(0x0300FF00, -5), *c.binding, 2, 0x10);
        ITEM_STATUS s = Status();
        item.GetItem(&s);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK) << c.name;
        EXPECT_EQ(s.value, 0x4321) << c.name;
        const sim::MailboxRequest& r = mailbox().requests.back();
        EXPECT_EQ(r.name, sim::Utf16(c.name));
        EXPECT_EQ(r.guid, sim::Guid(c.guid));
        EXPECT_EQ(r.offset, 0x10u);
        EXPECT_EQ(r.size, 2u);
    }
}

TEST_F(BackingStoreTest, TheGuidsInTheirByteLayout) {
    // The first three GUID fields are stored low byte first, so EC87D643 becomes 43 D6 87 EC,
    // while the last eight bytes keep the order of the text.
    const uint8_t setup[16] = {0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B,
                               0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9};
    EXPECT_EQ(std::memcmp(SETUP_GUID.bytes, setup, 16), 0);
    EXPECT_EQ(sim::FormatGuid(SimGuid(OCMR_GUID)), "A3A3B874-7636-4182-BA1E-F52C584494E3");
}

TEST_F(BackingStoreTest, GetItemStatusAgainstTheDescriptorValue) {
    struct Case {
        uint8_t stored;
        int32_t info_value;
        int32_t status;
    };
    // Status 1 is a plain success, and 0x20 is added when the value read equals the descriptor's.
    // A one-byte field is not sign-extended: a stored 0xFF reads as 255, so it matches 255 and not
    // -1.
    const Case cases[] = {{3, 3, 0x21}, {3, 4, 1}, {0, 0, 0x21}, {0xFF, -1, 1}, {0xFF, 255, 0x21}};
    for (const Case& c : cases) {
        PutSetup(0x20, {c.stored});
        C_NVRAM_ITEM item(Info(0x0B000001, c.info_value), u"Setup", &SETUP_GUID, 1, 0x20);
        ITEM_STATUS s = Status();
        item.GetItem(&s);
        EXPECT_EQ(s.Status, c.status) << int(c.stored) << " vs " << c.info_value;
        EXPECT_EQ(s.value, c.stored);
    }
}

TEST_F(BackingStoreTest, ReadsAreMaskedToTheFieldWidth) {
    PutSetup(0x30, {0x11, 0x22, 0x33, 0x44});
    mailbox().answer_junk = 0xDEADBEEF;  // the firmware's answer carries junk above the field
    struct Case {
        uint32_t size;
        int32_t expect;
    };
    // The bytes combine low byte first, so two bytes give 0x2211. Leaving the mask out would let
    // the junk into the one- and two-byte results; a four-byte field has no room above it for
    // junk.
    const Case cases[] = {{1, 0x11}, {2, 0x2211}, {4, 0x44332211}};
    for (const Case& c : cases) {
        C_NVRAM_ITEM item(Info(0x03000002, 0), SETUP_BINDING, c.size, 0x30);
        ITEM_STATUS s = Status();
        item.GetItem(&s);
        EXPECT_EQ(s.value, c.expect) << c.size;
        // The junk really was in the answer the mailbox carried.
        if (c.size < 4) {
            EXPECT_NE(mailbox().requests.back().answer, uint32_t(c.expect));
        }
    }
}

// The variable changes from 7 to 9 between the two gets, yet the second still answers 7 and the
// mailbox has seen one get request. An item therefore does not notice changes made by others after
// its first read.
TEST_F(BackingStoreTest, TheFirstGetReadsLaterGetsUseTheCache) {
    PutSetup(0x40, {7});
    C_NVRAM_ITEM item(Info(0x03000003, 0), SETUP_BINDING, 1, 0x40);
    ITEM_STATUS s = Status();
    item.GetItem(&s);
    PutSetup(0x40, {9});  // changed behind the item's back: not seen
    s = Status();
    item.GetItem(&s);
    EXPECT_EQ(s.value, 7);
    EXPECT_EQ(mailbox().Requests(sim::kMailboxGet).size(), 1u);
}

struct StoringSetCase {
    const char* what;
    uint32_t operation;
    size_t set_requests;
};
// The store bit alone decides whether a request goes out. Apply without store still answers OK,
// but the variable keeps its old value.
const StoringSetCase kOneSetRequestPerStoringSetItemCases[] = {
    {"store", ITEM_OP_STORE, 1},
    {"store and apply", ITEM_OP_STORE | ITEM_OP_APPLY, 1},
    {"apply only", ITEM_OP_APPLY, 0},
    {"nothing", 0, 0},
};
class OneSetRequestPerStoringSetItem : public BackingStoreTest, public ::testing::WithParamInterface<StoringSetCase> {};

// The item is not read before the set, so its cache starts empty and the final get shows what the
// set left in it.
TEST_P(OneSetRequestPerStoringSetItem, Case) {
    const StoringSetCase& c = GetParam();
    PutSetup(0x50, {0x01, 0x02});
    C_NVRAM_ITEM item(Info(0x10000004, 0), u"Setup", &SETUP_GUID, 2, 0x50);
    ITEM_STATUS s = Status(0x0305, c.operation);
    item.SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK) << c.what;
    auto sets = mailbox().Requests(sim::kMailboxSet);
    ASSERT_EQ(sets.size(), c.set_requests) << c.what;
    // The set writes the field without reading it first.
    EXPECT_TRUE(mailbox().Requests(sim::kMailboxGet).empty()) << c.what;
    if (c.set_requests) {
        EXPECT_EQ(sets[0].name, u"Setup");
        EXPECT_EQ(sets[0].guid, SimGuid(SETUP_GUID));
        EXPECT_EQ(sets[0].offset, 0x50u);
        EXPECT_EQ(sets[0].size, 2u);
        EXPECT_EQ(sets[0].data, 0x0305u);
        EXPECT_EQ(SetupField(0x50, 2), 0x0305u) << c.what;
    } else {
        EXPECT_EQ(SetupField(0x50, 2), 0x0201u) << c.what;
    }
    // A following get reports the stored value, or reads the old one.
    s = Status();
    item.GetItem(&s);
    EXPECT_EQ(s.value, c.set_requests ? 0x0305 : 0x0201) << c.what;
    // After a store the value comes from the cache with no request; without one the cache is still
    // empty, so the get has to ask the firmware once.
    EXPECT_EQ(mailbox().Requests(sim::kMailboxGet).size(), c.set_requests ? 0u : 1u) << c.what;
}
INSTANTIATE_TEST_SUITE_P(Cases, OneSetRequestPerStoringSetItem,
                         ::testing::ValuesIn(kOneSetRequestPerStoringSetItemCases), CaseName());

// The item does not cut 0x1FF down before sending; the size of 1 in the request limits the write.
// Two bytes are read back to show that the neighbour at 0x61 stayed 0.
TEST_F(BackingStoreTest, TheValueIsSentWholeWithTheFieldSize) {
    C_NVRAM_ITEM item(Info(0x10000005, 0), SETUP_BINDING, 1, 0x60);
    ITEM_STATUS s = Status(0x1FF, ITEM_OP_STORE);
    item.SetItem(&s);
    ASSERT_EQ(mailbox().requests.size(), 1u);
    EXPECT_EQ(mailbox().requests[0].data, 0x1FFu);
    EXPECT_EQ(mailbox().requests[0].size, 1u);
    EXPECT_EQ(SetupField(0x60, 2), 0x00FFu);  // the firmware wrote one byte
}

TEST_F(BackingStoreTest, AFailedReadIsCachedAsZero) {
    sim::AcpiConfig c;
    // With this part of the simulated ACPI setup absent, the item cannot reach the firmware.
    c.ramb = false;
    ReinstallAcpi(c);
    C_NVRAM_ITEM item(Info(0x10000006, 5), SETUP_BINDING, 1, 2);
    ITEM_STATUS s = Status(0x77);
    item.GetItem(&s);
    // The failed read answers OK with value 0, replacing the 0x77 passed in, so a caller cannot
    // tell it from a stored 0 by the status.
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 0);
    // Mappings of the DSDT stand in for access attempts here, since a request that cannot be
    // delivered is not there to count.
    size_t dsdt_maps = MapsAt(acpi().dsdt_address());
    s = Status();
    item.GetItem(&s);
    EXPECT_EQ(s.value, 0);
    EXPECT_EQ(MapsAt(acpi().dsdt_address()), dsdt_maps) << "the cached 0 is not read again";
    // A write that cannot reach the firmware is reported, and the cache
    // keeps the 0 read.
    s = Status(3, ITEM_OP_STORE);
    item.SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
    s = Status();
    item.GetItem(&s);
    EXPECT_EQ(s.value, 0);
}

// ---- an index outside the range, a write not taken, the cached field ------------

// An item with a range takes only its indexes: a storing write of anything
// else is refused with nothing sent and nothing cached; a write that does not
// store sends nothing either way and answers as before.
struct RangeCase {
    // Left empty in the table and filled in from count and value by the loop below it.
    std::string what;
    int32_t count;
    int32_t value;
    uint32_t operation;
    int32_t status;
    bool sent;
};
// Named as "Count 4 value 9".
std::vector<RangeCase> AStoreOutsideTheRangeIsRefusedCases() {
    // With Count 4 the indexes 0 to 3 are accepted, and 4, larger numbers and negative ones are
    // refused. Count 1 leaves only index 0. A Count of 0 or below sets no limit, so 0x1234 and 7
    // go through. The apply-only row answers OK with 9, because the range matters only when
    // storing.
    std::vector<RangeCase> cases = {
        {"", 4, 0, ITEM_OP_STORE, ITEM_STATUS_OK, true},
        {"", 4, 3, ITEM_OP_STORE, ITEM_STATUS_OK, true},
        {"", 4, 4, ITEM_OP_STORE, ITEM_STATUS_FAILED, false},
        {"", 4, 0x100, ITEM_OP_STORE, ITEM_STATUS_FAILED, false},
        {"", 4, -1, ITEM_OP_STORE | ITEM_OP_APPLY, ITEM_STATUS_FAILED, false},
        {"", 4, 0x7FFFFFFF, ITEM_OP_STORE, ITEM_STATUS_FAILED, false},
        {"", 4, int32_t(0x80000000), ITEM_OP_STORE, ITEM_STATUS_FAILED, false},
        {"", 4, 9, ITEM_OP_APPLY, ITEM_STATUS_OK, false},
        {"", 1, 1, ITEM_OP_STORE, ITEM_STATUS_FAILED, false},
        {"", 0, 0x1234, ITEM_OP_STORE, ITEM_STATUS_OK, true},
        {"", -5, 7, ITEM_OP_STORE, ITEM_STATUS_OK, true},
    };
    for (RangeCase& c : cases) c.what = "Count " + std::to_string(c.count) + " value " + std::to_string(c.value);
    return cases;
}
class AStoreOutsideTheRangeIsRefused : public BackingStoreTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(AStoreOutsideTheRangeIsRefused, Case) {
    const RangeCase& c = GetParam();
    PutSetup(0x70, {0x02, 0x00});
    ITEM_INFO info = Info(0x10000007, 0);
    info.Count = c.count;
    C_NVRAM_ITEM item(info, SETUP_BINDING, 2, 0x70);
    ITEM_STATUS s = Status();
    // Fills the cache with 2 first, so that a refused store can be seen to leave it unchanged.
    item.GetItem(&s);
    s = Status(c.value, c.operation);
    item.SetItem(&s);
    EXPECT_EQ(s.Status, c.status);
    EXPECT_EQ(mailbox().Requests(sim::kMailboxSet).size(), c.sent ? 1u : 0u);
    // An accepted value is expected as the two-byte field holds it; after a refusal or an
    // apply-only set the seeded 2 must remain.
    uint32_t want = c.sent ? uint32_t(c.value) & 0xFFFF : 0x0002;
    EXPECT_EQ(SetupField(0x70, 2), want);
    s = Status();
    item.GetItem(&s);
    EXPECT_EQ(s.value, int32_t(want)) << "the cache holds what the variable holds";
}
INSTANTIATE_TEST_SUITE_P(Cases, AStoreOutsideTheRangeIsRefused,
                         ::testing::ValuesIn(AStoreOutsideTheRangeIsRefusedCases()), CaseName());

// A store the firmware did not take answers ITEM_STATUS_FAILED and leaves the
// cache as it was: the value read before, or empty so that the next read asks
// the variable.
struct StoreNotTakenCase {
    const char* what;
    const char16_t* name;
    uint32_t offset;
    bool read_first;
    // Also tells the test which outcome to expect: 9, the value written, means that the store was
    // taken.
    int32_t shown;  // a read afterwards
};
// The store fails in two ways, by a name that does not exist and by an offset beyond the variable.
// A read there gives 0, so rows with and without an earlier read show the same value and differ in
// how many get requests they cause.
const StoreNotTakenCase kAStoreTheFirmwareDidNotTakeKeepsTheCacheCases[] = {
    {"taken", u"Setup", 0x20, true, 9},
    {"no such variable, read before", u"NoSuchSetup", 0x20, true, 0},
    {"no such variable, never read", u"NoSuchSetup", 0x20, false, 0},
    {"past the variable's end, read before", u"Setup", 0x4000, true, 0},
    {"past the variable's end, never read", u"Setup", 0x4000, false, 0},
};
class AStoreTheFirmwareDidNotTakeKeepsTheCache : public BackingStoreTest,
                                                 public ::testing::WithParamInterface<StoreNotTakenCase> {};

TEST_P(AStoreTheFirmwareDidNotTakeKeepsTheCache, Case) {
    const StoreNotTakenCase& c = GetParam();
    PutSetup(0x20, {5});
    C_NVRAM_ITEM item(Info(0x10000008, 0), c.name, &SETUP_GUID, 1, c.offset);
    ITEM_STATUS s = Status();
    if (c.read_first) item.GetItem(&s);
    s = Status(9, ITEM_OP_STORE);
    item.SetItem(&s);
    const bool taken = c.shown == 9;
    EXPECT_EQ(s.Status, taken ? ITEM_STATUS_OK : ITEM_STATUS_FAILED);
    // Unlike an index outside the range, which is stopped before sending, these stores do reach
    // the mailbox and are turned down there.
    EXPECT_EQ(mailbox().Requests(sim::kMailboxSet).size(), 1u);
    EXPECT_EQ(SetupField(0x20, 1), taken ? 9u : 5u);
    size_t gets = mailbox().Requests(sim::kMailboxGet).size();
    s = Status();
    item.GetItem(&s);
    EXPECT_EQ(s.value, c.shown);
    // A value read earlier or just stored is answered from the cache. Only the rows with neither
    // send one more get, which shows that the failed store did not put 9 in the cache.
    EXPECT_EQ(mailbox().Requests(sim::kMailboxGet).size(), gets + (c.read_first || taken ? 0u : 1u));
}
INSTANTIATE_TEST_SUITE_P(Cases, AStoreTheFirmwareDidNotTakeKeepsTheCache,
                         ::testing::ValuesIn(kAStoreTheFirmwareDidNotTakeKeepsTheCacheCases), CaseName());

// What a store leaves in the cache is the field the variable now holds (the
// value masked to the field's width), the same a reload reads.
struct WidthCase {
    std::string what;
    uint32_t size;
    int32_t value;
    uint32_t field;
};
// Named as "size 2 value -2".
std::vector<WidthCase> AStoreCachesTheFieldAsStoredCases() {
    // Bits above the field are lost: 0x12345 in two bytes becomes 0x2345, and 0x100 in one byte
    // becomes 0. A negative value comes back positive from a narrow field, so -2 in two bytes
    // reads as 0xFFFE, or 65534. Four bytes keep the whole pattern.
    std::vector<WidthCase> cases = {
        {"", 1, 0x100, 0x00},
        {"", 1, 0x1FF, 0xFF},
        {"", 1, -1, 0xFF},
        {"", 1, 0x7F, 0x7F},
        {"", 2, 0x10000, 0x0000},
        {"", 2, 0x12345, 0x2345},
        {"", 2, -2, 0xFFFE},
        {"", 4, 0x12345678, 0x12345678},
        {"", 4, int32_t(0x80000000), 0x80000000},
    };
    for (WidthCase& c : cases) c.what = "size " + std::to_string(c.size) + " value " + std::to_string(c.value);
    return cases;
}
class AStoreCachesTheFieldAsStored : public BackingStoreTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(AStoreCachesTheFieldAsStored, Case) {
    const WidthCase& c = GetParam();
    C_NVRAM_ITEM item(Info(0x10000009, 0), SETUP_BINDING, c.size, 0x30);
    ITEM_STATUS s = Status(c.value, ITEM_OP_STORE);
    item.SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(SetupField(0x30, c.size), c.field);
    s = Status();
    item.GetItem(&s);
    // Compared as unsigned, because a four-byte 0x80000000 is negative in the item's signed value.
    EXPECT_EQ(uint32_t(s.value), c.field);
    // A second item has an empty cache of its own, so its get must read the variable. Agreement
    // with the first item shows that the cached value is the stored one.
    C_NVRAM_ITEM reloaded(Info(0x10000009, 0), SETUP_BINDING, c.size, 0x30);
    ITEM_STATUS r = Status();
    reloaded.GetItem(&r);
    EXPECT_EQ(r.value, s.value) << "as a reload reads it";
}
INSTANTIATE_TEST_SUITE_P(Cases, AStoreCachesTheFieldAsStored, ::testing::ValuesIn(AStoreCachesTheFieldAsStoredCases()),
                         CaseName());

// A CMOS item keeps the bits of its mask.
TEST_F(BackingStoreTest, ACmosStoreCachesTheBitsOfItsMask) {
    // The mask is applied before the shift: 0x6 & 0x3 = 0x2, which lands in the register as 0x20.
    // The cache must hold 0x2 and not the 0x6 that was passed in.
    board().cmos[0x8C] = 0;
    C_CMOS_ITEM cmos(Info(0x00000012, 0), 0x8C, 4, 0x3);
    ITEM_STATUS s = Status(0x6, ITEM_OP_STORE);
    cmos.SetItem(&s);
    EXPECT_EQ(board().cmos[0x8C], 0x20);
    s = Status();
    cmos.GetItem(&s);
    EXPECT_EQ(s.value, 0x2);
}

// ---- CMOS ----

struct CmosCase {
    // The mask describes the value after shifting down, so the bits an item owns in its register
    // are mask << shift.
    const char* what;
    uint8_t index, shift, mask;
    uint16_t index_port, data_port;
    uint8_t before;
    int32_t value;
    uint8_t after;
    int32_t read_before;  // ReadRaw of `before`
};

TEST_F(BackingStoreTest, CmosPortSequence) {
    // Indexes up to 0x7F use ports 0x70/0x71 and those from 0x80 use 0x72/0x73; the rows for 0x7F
    // and 0x80 sit on either side of that border. A write changes only the item's own bits: in the
    // first row 0xFF loses 0x30 and gains 0x10, giving 0xDF. In the last row the field is 0x0E,
    // and 5 << 1 = 0x0A turns 0xF0 into 0xFA.
    const CmosCase cases[] = {
        {"upper bank, bits 5-4", 0x8C, 4, 0x3, 0x72, 0x73, 0xFF, 0x1, 0xDF, 0x3},
        {"upper bank, value masked", 0x8C, 4, 0x3, 0x72, 0x73, 0x00, 0x6, 0x20, 0x0},
        {"lower bank, low nibble", 0x0E, 0, 0xF, 0x70, 0x71, 0xA5, 0x3, 0xA3, 0x5},
        {"lower bank, top bit", 0x7F, 7, 0x1, 0x70, 0x71, 0x12, 0x1, 0x92, 0x0},
        {"first upper register", 0x80, 1, 0x7, 0x72, 0x73, 0xF0, 0x5, 0xFA, 0x0},
    };
    for (const CmosCase& c : cases) {
        board().cmos[c.index] = c.before;
        C_CMOS_ITEM item(Info(0x00000010, 0), c.index, c.shift, c.mask);
        board().log.clear();
        // A masked read cannot give -7, so this value would show that ReadRaw had not set its
        // output.
        int32_t got = -7;
        item.ReadRaw(&got);
        EXPECT_EQ(got, c.read_before) << c.what;
        // Drops the accesses made by ReadRaw, so the three entries expected below belong to the
        // write alone.
        board().log.clear();
        item.WriteRaw(c.value);
        EXPECT_EQ(board().cmos[c.index], c.after) << c.what;
        // Index out, data in, data out: nothing else.
        ASSERT_EQ(board().log.size(), 3u) << c.what;
        EXPECT_EQ(board().log[0].op, Op::PortOut);
        EXPECT_EQ(board().log[0].addr, c.index_port) << c.what;
        EXPECT_EQ(board().log[0].value, c.index) << c.what;  // all eight bits of the index
        EXPECT_EQ(board().log[1].op, Op::PortIn);
        EXPECT_EQ(board().log[1].addr, c.data_port) << c.what;
        EXPECT_EQ(board().log[2].op, Op::PortOut);
        EXPECT_EQ(board().log[2].addr, c.data_port) << c.what;
        EXPECT_EQ(board().log[2].value, c.after) << c.what;
        // A wrong index or bank would leave its mark in another register, so the other 255 must
        // still be 0.
        for (int i = 0; i < 256; ++i) {
            if (i != c.index) {
                ASSERT_EQ(board().cmos[i], 0) << c.what << " register " << i;
            }
        }
        // Without this the next row would find this register nonzero in its check of the others.
        board().cmos[c.index] = 0;
    }
}

TEST_F(BackingStoreTest, ACmosItemUnderTheCacheRules) {
    board().cmos[0x8C] = 0x20;  // bits 5-4 = 2
    // The descriptor value 2 equals what the register holds, which is why the get answers 0x21 and
    // not plain OK.
    C_CMOS_ITEM item(Info(0x00000011, 2), 0x8C, 4, 0x3);
    ITEM_STATUS s = Status();
    item.GetItem(&s);
    EXPECT_EQ(s.value, 2);
    EXPECT_EQ(s.Status, 0x21);
    // The earlier get has filled the cache, but a store still goes through to the port: the field
    // changes from 2 to 1, and the register from 0x20 to 0x10.
    s = Status(1, ITEM_OP_STORE);
    item.SetItem(&s);
    EXPECT_EQ(board().cmos[0x8C], 0x10);
}

}  // namespace
