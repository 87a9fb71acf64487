// The item base classes and the read/write wrappers.
#include <cstring>

#include "plugin/init_chain.h"
#include "support/plugin_fixture.h"

namespace {

// Calls items directly, without a host or an init chain, and checks what GetItem and SetItem leave
// in the caller's ITEM_STATUS. Records start from PatternStatus, so a field that an item does not
// write still shows the pattern. For cached items the test changes the backing store directly and
// counts raw reads and writes, which tells a value served from the cache from one fetched again.
// The last tests pass items through ReadWrapper and WriteWrapper and look at the debug lines as
// well as the status.
ITEM_INFO SampleInfo(int32_t value = 5) {
    return ItemDesc(0x01020304)
        .Name("sample")
        .Flags(0x20000000)
        .Value(value)
        .Min(-3)
        .Step(2)
        .Count(7)
        .Low(9)
        .High(11)
        .info();
}

// A cached item over a backing store that the test controls and watches.
class StoreItem : public C_CACHED_ITEM {
public:
    explicit StoreItem(const ITEM_INFO& info) : C_CACHED_ITEM(info) {}
    void ReadRaw(int32_t* out) override {
        ++reads;
        *out = store;
    }
    // Returns 0, for which SetItem is expected to report ITEM_STATUS_OK.
    uint32_t WriteRaw(int32_t v) override {
        ++writes;
        store = v;
        return 0;
    }
    int32_t store = 0;
    int reads = 0, writes = 0;
};

// A cached item that keeps the base ReadRaw but counts its calls.
class BareCachedItem : public C_CACHED_ITEM {
public:
    explicit BareCachedItem(const ITEM_INFO& info) : C_CACHED_ITEM(info) {}
    // Counts first, then leaves the result to the base, which yields -1 because there is no store
    // behind it.
    void ReadRaw(int32_t* out) override {
        ++reads;
        C_CACHED_ITEM::ReadRaw(out);
    }
    int reads = 0;
};

// An item that forgets to set a status.
class SilentItem : public C_ITEM {
public:
    explicit SilentItem(const ITEM_INFO& info) : C_ITEM(info) {}
    // Writes nothing, so the Status found after a wrapper call is the wrapper's own doing.
    void GetItem(ITEM_STATUS*) override {}
    void SetItem(ITEM_STATUS*) override {}
};

TEST(ItemBase, GetInfoCopiesTheDescriptor) {
    const ITEM_INFO info = SampleInfo();
    C_ITEM item(info);
    ITEM_INFO out;
    // Fills the record with 0xEE bytes so that a field GetInfo failed to copy would differ from
    // the sample.
    std::memset(&out, 0xEE, sizeof out);
    item.GetInfo(&out);
    ExpectSameInfo(out, info);
}

TEST(ItemBase, DefaultsAndConstantItem) {
    struct Case {
        const char* name;
        C_ITEM* item;
        int32_t get_status, get_value, set_status;
    };
    C_ITEM plain(SampleInfo());
    C_CONST_ITEM constant(SampleInfo(-17));
    // Where value stays 0x22222222, the item left the pattern alone. The constant is negative, so
    // a lost sign would show too.
    const Case cases[] = {
        {"C_ITEM", &plain, ITEM_STATUS_UNSUPPORTED, 0x22222222, ITEM_STATUS_UNSUPPORTED},
        {"C_CONST_ITEM", &constant, ITEM_STATUS_OK, -17, ITEM_STATUS_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ITEM_STATUS s = PatternStatus();
        c.item->GetItem(&s);
        EXPECT_EQ(s.Status, c.get_status);
        EXPECT_EQ(s.value, c.get_value);
        s = PatternStatus();
        // Asks for both operations, so the refusal cannot come from an empty request.
        s.operation = ITEM_OP_STORE | ITEM_OP_APPLY;
        c.item->SetItem(&s);
        EXPECT_EQ(s.Status, c.set_status);
        EXPECT_EQ(s.value, 0x22222222);
    }
}

TEST(CachedItem, ReportsDefaultWhenTheStoreHoldsValue) {
    struct Case {
        int32_t store;
        int32_t status;
    };
    // The descriptor's default is 5. A store of 5 gives 0x21, which is the plain status 1 with bit
    // 0x20 added; 4 and 0 give 1 alone.
    for (const Case& c : {Case{5, 0x21}, Case{4, 1}, Case{0, 1}}) {
        // A new item for each case, since a cached value would hide the next store value.
        StoreItem item(SampleInfo(5));
        item.store = c.store;
        ITEM_STATUS s = PatternStatus();
        item.GetItem(&s);
        EXPECT_EQ(s.Status, c.status) << c.store;
        EXPECT_EQ(s.value, c.store);
    }
}

TEST(CachedItem, ReadsTheStoreOnceThenServesTheCache) {
    StoreItem item(SampleInfo());
    item.store = 3;
    ITEM_STATUS s = PatternStatus();
    item.GetItem(&s);
    item.store = 4;  // changed behind the item's back
    s = PatternStatus();
    item.GetItem(&s);
    // A second raw read would have returned 4.
    EXPECT_EQ(s.value, 3);
    EXPECT_EQ(item.reads, 1);
}

TEST(CachedItem, SetWithoutStoreChangesNothing) {
    StoreItem item(SampleInfo());
    item.store = 3;
    ITEM_STATUS s = PatternStatus();
    // Fills the cache with 3. If SetItem then wrongly kept the 9, the last GetItem would return
    // it.
    item.GetItem(&s);
    s = PatternStatus();
    s.value = 9;
    s.operation = ITEM_OP_APPLY;
    item.SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(item.writes, 0);
    EXPECT_EQ(item.store, 3);
    s = PatternStatus();
    item.GetItem(&s);
    EXPECT_EQ(s.value, 3);
}

TEST(CachedItem, StoreBeforeAnyReadFillsTheCache) {
    StoreItem item(SampleInfo());
    // Differs from the 6 written below, so a value taken from the old store could not pass.
    item.store = 3;
    ITEM_STATUS s = PatternStatus();
    s.value = 6;
    s.operation = ITEM_OP_STORE;
    item.SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(item.writes, 1);
    EXPECT_EQ(item.store, 6);
    s = PatternStatus();
    item.GetItem(&s);
    EXPECT_EQ(s.value, 6);
    // The 6 came from the cache that SetItem filled, as ReadRaw was never called.
    EXPECT_EQ(item.reads, 0);
}

TEST(CachedItem, WithoutABackingStoreEveryReadTriesAgain) {
    BareCachedItem item(SampleInfo());
    for (int i = 1; i <= 3; ++i) {
        ITEM_STATUS s = PatternStatus();
        item.GetItem(&s);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, -1);
        // The -1 is not kept as a cached value: the count rises with every GetItem, 1, 2, 3.
        EXPECT_EQ(item.reads, i);
    }
}

// ---- wrappers ----------------------------------------------------------------

class Wrappers : public PluginTest {};

TEST_F(Wrappers, StatusSetByTheItemPassesWithoutTrace) {
    C_ITEM plain(SampleInfo());
    C_CONST_ITEM constant(SampleInfo(8));
    struct Case {
        const char* name;
        void (*wrapper)(C_ITEM*, ITEM_STATUS*);
        C_ITEM* item;
        int32_t status;
    };
    const Case cases[] = {
        {"read of C_ITEM default", ReadWrapper, &plain, ITEM_STATUS_UNSUPPORTED},
        {"write of C_ITEM default", WriteWrapper, &plain, ITEM_STATUS_UNSUPPORTED},
        {"read of a constant", ReadWrapper, &constant, ITEM_STATUS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ITEM_STATUS s = PatternStatus();
        c.wrapper(c.item, &s);
        EXPECT_EQ(s.Status, c.status);
    }
    // Checked after all three calls: a wrapper stays silent once the item has set a status, even
    // an unsupported one.
    EXPECT_TRUE(lines().empty());
}

TEST_F(Wrappers, MissingStatusStaysInvalidWithOneTrace) {
    SilentItem item(ItemDesc(0x000600A0).info());
    struct Case {
        void (*wrapper)(C_ITEM*, ITEM_STATUS*);
        const char* line;
    };
    const Case cases[] = {
        {ReadWrapper, "item 000600A0 GetItem function return invalid status\r\n"},
        {WriteWrapper, "item 000600A0 SetItem function return invalid status\r\n"},
    };
    for (const Case& c : cases) {
        // Drops the previous case's line so that the count of one below belongs to this call.
        board().debug_lines.clear();
        ITEM_STATUS s = PatternStatus();
        s.operation = ITEM_OP_STORE;
        // Copied after operation is set, so Status is the only field that may differ afterwards.
        ITEM_STATUS before = s;
        c.wrapper(&item, &s);
        EXPECT_EQ(s.Status, ITEM_STATUS_INVALID);
        // No other field of the host's record is touched.
        before.Status = ITEM_STATUS_INVALID;
        ExpectSameRecord(s, before);
        // Stops the test here if no line was traced, as lines()[0] would then read past the end.
        ASSERT_EQ(lines().size(), 1u);
        EXPECT_EQ(lines()[0], c.line);
    }
}

}  // namespace
