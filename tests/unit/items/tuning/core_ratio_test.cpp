// Core select and core ratio items on several simulated processors: limits at
// construction, reads per slot, staging, the all-slots apply into the ratio
// limit MSRs and the mailbox, and the store path into the settings variable.
#include <gtest/gtest.h>

#include "items/tuning/core_ratio.h"
#include "support/tuning_fixture.h"

namespace {

// Checks the core select and ratio items by writing through the host interface and looking at the
// descriptors, the limit MSRs, the mailbox record and the settings bytes afterwards. A write to a
// select item picks a slot. A ratio write with slot 0 to 7 selected only stages a ratio, and a
// ratio write with slot 0xFF selected sends all staged slots to the MSR or to the settings
// variable. Ratio values are indices counted from the item's Min, so index 10 with Min 36 is ratio
// 46. Limits are taken during Attach, so a test chooses its board first.
constexpr uint32_t kPerfSelect = 0x030600F0, kEffSelect = 0x030600F5;
constexpr uint32_t kDefaultRatio = 0x030600F9, kPerfRatio = 0x03060013, kEffRatio = 0x03060015;

// Defaults of the simulated processor (sim/devices/processor.h).
constexpr int32_t kNonTurbo = 36, kEffBase = 8, kCoreOcLimit = 70;
// With limited bins these replace kCoreOcLimit as the top of the range: 55 - 36 + 1 = 20
// performance indices and 43 - 8 + 1 = 36 efficient ones.
constexpr int32_t kPerfLimit0 = 55, kEffLimit0 = 43;

// Expected descriptors for one board; an empty variants string is the default processor. The
// highest ratio an item offers is its min + count - 1.
struct LimitCase {
    const char* variants;
    int32_t perf_select_count, eff_select_count;
    int32_t perf_min, perf_count, eff_min, eff_count;
    uint32_t ratio_flags;
};
// Only limited-bins changes the ratio ranges; the other rows keep 70 - 36 + 1 = 35 and 70 - 8 + 1
// = 63 indices. Without efficient cores the select item drops to 0 slots, yet the efficient ratio
// item keeps its full range.
const LimitCase kLimits[] = {
    {"", 8, 8, kNonTurbo, kCoreOcLimit - kNonTurbo + 1, kEffBase, kCoreOcLimit - kEffBase + 1, 0x40000000},
    {"limited-bins", 8, 8, kNonTurbo, kPerfLimit0 - kNonTurbo + 1, kEffBase, kEffLimit0 - kEffBase + 1, 0x40000000},
    {"no-ecores", 8, 0, kNonTurbo, kCoreOcLimit - kNonTurbo + 1, kEffBase, kCoreOcLimit - kEffBase + 1, 0x40000000},
    {"turbo-off", 8, 8, kNonTurbo, kCoreOcLimit - kNonTurbo + 1, kEffBase, kCoreOcLimit - kEffBase + 1, 0x40000000},
    {"fixed-turbo-limits", 8, 8, kNonTurbo, kCoreOcLimit - kNonTurbo + 1, kEffBase, kCoreOcLimit - kEffBase + 1,
     0x40000000},
};

TEST_F(TuningTest, LimitsAndFlagsAtConstruction) {
    for (const LimitCase& c : kLimits) {
        SCOPED_TRACE(c.variants);
        UseBoard(c.variants);
        // Attach has to follow UseBoard in each round, because the descriptors are built from the
        // processor that is present at that moment.
        Attach();
        EXPECT_EQ(Info(kPerfSelect).Count, c.perf_select_count);
        EXPECT_EQ(Info(kPerfSelect).Step, 0);
        EXPECT_EQ(Info(kEffSelect).Count, c.eff_select_count);
        EXPECT_EQ(CoreRatioState.PerfCoreCount, c.perf_select_count);
        ITEM_INFO perf = Info(kPerfRatio), eff = Info(kEffRatio), def = Info(kDefaultRatio);
        EXPECT_STREQ(perf.Name, "Performance Core Ratio");
        EXPECT_STREQ(eff.Name, "Efficient Core Ratio");
        EXPECT_EQ(perf.Min, c.perf_min);
        EXPECT_EQ(perf.Count, c.perf_count);
        EXPECT_EQ(eff.Min, c.eff_min);
        EXPECT_EQ(eff.Count, c.eff_count);
        EXPECT_EQ(perf.Flags, c.ratio_flags);
        EXPECT_EQ(perf.Step, 1);
        // The default ratio item keeps its descriptor.
        ExpectSameDescriptor(def, kCoreRatioRows[ROW_DEFAULT_PERF_RATIO].desc.info());
    }
}

// The core counts come from AP data bytes 0 and 1 once, at construction.
TEST_F(TuningTest, CoreSelectCountsAreReadOnceAtConstruction) {
    struct Case {
        uint32_t item;
        uint32_t offset;
    };
    const Case cases[] = {{kPerfSelect, 0}, {kEffSelect, 1}};
    Attach();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.item);
        EXPECT_EQ(Info(c.item).Count, 8);
        // Changes the count byte behind the item's back. Neither asking for the descriptor nor
        // reading the item may pick up the 3, so a later change of AP data cannot alter the slot
        // range.
        SetVariableByte(kApData, c.offset, 3);
        EXPECT_EQ(Info(c.item).Count, 8);
        EXPECT_EQ(Read(c.item).Status, ITEM_STATUS_OK);
        EXPECT_EQ(Info(c.item).Count, 8);
    }
    EXPECT_EQ(CoreRatioState.PerfCoreCount, 8);
}

TEST_F(TuningTest, FlexRatioIsTheLowestRatioWhenSet) {
    sim::DefaultFirmwareConfig config;
    config.processor.flex_ratio = 40;
    UseBoard(config);
    Attach();
    EXPECT_EQ(Info(kPerfRatio).Min, 40);
    // A higher Min shortens the range from below and leaves its top alone: 70 - 40 + 1 = 31
    // indices, with index 30 still meaning ratio 70.
    EXPECT_EQ(Info(kPerfRatio).Count, kCoreOcLimit - 40 + 1);
    // Ratio limits that cannot be set ignore the flex ratio.
    config.processor.turbo_limits_settable = false;
    // The flex ratio of 40 is still in the config here, so a Min of 36 can only come from the
    // limits not being settable.
    UseBoard(config);
    Attach();
    EXPECT_EQ(Info(kPerfRatio).Min, kNonTurbo);
}

TEST_F(TuningTest, ACoreDomainWithoutCapabilitiesKeepsTheDescriptorCount) {
    sim::DefaultFirmwareConfig config;
    // Domain 0 is the core domain, the source of the upper ratio limit. Without it there is
    // nothing to derive Count from, while Min is still the non-turbo ratio.
    config.processor.domains[0].present = false;  // capabilities answer a completion code
    UseBoard(config);
    Attach();
    EXPECT_EQ(Info(kPerfRatio).Count, 84);
    EXPECT_EQ(Info(kPerfRatio).Min, kNonTurbo);
}

// Reads per slot: the limit byte of the slot less Min, 0 when not above it.
TEST_F(TuningTest, ReadsPerSlot) {
    Attach();
    // Slot n is byte n counted from the low end: slot 0 holds 0x90, slot 1 holds 0 and slot 7
    // holds 0x20.
    board().msrs[0x1AD] = 0x2030405060700090ull;  // slot 1 at 0 (below Min)
    board().msrs[0x650] = 0x0A0B0C0D0E0F1011ull;
    // The per-core default ratios follow the two count bytes, so core 3 is at offset 5. This item
    // counts from 8, which makes ratio 50 read as index 42.
    SetVariableByte(kApData, 2 + 3, 50);  // default ratio of performance core 3
    struct Case {
        uint32_t select, item;
        uint32_t slot;
        int32_t value;
    };
    // Slot 0 reads 0x90 - 36 = 108, far past the item's 35 indices: reads are raised to 0 at the
    // bottom but not cut at the top. 0x22222222 is the value the status holds before the call.
    const Case cases[] = {
        {kPerfSelect, kPerfRatio, 0, 0x90 - kNonTurbo},
        {kPerfSelect, kPerfRatio, 1, 0},
        {kPerfSelect, kPerfRatio, 7, 0 /* 0x20 is below Min */},
        {kEffSelect, kEffRatio, 0, 0x11 - kEffBase},
        {kEffSelect, kEffRatio, 7, 0x0A - kEffBase},
        {kPerfSelect, kDefaultRatio, 3, 50 - 8},
        {kPerfSelect, kPerfRatio, 8, 0x22222222},
        {kPerfSelect, kPerfRatio, 0xFF, 0x22222222},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.item << " slot " << c.slot);
        // Operation 0 is enough to select a slot; a select write needs neither APPLY nor STORE.
        Write(c.select, int32_t(c.slot), 0);
        ITEM_STATUS s = Read(c.item);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, c.value);  // slots 8 and up: the host's value is left
    }
    EXPECT_TRUE(Traced("C_TURBO_RATIO_ITEM::GetItem  = 0x3060013, ItemStatus.value = 0xFF\r\n"));
}

// Turbo off does not shrink the descriptors, as the turbo-off row of kLimits shows. The reads
// answer index 0 with an OK status instead of failing.
TEST_F(TuningTest, TurboDisabledReadsZeroForEverySlot) {
    UseBoard("turbo-off");
    Attach();
    for (uint32_t slot = 0; slot < 8; ++slot) {
        SCOPED_TRACE(slot);
        Write(kPerfSelect, int32_t(slot), 0);
        Write(kEffSelect, int32_t(slot), 0);
        EXPECT_EQ(Read(kPerfRatio).value, 0);
        EXPECT_EQ(Read(kEffRatio).value, 0);
        EXPECT_EQ(Read(kPerfRatio).Status, ITEM_STATUS_OK);
    }
}

// Staging, then one request for all slots.
TEST_F(TuningTest, ApplyStagesThenProgramsEverySlotAndTheMaxOcRatio) {
    Attach();
    // Kept because slots with nothing staged must come out of the apply with their old limit byte.
    uint64_t before = Msr(0x1AD);
    Write(kPerfSelect, 0, 0);
    // Index 10 is staged as ratio 36 + 10 = 46, so the staging arrays hold ratios and not indices.
    // A staged 0 therefore means that the slot was not set.
    EXPECT_EQ(Write(kPerfRatio, 10, ITEM_OP_APPLY).Status, ITEM_STATUS_OK);
    Write(kPerfSelect, 3, 0);
    Write(kPerfRatio, 14, ITEM_OP_APPLY | ITEM_OP_STORE);  // APPLY wins
    EXPECT_EQ(MsrWrites(0x1AD), 0u);                       // only staged
    EXPECT_EQ(CoreRatioState.PerfRatioApply[0], kNonTurbo + 10);
    EXPECT_EQ(CoreRatioState.PerfRatioStore[3], 0);
    // Slot 0xFF turns the next ratio write into the commit. The 0 passed with it is not staged for
    // any slot.
    Write(kPerfSelect, 0xFF, 0);
    EXPECT_EQ(Write(kPerfRatio, 0, ITEM_OP_APPLY).Status, ITEM_STATUS_OK);
    // The mask clears bytes 0 and 3, the two staged slots, and puts 46 and 50 there; the other six
    // bytes stay as they were.
    uint64_t expected = (before & ~0xFF0000FFull) | uint64_t(kNonTurbo + 10) | uint64_t(kNonTurbo + 14) << 24;
    EXPECT_EQ(Msr(0x1AD), expected);
    // The core domain's record gets the highest staged ratio, here 50 (0x32) from slot 3 rather
    // than 46 from slot 0.
    EXPECT_EQ(cpu().vf_word[0] & 0xFF, uint32_t(kNonTurbo + 14));
    EXPECT_TRUE(Traced("VfItem.VfSettings.MaxOcRatio  = 0x32\r\n"));
    EXPECT_EQ(MsrWrites(0x650), 0u);
}

TEST_F(TuningTest, MaxOcRatioOnlyWithUnlimitedBinsAndOnlyForPerformanceCores) {
    struct Case {
        const char* variants;
        uint32_t item, select;
        size_t vf_writes;
    };
    const Case cases[] = {
        {"", kPerfRatio, kPerfSelect, 1},
        {"limited-bins", kPerfRatio, kPerfSelect, 0},
        {"", kEffRatio, kEffSelect, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.variants << " " << std::hex << c.item);
        UseBoard(c.variants);
        Attach();
        // Attach sends mailbox requests of its own, which must not count towards this case.
        cpu().requests.clear();
        Write(c.select, 2, 0);
        Write(c.item, 7, ITEM_OP_APPLY);
        Write(c.select, 0xFF, 0);
        EXPECT_EQ(Write(c.item, 0, ITEM_OP_APPLY).Status, ITEM_STATUS_OK);
        EXPECT_EQ(cpu().RequestsFor(0x11).size(), c.vf_writes);
        // The efficient ratio item programs its MSR without using the mailbox at all, not even for
        // a read.
        if (c.item == kEffRatio) {
            EXPECT_TRUE(cpu().requests.empty());
        }
        uint32_t msr = c.item == kPerfRatio ? 0x1AD : 0x650;
        int32_t min = Info(c.item).Min;
        // Slot 2 is bits 16 to 23. Index 7 gives ratio 43 for performance cores and 15 for
        // efficient ones, so Min is taken from the item under test.
        EXPECT_EQ((Msr(msr) >> 16) & 0xFF, uint64_t(min + 7));
    }
}

// Slots staged as 0 keep their limit bytes, so the MSR is written once with the value it already
// had. The highest ratio over eight zeros is 0, and that still goes to the mailbox.
TEST_F(TuningTest, ApplyAllWithNothingStagedRewritesTheLimitsAndSetsMaxOcRatioZero) {
    Attach();
    uint64_t before = Msr(0x1AD);
    Write(kPerfSelect, 0xFF, 0);
    EXPECT_EQ(Write(kPerfRatio, 0, ITEM_OP_APPLY).Status, ITEM_STATUS_OK);
    EXPECT_EQ(MsrWrites(0x1AD), 1u);
    EXPECT_EQ(Msr(0x1AD), before);
    EXPECT_EQ(cpu().vf_word[0] & 0xFF, 0u);
}

// AP data without selectable performance cores: the staged slots still reach
// MSR 0x1AD, but none of them counts for the core domain's MaxOcRatio.
TEST_F(TuningTest, NoSelectablePerformanceCoresRaiseMaxOcRatioToZero) {
    struct Case {
        uint8_t perf_cores;
        uint32_t max_oc_ratio;
    };
    // The ratio is staged in slot 1, which is outside the range for 0 cores and the last slot
    // inside it for 2 cores.
    const Case cases[] = {{0, 0}, {2, uint32_t(kNonTurbo + 7)}, {8, uint32_t(kNonTurbo + 7)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.perf_cores));
        sim::DefaultFirmwareConfig config;
        config.processor.perf_cores = c.perf_cores;
        UseBoard(config);
        Attach();
        EXPECT_EQ(CoreRatioState.PerfCoreCount, c.perf_cores);
        // A non-zero start value makes the expected 0 prove that the record was really written.
        cpu().vf_word[0] = 0x55;
        Write(kPerfSelect, 1, 0);
        Write(kPerfRatio, 7, ITEM_OP_APPLY);
        Write(kPerfSelect, 0xFF, 0);
        EXPECT_EQ(Write(kPerfRatio, 0, ITEM_OP_APPLY).Status, ITEM_STATUS_OK);
        EXPECT_EQ((Msr(0x1AD) >> 8) & 0xFF, uint64_t(kNonTurbo + 7));
        ASSERT_EQ(cpu().RequestsFor(0x11).size(), 1u);
        EXPECT_EQ(cpu().vf_word[0] & 0xFF, c.max_oc_ratio);
    }
}

TEST_F(TuningTest, StorePathWritesTheSettingsAndTheModeByte) {
    Attach();
    struct Case {
        uint32_t select, item;
        uint32_t mode_offset, ratio_offset;
    };
    // The eight ratio bytes directly follow the mode byte of their item. For performance cores
    // slot 1 is at 0x36 and slot 6 at 0x3B.
    const Case cases[] = {{kPerfSelect, kPerfRatio, 0x34, 0x35}, {kEffSelect, kEffRatio, 0x46, 0x47}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.item);
        int32_t min = Info(c.item).Min;
        Write(c.select, 1, 0);
        Write(c.item, 4, ITEM_OP_STORE);
        Write(c.select, 6, 0);
        Write(c.item, 9, ITEM_OP_STORE);
        EXPECT_EQ(VariableByte(kSettings, c.ratio_offset + 1), 0);  // only staged
        Write(c.select, 0xFF, 0);
        ITEM_STATUS s = Write(c.item, 0, ITEM_OP_STORE);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(VariableByte(kSettings, c.ratio_offset + 1), min + 4);
        EXPECT_EQ(VariableByte(kSettings, c.ratio_offset + 6), min + 9);
        // A slot with nothing staged is not filled with Min; its byte stays 0.
        EXPECT_EQ(VariableByte(kSettings, c.ratio_offset + 0), 0);
        EXPECT_EQ(VariableByte(kSettings, c.mode_offset), 2);
        // The status comes back with a ratio, not an index: 36 + 9 = 45 for performance cores, 8 +
        // 9 = 17 for efficient ones.
        EXPECT_EQ(s.value, min + 9);  // the last slot stored
    }
    EXPECT_EQ(MsrWrites(0x1AD) + MsrWrites(0x650), 0u);
}

TEST_F(TuningTest, ApplyAfterAStoreStoresTheStagedRatiosAgain) {
    Attach();
    int32_t min = Info(kPerfRatio).Min;
    Write(kPerfSelect, 2, 0);
    // Staging with STORE leaves a flag behind that outlives this write and redirects the next
    // all-slots apply to the settings.
    Write(kPerfRatio, 5, ITEM_OP_STORE);  // SwPatchFlag 1
    SetVariableByte(kSettings, 0x37, 0);  // firmware cleared it
    // Counted after the store, so that the comparison below covers the redirected apply alone.
    size_t requests = cpu().requests.size();
    Write(kPerfSelect, 0xFF, 0);
    ITEM_STATUS s = Write(kPerfRatio, 0, ITEM_OP_APPLY);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    // The changed operation tells the host that its APPLY was carried out as a STORE. Neither the
    // MSR nor the mailbox is touched on this path.
    EXPECT_EQ(s.operation, ITEM_OP_STORE);
    EXPECT_EQ(s.value, min + 5);
    EXPECT_EQ(VariableByte(kSettings, 0x37), min + 5);
    EXPECT_EQ(MsrWrites(0x1AD), 0u);
    EXPECT_EQ(cpu().requests.size(), requests);
    // The flag is back at 0: the next apply goes to the processor.
    Write(kPerfRatio, 0, ITEM_OP_APPLY);
    EXPECT_EQ(MsrWrites(0x1AD), 1u);
}

TEST_F(TuningTest, MailboxFailureAnswersZeroWithTheLimitsAlreadyWritten) {
    struct Case {
        const char* what;
        uint8_t command;
        const char* line;
    };
    const Case cases[] = {
        {"read", 0x10,
         "[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x7 \r\n"},
        {"write", 0x11,
         "[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x7 \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseBoard("");
        Attach();
        // Set after Attach so that the construction goes through normally and only the apply meets
        // the failure.
        cpu().completion_for[c.command] = 0x07;
        Write(kPerfSelect, 0, 0);
        Write(kPerfRatio, 3, ITEM_OP_APPLY);
        Write(kPerfSelect, 0xFF, 0);
        EXPECT_EQ(Write(kPerfRatio, 0, ITEM_OP_APPLY).Status, ITEM_STATUS_FAILED);
        // The MSR comes before the mailbox read and write and is not rolled back. A failed status
        // therefore leaves slot 0 at its new ratio, 36 + 3 = 39.
        EXPECT_EQ(MsrWrites(0x1AD), 1u);
        EXPECT_EQ(Msr(0x1AD) & 0xFF, uint64_t(kNonTurbo + 3));
        EXPECT_TRUE(Traced(c.line));
    }
}

TEST_F(TuningTest, UnknownSlotFailsAndDefaultRatioIgnoresWrites) {
    Attach();
    Write(kPerfSelect, 9, 0);
    EXPECT_EQ(Write(kPerfRatio, 3, ITEM_OP_APPLY).Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Write(kPerfRatio, 3, ITEM_OP_STORE).Status, ITEM_STATUS_FAILED);
    // With neither APPLY nor STORE there is nothing to stage, so slot 9 is not refused.
    EXPECT_EQ(Write(kPerfRatio, 3, 0).Status, ITEM_STATUS_OK);
    size_t log = board().log.size();
    EXPECT_EQ(Write(kDefaultRatio, 3, ITEM_OP_APPLY).Status, ITEM_STATUS_OK);
    // An unchanged log shows that the OK came without any access that the board records.
    EXPECT_EQ(board().log.size(), log);
}

}  // namespace
