// Group 0x09 on the default firmware: "Customized ratio setting" against the
// processor's MSR_PLATFORM_INFO and "Nexo Overclocking" against the core VRM
// voltage setting.
#include <string>
#include <vector>

#include "items/settings/oc_profile.h"
#include "platform/cpu.h"
#include "support/case_table.h"
#include "support/settings_fixture.h"

namespace {

// The item ids double as trace text: the registration test looks for this one as "09060001", so a
// changed id needs the strings in that test changed too.
constexpr uint32_t kCustomRatio = 0x09060001;
constexpr uint32_t kOcMode = 0x09080000;
// Both offsets count from the start of the variable behind OCMR_SETTINGS_BINDING. The mode byte of
// the same variable sits at offset 0x00 and is written out as a literal below.
constexpr uint32_t kCustomRatioOffset = 0x34;
constexpr uint32_t kCoreVrmVoltageOffset = 0x15E;

class OcProfileTest : public SettingsTest {
protected:
    // The MSR value has to be in place before Attach, because by the time Attach returns the ratio
    // item has already been registered or kept internal according to it.
    void AttachWithPlatformInfo(uint64_t platform_info) {
        board().msrs[MSR_PLATFORM_INFO] = platform_info;
        Attach();
    }
};

struct CustomRatioIsInternalWithoutProgrammableTurboRatiosCase {
    const char* what;
    uint64_t platform_info;
    bool registered;
};
// Bit 28 alone decides. The second case sets the other 63 bits and must still fail, and 1ull << 60
// is bit 28 of the upper 32 bits, which catches a test made on the wrong half. 0x70012800 has bits
// 28 to 30 set among others, so a comparison with the exact value 1 << 28 would fail there.
const CustomRatioIsInternalWithoutProgrammableTurboRatiosCase
    kCustomRatioIsInternalWithoutProgrammableTurboRatiosCases[] = {
        {"nothing set", 0, false},
        {"every bit but 28", 0xFFFFFFFFFFFFFFFFull & ~(1ull << 28), false},
        {"bit 28 of the high half only", 1ull << 60, false},
        {"bit 28", 1ull << 28, true},
        {"bit 28 among others", 0x0000000070012800ull, true},
};
class CustomRatioIsInternalWithoutProgrammableTurboRatios
    : public OcProfileTest,
      public ::testing::WithParamInterface<CustomRatioIsInternalWithoutProgrammableTurboRatiosCase> {};

TEST_P(CustomRatioIsInternalWithoutProgrammableTurboRatios, Case) {
    const CustomRatioIsInternalWithoutProgrammableTurboRatiosCase& c = GetParam();
    AttachWithPlatformInfo(c.platform_info);
    EXPECT_EQ(Registration(kCustomRatio) >= 0, c.registered);
    EXPECT_TRUE(Traced(c.registered ? "register item 09060001\r\n" : "register internal item 09060001\r\n"));
    // An internal item is built but not listed with the host, so its info is fetched through the
    // global pointer, which must be set in both outcomes.
    ASSERT_NE(OcProfileCustomRatio, nullptr);
    ITEM_INFO info;
    OcProfileCustomRatio->GetInfo(&info);
    // The two flag words differ in 0x04000000 alone, the bit that goes with the internal case.
    EXPECT_EQ(info.Flags, c.registered ? 0x40000000u : 0x44000000u);
}
INSTANTIATE_TEST_SUITE_P(Cases, CustomRatioIsInternalWithoutProgrammableTurboRatios,
                         ::testing::ValuesIn(kCustomRatioIsInternalWithoutProgrammableTurboRatiosCases), CaseName());

struct StoredRatioCase {
    const char* what;
    uint8_t stored;
};
// The bytes include 2 itself, its neighbours and both ends of the byte range, so a value passed
// through or clamped from the variable would show up as something other than 2.
const StoredRatioCase kCustomRatioAlwaysReportsTwoCases[] = {
    {"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"0xFF", 0xFF},
};
class CustomRatioAlwaysReportsTwo : public OcProfileTest, public ::testing::WithParamInterface<StoredRatioCase> {};

TEST_P(CustomRatioAlwaysReportsTwo, Case) {
    uint8_t stored = GetParam().stored;
    PutByte(OCMR_SETTINGS_BINDING, kCustomRatioOffset, stored);
    AttachWithPlatformInfo(1ull << 28);
    ITEM_INFO info = Info(kCustomRatio);
    EXPECT_STREQ(info.Name, "Customized ratio setting");
    EXPECT_EQ(info.Count, 4);
    // Counted after Attach and Info, so that the difference below belongs to the reads alone.
    size_t gets = Gets();
    ITEM_STATUS s = Read(kCustomRatio);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 2);
    // The read still went to the variable once, to fill the cache.
    EXPECT_EQ(Gets(), gets + 1);
    EXPECT_EQ(mailbox().requests.back().offset, kCustomRatioOffset);
    // The second read is answered from the cache: the count stays at one get above the starting
    // point.
    Read(kCustomRatio);
    EXPECT_EQ(Gets(), gets + 1);
}
INSTANTIATE_TEST_SUITE_P(Cases, CustomRatioAlwaysReportsTwo, ::testing::ValuesIn(kCustomRatioAlwaysReportsTwoCases),
                         CaseName());

struct CustomRatioStoreCase {
    const char* what;
    int32_t value;
    uint32_t operation;
    int32_t stored;  // the byte afterwards
};
// 0x11 is the byte seeded before each case and no case writes it, so finding it afterwards means
// nothing was stored. That happens for 255 with or without the apply bit, and for 2 when the store
// bit is absent.
const CustomRatioStoreCase kCustomRatioStoresAnythingButTwoHundredFiftyFiveCases[] = {
    {"255 stored", 255, ITEM_OP_STORE, 0x11}, {"255 stored and applied", 255, ITEM_OP_STORE | ITEM_OP_APPLY, 0x11},
    {"2 stored", 2, ITEM_OP_STORE, 2},        {"0 stored", 0, ITEM_OP_STORE, 0},
    {"2 applied", 2, ITEM_OP_APPLY, 0x11},
};
class CustomRatioStoresAnythingButTwoHundredFiftyFive : public OcProfileTest,
                                                        public ::testing::WithParamInterface<CustomRatioStoreCase> {};

TEST_P(CustomRatioStoresAnythingButTwoHundredFiftyFive, Case) {
    const CustomRatioStoreCase& c = GetParam();
    PutByte(OCMR_SETTINGS_BINDING, kCustomRatioOffset, 0x11);
    AttachWithPlatformInfo(1ull << 28);
    size_t sets = Sets().size();
    // The status is OK even when the value is dropped, so a caller can't tell a refused 255 from a
    // stored value by the status.
    EXPECT_EQ(Write(kCustomRatio, c.value, c.operation).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Byte(OCMR_SETTINGS_BINDING, kCustomRatioOffset), c.stored);
    // The expected number of sets follows from the byte: an untouched 0x11 means no mailbox set at
    // all, any other result exactly one.
    EXPECT_EQ(Sets().size(), sets + (c.stored == 0x11 ? 0 : 1));
}
INSTANTIATE_TEST_SUITE_P(Cases, CustomRatioStoresAnythingButTwoHundredFiftyFive,
                         ::testing::ValuesIn(kCustomRatioStoresAnythingButTwoHundredFiftyFiveCases), CaseName());

TEST_F(OcProfileTest, ModeNamesWithTheTwoUnnamedSlots) {
    Attach();
    ITEM_INFO info = Info(kOcMode);
    EXPECT_STREQ(info.Name, "Nexo Overclocking");
    EXPECT_EQ(info.Flags, 0u);
    // The count and the pointer are asserted, not just expected, because the loop below indexes
    // six options.
    ASSERT_EQ(info.Count, 6);
    ASSERT_NE(info.Options, nullptr);
    // The index is the mode number. Slots 2 and 4 stay in the list as null pointers so that 3
    // remains "Profile" and 5 remains "Memory EPP"; code that prints the options has to allow for
    // null.
    const char* const expected[6] = {"Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        if (expected[i])
            EXPECT_STREQ(info.Options[i], expected[i]);
        else
            EXPECT_EQ(info.Options[i], nullptr);
    }
}

// Through the chain: the mode item reads the tuning chain's object on the
// core VRM voltage setting.
struct ModeCase {
    const char* what;
    uint8_t mode, vrm;
    int32_t value;
};
// Any non-zero voltage byte turns the value into 1, "Manual", whatever mode is stored: mode 5 with
// voltage 1 reads 1, while mode 3 with voltage 0 reads 3.
const ModeCase kModeReadsTheTuningChainsCoreVrmVoltageCases[] = {
    {"mode 0 vrm 0", 0, 0, 0},
    {"mode 0 vrm 0x20", 0, 0x20, 1},
    {"mode 3 vrm 0", 3, 0, 3},
    {"mode 5 vrm 1", 5, 1, 1},
};
class ModeReadsTheTuningChainsCoreVrmVoltage : public OcProfileTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeReadsTheTuningChainsCoreVrmVoltage, Case) {
    const ModeCase& c = GetParam();
    PutByte(OCMR_SETTINGS_BINDING, 0x00, c.mode);
    PutByte(OCMR_SETTINGS_BINDING, kCoreVrmVoltageOffset, c.vrm);
    Attach();
    ITEM_STATUS s = Read(kOcMode);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, c.value);
    // A write goes to the mode byte even while the voltage setting makes the item read as 1.
    EXPECT_EQ(Write(kOcMode, 3, ITEM_OP_STORE).Status, ITEM_STATUS_OK);
    EXPECT_EQ(Byte(OCMR_SETTINGS_BINDING, 0x00), 3);
}
INSTANTIATE_TEST_SUITE_P(Cases, ModeReadsTheTuningChainsCoreVrmVoltage,
                         ::testing::ValuesIn(kModeReadsTheTuningChainsCoreVrmVoltageCases), CaseName());

// The mode item on a core VRM voltage setting object of the test's own (the
// tuning chain's object on settings byte 0x15E).
C_NVRAM_ITEM* g_core_vrm_voltage;

class OcModeTest : public SettingsTest {
protected:
    void TearDown() override {
        // The pointer may refer to an object on the stack of the test body, which is gone by now.
        // Without this reset the next test in the process would start with a dangling pointer, and
        // the test without a voltage object relies on null.
        g_core_vrm_voltage = nullptr;
        SettingsTest::TearDown();
    }
    // Repeats the name and option count of the registered item, for items that the tests build
    // themselves.
    static ITEM_INFO ModeInfo() { return ItemDesc(kOcMode).Name("Nexo Overclocking").Count(6).info(); }
};

const ModeCase kReportsManualWhileACoreVrmVoltageIsSetCases[] = {
    {"mode 0 vrm 0", 0, 0, 0},       {"mode 0 vrm 5", 0, 5, 1}, {"mode 3 vrm 0", 3, 0, 3},
    {"mode 5 vrm 0x80", 5, 0x80, 1}, {"mode 3 vrm 1", 3, 1, 1}, {"mode 5 vrm 0", 5, 0, 5},
};
class ReportsManualWhileACoreVrmVoltageIsSet : public OcModeTest, public ::testing::WithParamInterface<ModeCase> {};

// Attach is not called here: the item is built on the stack and called directly, so the result
// depends on just the two seeded bytes and the object behind the pointer.
TEST_P(ReportsManualWhileACoreVrmVoltageIsSet, Case) {
    const ModeCase& c = GetParam();
    PutByte(OCMR_SETTINGS_BINDING, 0x00, c.mode);
    PutByte(OCMR_SETTINGS_BINDING, kCoreVrmVoltageOffset, c.vrm);
    C_NVRAM_ITEM vrm(ItemDesc(0x03FF0090).info(), OCMR_SETTINGS_BINDING, 1, kCoreVrmVoltageOffset);
    g_core_vrm_voltage = &vrm;
    // The item is given the address of the pointer, not the object. The voltage object is declared
    // first and so outlives the item.
    C_OC_MODE_ITEM item(ModeInfo(), 1, 0x00, &g_core_vrm_voltage);
    // Taken after both constructors, so the offsets gathered below are those of GetItem alone.
    size_t requests = mailbox().requests.size();
    ITEM_STATUS s = Record();
    item.GetItem(&s);
    EXPECT_EQ(s.value, c.value);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);  // never the default flag, even for a stored 0
    // The voltage setting is read first, then the mode byte.
    std::vector<uint32_t> offsets;
    // Both bytes are read in every case, even when the voltage already settles the answer: mode 0
    // with voltage 5 gives 1 and still fetches offset 0x00.
    for (size_t k = requests; k < mailbox().requests.size(); ++k) offsets.push_back(mailbox().requests[k].offset);
    EXPECT_EQ(offsets, (std::vector<uint32_t>{kCoreVrmVoltageOffset, 0x00}));
}
INSTANTIATE_TEST_SUITE_P(Cases, ReportsManualWhileACoreVrmVoltageIsSet,
                         ::testing::ValuesIn(kReportsManualWhileACoreVrmVoltageIsSetCases), CaseName());

// With a null pointer the voltage byte has no say and the stored 3 comes back as it is.
TEST_F(OcModeTest, WithoutTheVoltageObjectTheStoredModeStands) {
    PutByte(OCMR_SETTINGS_BINDING, 0x00, 3);
    C_OC_MODE_ITEM item(ModeInfo(), 1, 0x00, &g_core_vrm_voltage);
    ITEM_STATUS s = Record();
    item.GetItem(&s);
    EXPECT_EQ(s.value, 3);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
}

TEST_F(OcModeTest, WritesStoreTheModeByte) {
    PutByte(OCMR_SETTINGS_BINDING, 0x00, 0);
    C_OC_MODE_ITEM item(ModeInfo(), 1, 0x00, &g_core_vrm_voltage);
    // Apply without store succeeds but leaves the byte at 0; the second record, with the store
    // bit, is the one that changes it.
    ITEM_STATUS s = Record(5, ITEM_OP_APPLY);
    item.SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(Byte(OCMR_SETTINGS_BINDING, 0x00), 0);
    s = Record(5, ITEM_OP_STORE);
    item.SetItem(&s);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(Byte(OCMR_SETTINGS_BINDING, 0x00), 5);
    s = Record();
    item.GetItem(&s);
    EXPECT_EQ(s.value, 5);
}

}  // namespace
