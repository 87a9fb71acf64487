// The group 0x03 chain: its header, its support objects on the two
// overclocking variables and their order.
#include <gtest/gtest.h>

#include "items/tuning/tuning_support.h"
#include "plugin/dllmain.h"
#include "support/tuning_fixture.h"

namespace {

// Checks the tuning chain at two levels: the objects it leaves behind once the plugin is attached,
// and the raw step table. Each support object stands for one byte, either in the AP data variable,
// which is only read, or in the settings variable, which can also be stored to. Two tests walk the
// same rows, one to read and store, the other to show that the objects stay out of the host's list
// and the trace. The last test attaches nothing, because it reads only the step table.
struct SupportCase {
    C_NVRAM_ITEM** object;
    uint32_t id;
    bool ap_data;  // else the settings variable
    uint32_t offset;
};

// Eleven AP data bytes come first, then 21 settings bytes, in the order the chain lists them. The
// ids have gaps, such as 0x0300FF18 between the fifth and sixth core ratio, so they cannot be
// computed from the array index.
const SupportCase kSupport[] = {
    {&ApPerfCoreDefaultRatio[0], 0x0300FF13, true, 2}, {&ApPerfCoreDefaultRatio[1], 0x0300FF14, true, 3},
    {&ApPerfCoreDefaultRatio[2], 0x0300FF15, true, 4}, {&ApPerfCoreDefaultRatio[3], 0x0300FF16, true, 5},
    {&ApPerfCoreDefaultRatio[4], 0x0300FF17, true, 6}, {&ApPerfCoreDefaultRatio[5], 0x0300FF19, true, 7},
    {&ApPerfCoreDefaultRatio[6], 0x0300FF1A, true, 8}, {&ApPerfCoreDefaultRatio[7], 0x0300FF1B, true, 9},
    {&ApPerfCoreCount, 0x0300FF20, true, 0},           {&ApEffCoreCount, 0x0300FF21, true, 1},
    {&ApEffCoreMinRatio, 0x0300FF23, true, 11},        {&OcmrPerfRatioMode, 0x03FF0001, false, 0x34},
    {&OcmrPerfCoreRatio[0], 0x03FF0002, false, 0x35},  {&OcmrPerfCoreRatio[1], 0x03FF0003, false, 0x36},
    {&OcmrPerfCoreRatio[2], 0x03FF0004, false, 0x37},  {&OcmrPerfCoreRatio[3], 0x03FF0005, false, 0x38},
    {&OcmrPerfCoreRatio[4], 0x03FF0006, false, 0x39},  {&OcmrPerfCoreRatio[5], 0x03FF0007, false, 0x3A},
    {&OcmrPerfCoreRatio[6], 0x03FF0008, false, 0x3B},  {&OcmrPerfCoreRatio[7], 0x03FF0009, false, 0x3C},
    {&OcmrEffRatioMode, 0x03FF0011, false, 0x46},      {&OcmrEffCoreRatio[0], 0x03FF0012, false, 0x47},
    {&OcmrEffCoreRatio[1], 0x03FF0013, false, 0x48},   {&OcmrEffCoreRatio[2], 0x03FF0014, false, 0x49},
    {&OcmrEffCoreRatio[3], 0x03FF0015, false, 0x4A},   {&OcmrEffCoreRatio[4], 0x03FF0016, false, 0x4B},
    {&OcmrEffCoreRatio[5], 0x03FF0017, false, 0x4C},   {&OcmrEffCoreRatio[6], 0x03FF0018, false, 0x4D},
    {&OcmrEffCoreRatio[7], 0x03FF0019, false, 0x4E},   {&OcmrGraphicsRatio, 0x03FF0050, false, 0x32},
    {&OcmrCoreVrmVoltage, 0x03FF0090, false, 0x15E},   {&OcmrDramVoltageStep, 0x03FF0020, false, 0x1AE},
};

TEST_F(TuningTest, SupportObjectsReadAndStoreTheirByte) {
    Attach();
    ASSERT_EQ(sizeof kSupport / sizeof kSupport[0], 32u);
    for (const SupportCase& c : kSupport) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.id);
        // The row holds the address of the pointer, so the object is looked up here, after
        // Attach().
        C_NVRAM_ITEM* object = *c.object;
        ASSERT_NE(object, nullptr);
        ITEM_INFO info;
        object->GetInfo(&info);
        ExpectSameDescriptor(info, ItemDesc(c.id).info());
        const char* variable = c.ap_data ? kApData : kSettings;
        // Seeds a non-zero byte from 0x40 to 0x7F that depends on the offset: 0x15E gives 0x5E.
        SetVariableByte(variable, c.offset, uint8_t(0x40 + (c.offset & 0x3F)));
        ITEM_STATUS s = PatternStatus();
        object->GetItem(&s);
        // Masked, so other status bits may accompany OK.
        EXPECT_EQ(s.Status & ITEM_STATUS_OK, ITEM_STATUS_OK);
        if (c.ap_data) continue;  // AP data is read only
        // The settings bytes already hold what the firmware left; store one.
        s = PatternStatus();
        s.value = 0x77;
        s.operation = ITEM_OP_STORE;
        object->SetItem(&s);
        EXPECT_EQ(VariableByte(variable, c.offset), 0x77);
    }
}

TEST_F(TuningTest, SupportObjectsAreNeitherTracedNorRegistered) {
    Attach();
    for (const SupportCase& c : kSupport) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.id);
        EXPECT_EQ(RefHostFind(c.id), -1);
        for (const std::string& line : lines()) EXPECT_EQ(line.find(Hex8(c.id)), std::string::npos) << line;
    }
    // The header is the chain's first registration, after the six general items.
    EXPECT_EQ(RefHostFind(0x030600A0), 6);
}

}  // namespace

namespace {

// The group's chain, step by step: the header, the AP data and settings
// support objects, then the visible items in registration order.
TEST(TuningChain, StepsInTheirOrder) {
    const uint32_t expected[] = {
        0x030600A0, 0x0300FF13, 0x0300FF14, 0x0300FF15, 0x0300FF16, 0x0300FF17, 0x0300FF19, 0x0300FF1A, 0x0300FF1B,
        0x0300FF20, 0x0300FF21, 0x0300FF23, 0x03FF0001, 0x03FF0002, 0x03FF0003, 0x03FF0004, 0x03FF0005, 0x03FF0006,
        0x03FF0007, 0x03FF0008, 0x03FF0009, 0x03FF0011, 0x03FF0012, 0x03FF0013, 0x03FF0014, 0x03FF0015, 0x03FF0016,
        0x03FF0017, 0x03FF0018, 0x03FF0019, 0x03FF0050, 0x03FF0090, 0x03FF0020, 0x03010011, 0x03010060, 0x030600F0,
        0x030600F5, 0x030600F9, 0x03060013, 0x03060015, 0x030600FD, 0x03060F0A, 0x030D0012, 0x030D0022, 0x030D0026,
        0x030D0028, 0x03020027, 0x0302001B, 0x03020034, 0x03020035, 0x03020036, 0x03020037, 0x03020038, 0x03020039,
        0x03020061, 0x030E0010, 0x030E0014, 0x030E0016, 0x030E0017, 0x030E0018, 0x030E0020, 0x030E0021, 0x030E0023,
        0x030E0025, 0x030E0019, 0x030E001A,
    };
    constexpr size_t kCount = sizeof expected / sizeof expected[0];
    // One header, 11 AP data objects, 21 settings objects and 33 visible items make 66. A step
    // added to the chain needs its id in the list and the matching term raised here.
    ASSERT_EQ(kCount, 1u + 11 + 21 + 33);
    size_t n = 0;
    for (const ItemStep* step = kChainTuning; step->kind != StepKind::End; ++step, ++n) {
        SCOPED_TRACE(n);
        // Stops before the list is read past its end if the chain is longer; a shorter chain is
        // caught by the count after the loop.
        ASSERT_LT(n, kCount);
        EXPECT_EQ(step->info.Id, expected[n]) << std::hex << step->info.Id;
        // Support objects between the header and the first visible item.
        bool support = n >= 1 && n < 33;
        // Positions 1 to 32 are the 11 + 21 support objects, so a visible item placed among them
        // fails here.
        EXPECT_EQ(step->kind, support ? StepKind::Support : StepKind::Item);
    }
    EXPECT_EQ(n, kCount);
}

}  // namespace
