// End to end: the plug-in DLL as shipped, loaded on the simulated board with
// its processor, under Wine. The group 0x03 items are registered with their
// descriptors, and reads and writes through the callbacks they registered
// reach the simulated MSRs and overclocking mailbox.
#include <cstring>

#include "support/plugin_wine.h"

namespace {

// Set once by the environment before the first test. The tests share this one loaded plug-in, so
// item state such as the selected core slot carries over from one test to the next.
HMODULE g_plugin;

class TuningEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_plugin = LoadPluginWithCpu(PLUGIN_DLL_PATH, "", nullptr);
        // A fatal failure here makes GoogleTest skip the tests, so none of them runs against a
        // plug-in that did not load.
        ASSERT_NE(g_plugin, nullptr);
    }
    // Gives kernel32's own GetSystemFirmwareTable back.
    void TearDown() override { SimAcpi_FirmwareTableService(0); }
};

// The 32-bit records the DLL exchanges with the host.
struct Info {
    // Name travels as a 32-bit address, so it is widened through uintptr_t before use as a
    // pointer.
    uint32_t Id, Name, Flags;
    int32_t Value, Min, Step, Count;
    uint32_t Options;
    int32_t Low, High;
};
static_assert(sizeof(Info) == 40, "ITEM_INFO");

int32_t Index(uint32_t id) { return RefHostFind(id); }

// An id that is not registered fails the test and yields an all-zero record; the host is not
// called with index -1.
Info InfoOf(uint32_t id) {
    Info info = {};
    int32_t i = Index(id);
    EXPECT_GE(i, 0) << std::hex << id;
    if (i >= 0) RefHostInfo(uint32_t(i), reinterpret_cast<ITEM_INFO*>(&info));
    return info;
}

ITEM_STATUS Status(int32_t value = 0, uint32_t operation = 0) {
    ITEM_STATUS s = {};
    // A status the tests do not expect, so a callback that leaves the field alone is not taken for
    // a success.
    s.Status = 0x5A5A;
    s.value = value;
    s.operation = operation;
    return s;
}

// The record is passed by value and the filled copy returned, but Buffer still points at the
// caller's memory, which the item fills in place. The id must be registered, since the index is
// not checked here.
ITEM_STATUS Read(uint32_t id, ITEM_STATUS s = Status()) {
    RefHostRead(uint32_t(Index(id)), &s);
    return s;
}

ITEM_STATUS Write(uint32_t id, ITEM_STATUS s) {
    RefHostWrite(uint32_t(Index(id)), &s);
    return s;
}

// Asks the simulated processor directly, bypassing the plug-in, so a write is checked
// independently of the item's own read.
uint64_t Msr(uint32_t index) {
    uint64_t v = 0;
    EXPECT_EQ(SimProcessor_ReadMsr(index, &v), 1);
    return v;
}

struct DescCase {
    uint32_t id;
    const char* name;
    uint32_t flags;
    int32_t value, min, step, count;
};
// On the processor as the board ships (sim/devices/processor.h).
const DescCase kDescs[] = {
    {0x03010011, "BCLK Frequency", 0x40000000, 6000, int32_t(0xFF009C40), 10, 49801},
    {0x03010060, "CPU Graphics Frequency", 0x48000000, 32, 0x02000001, 1, 60},
    {0x030600F0, "Physical performance core select", 0x40000000, 0, 0, 0, 8},
    {0x030600F5, "Physical efficient core select", 0x40000000, 0, 0, 0, 8},
    {0x030600F9, "Default Performance Core Ratio", 0x20000000, 0, 8, 1, 76},
    {0x03060013, "Performance Core Ratio", 0x40000000, 0, 36, 1, 70 - 36 + 1},
    {0x03060015, "Efficient Core Ratio", 0x40000000, 0, 8, 1, 70 - 8 + 1},
    {0x030600FD, "CPU Cache Ratio", 0, 0, 8, 1, 60 - 8 + 1},
    {0x03060F0A, "AVX Offset", 0x08000000, 0, 0, 1, 31},
    {0x030D0012, "Global Core SVID Voltage", 0x08000000, 0, 0, 0, 0},
    {0x030D0022, "CPU System Agent Voltage", 0x08000000, 0, 0, 0, 0},
    {0x030D0026, "CPU L2 Voltage", 0x08000000, 0, 0, 0, 0},
    {0x030D0028, "Cache SVID Voltage", 0x08000000, 0, 0, 0, 0},
};

TEST(Tuning, ItemsRegisteredInChainOrderWithTheirDescriptors) {
    int32_t header = Index(0x030600A0);
    ASSERT_GE(header, 0);
    int32_t previous = header;
    for (const DescCase& c : kDescs) {
        SCOPED_TRACE(c.name);
        int32_t i = Index(c.id);
        // Also catches an item that is missing: its index of -1 is below the header's.
        ASSERT_GT(i, previous);
        previous = i;
        Info info = InfoOf(c.id);
        EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(info.Name)), c.name);
        EXPECT_EQ(info.Flags, c.flags);
        EXPECT_EQ(info.Value, c.value);
        EXPECT_EQ(info.Min, c.min);
        EXPECT_EQ(info.Step, c.step);
        EXPECT_EQ(info.Count, c.count);
        EXPECT_EQ(info.Options, 0u);
        EXPECT_EQ(info.Low, 0);
        EXPECT_EQ(info.High, 0);
    }
    // The support objects are never registered.
    for (uint32_t id : {0x0300FF13u, 0x0300FF20u, 0x03FF0001u, 0x03FF0090u, 0x03FF0020u}) EXPECT_EQ(Index(id), -1);
}

TEST(Tuning, ARatioWriteReachesTheRatioLimitsAndTheMailbox) {
    uint64_t before = Msr(0x1AD);
    ASSERT_EQ(Write(0x030600F0, Status(2)).Status, ITEM_STATUS_OK);  // slot 2
    // The value is an index above the item's minimum ratio of 36, so 12 means ratio 48.
    EXPECT_EQ(Write(0x03060013, Status(12, ITEM_OP_APPLY)).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Msr(0x1AD), before);  // staged only
    // Leaves the single slot; the next apply then sends what was staged, and its own value of 0
    // does not replace the 12.
    ASSERT_EQ(Write(0x030600F0, Status(0xFF)).Status, ITEM_STATUS_OK);
    uint32_t requests = SimProcessor_RequestCount();
    EXPECT_EQ(Write(0x03060013, Status(0, ITEM_OP_APPLY)).Status, ITEM_STATUS_OK);
    // Slot 2 is bits 16 to 23. Only that byte may change, here to 48 (0x30).
    EXPECT_EQ(Msr(0x1AD), (before & ~0xFF0000ull) | uint64_t(36 + 12) << 16);
    EXPECT_EQ(SimProcessor_VfWord(0) & 0xFF, uint32_t(36 + 12));
    ASSERT_EQ(SimProcessor_RequestCount(), requests + 2);  // V/F read, then write
    uint32_t iface = 0;
    // Requests are numbered from zero, so requests + 1 is the second of the two new ones, the
    // write.
    SimProcessor_Request(requests + 1, &iface, nullptr);
    EXPECT_EQ(iface, 0x11u);
    // And the read of slot 2.
    Write(0x030600F0, Status(2));
    ITEM_STATUS s = Read(0x03060013);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 12);
}

TEST(Tuning, AnInternalVoltageTableComesAndGoesThroughTheMailbox) {
    // -50 mV offset, 1200 mV target, mode 1.
    SimProcessor_SetVfWord(2, 0x2A | 1229u << 8 | 1u << 20 | 0x7CDu << 21);
    uint32_t table[24];
    // The fill shows how far the item writes: 88 bytes are 22 words, so words 22 and 23 must keep
    // it.
    for (uint32_t& w : table) w = 0xA5A5A5A5u;
    ITEM_STATUS s = Status();
    s.BufferSize = 88;
    s.Buffer = table;
    s = Read(0x030D0028, s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.BufferSize, 88u);
    // Each sub-item takes seven words, with its value in the second. Offset index 999 stands for 0
    // mV, so -50 mV is 949. The register holds 0x7CD, which is -51 in 11 bits, at 1.024 counts per
    // mV.
    EXPECT_EQ(table[1], 949u);          // offset index
    EXPECT_EQ(table[8], 1200u - 250u);  // target index
    EXPECT_EQ(table[15], 1u);           // mode
    EXPECT_EQ(table[21], 0xFFFFFFFFu);
    EXPECT_EQ(table[22], 0xA5A5A5A5u);

    // Key and value pairs up to the 0xFFFFFFFF terminator: offset +20 mV, then mode 0. Key 1, the
    // target, is left out and must keep its value.
    uint32_t list[] = {0, 999 + 20, 2, 0, 0xFFFFFFFFu};
    ITEM_STATUS w = Status();
    w.BufferSize = sizeof list;
    w.Buffer = list;
    EXPECT_EQ(Write(0x030D0028, w).Status, ITEM_STATUS_OK);
    // 20 mV is 20.48 counts, stored as 20. The mode bit 20 is now clear, while the low byte and
    // the target of 1229 counts survive.
    EXPECT_EQ(SimProcessor_VfWord(2), 0x2Au | 1229u << 8 | 20u << 21);  // unlimited bins keep the target
    EXPECT_EQ(SimProcessor_FivrWord() & 0x8, 0u);                       // Flag3 cleared first
}

// Lists the shipped DLL refuses before any request reaches the mailbox, and
// one it reads at an odd address.
TEST(Tuning, InternalVoltageListsOutsideTheSubItemsAreRefused) {
    struct Case {
        const char* what;
        uint32_t id;
        uint32_t key, value;
    };
    // Target index 3749 is 3999 mV, or 4095 counts, the most 12 bits hold; 3750 gives 4096, which
    // would wrap to 0. Offset index 1999 is +1000 mV, or 1024 counts, one past the signed 11-bit
    // maximum.
    const Case cases[] = {
        {"core target 3749 (4095 counts)", 0x030D0012, 1, 3749},
        {"core target 3750 (wraps to no target)", 0x030D0012, 1, 3750},
        {"core target at Count", 0x030D0012, 1, 1671},
        {"core offset 1999", 0x030D0012, 0, 1999},
        {"core offset 0x80000000", 0x030D0012, 0, 0x80000000u},
        {"system agent offset 1000", 0x030D0022, 0, 1000},
        {"cache mode 2", 0x030D0028, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t vf[6];
        for (uint32_t d = 0; d < 6; ++d) vf[d] = SimProcessor_VfWord(d);
        uint32_t requests = SimProcessor_RequestCount();
        // A valid mode pair comes first, so an item that applied pairs as it read them would show
        // up below.
        uint32_t list[] = {2, 1, c.key, c.value, 0xFFFFFFFFu, 0};
        ITEM_STATUS w = Status();
        w.BufferSize = sizeof list;
        w.Buffer = list;
        EXPECT_EQ(Write(c.id, w).Status, ITEM_STATUS_FAILED);
        EXPECT_EQ(SimProcessor_RequestCount(), requests);  // nothing asked of the processor
        for (uint32_t d = 0; d < 6; ++d) EXPECT_EQ(SimProcessor_VfWord(d), vf[d]) << d;
    }
    // At an odd address the list is still read as written.
    SimProcessor_SetVfWord(2, 0);
    const uint32_t words[] = {0, 949, 1, 950, 2, 1, 0xFFFFFFFFu, 0};
    uint8_t bytes[sizeof words + 8];
    // Copied bytewise because the target need not be aligned for 32-bit stores. The 8 spare bytes
    // leave room for the shift by 3.
    std::memcpy(bytes + 3, words, sizeof words);
    ITEM_STATUS w = Status();
    w.BufferSize = sizeof words;
    w.Buffer = bytes + 3;
    EXPECT_EQ(Write(0x030D0028, w).Status, ITEM_STATUS_OK);
    // The same -50 mV, 1200 mV and mode 1 as in the table test, now encoded by the plug-in; the
    // low byte stays 0 as set above.
    EXPECT_EQ(SimProcessor_VfWord(2), 0x7CDu << 21 | 1u << 20 | 1229u << 8);
}

}  // namespace

// The environment has to be added before RUN_ALL_TESTS; GoogleTest then owns and deletes it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new TuningEnvironment);
    return RUN_ALL_TESTS();
}
