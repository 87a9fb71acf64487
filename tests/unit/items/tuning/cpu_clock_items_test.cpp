// Cache ratio, graphics ratio, AVX offset and base clock items.
#include <gtest/gtest.h>

#include "items/tuning/cpu_clock_items.h"
#include "platform/hw.h"
#include "support/tuning_fixture.h"

namespace {

// Checks four clock items against the simulated processor, from their registration to their reads
// and writes. The cache ratio lives in MSR 0x620 and V/F record 2, the graphics ratio in V/F
// record 1, a byte of the graphics window and a settings byte, and the AVX offset in a mailbox
// word of its own. The mailbox items change a record by reading it, replacing one field and
// writing it back, so a failed read has to stop the write. Base clock reads and writes answer OK
// and change nothing.
constexpr uint32_t kBclk = 0x03010011, kGraphics = 0x03010060, kCache = 0x030600FD, kAvx = 0x03060F0A;

// cache_count is checked even where cache is false, since the object exists without being
// registered.
struct PresenceCase {
    const char* variants;
    bool cache, graphics;
    int32_t cache_count;
    uint8_t igd_or_ogd;
};
// The lowest cache ratio is 8, so a top of 60 gives 53 indices and a top of 47 gives 40.
const PresenceCase kPresence[] = {
    {"", true, true, 60 - 8 + 1, 1},              // unlimited bins: ring capabilities limit
    {"limited-bins", true, true, 47 - 8 + 1, 1},  // MSR 0x620 highest ratio
    {"no-ring-oc", false, true, 76, 1},
    {"no-igd", true, false, 60 - 8 + 1, 0},
};

TEST_F(TuningTest, InternalWhenTheFeatureIsAbsent) {
    for (const PresenceCase& c : kPresence) {
        SCOPED_TRACE(c.variants);
        UseBoard(c.variants);
        // Neither 0 nor 1, so a match below shows that Attach set the variable and that no value
        // is left from the previous case.
        IGD_OR_OGD = 0xAA;
        Attach();
        EXPECT_EQ(Registered(kCache), c.cache);
        EXPECT_EQ(Registered(kGraphics), c.graphics);
        EXPECT_EQ(IGD_OR_OGD, c.igd_or_ogd);
        ITEM_INFO cache;
        // Asks the object directly, because with no-ring-oc the host has no such item to look up.
        CacheRatio->GetInfo(&cache);
        EXPECT_EQ(cache.Count, c.cache_count);
        // The constructor traces its start in every case but its end only when the feature is
        // present, so the End line goes together with registration.
        EXPECT_EQ(Traced("C_RING_RATIO_ITEM::Constructor End...\r\n"), c.cache);
        EXPECT_EQ(Traced("GT_RATIO_ITEM::Constructor End...\r\n"), c.graphics);
        EXPECT_TRUE(Traced("C_RING_RATIO_ITEM::Constructor Start...\r\n"));
        EXPECT_TRUE(Traced("GT_RATIO_ITEM::Constructor Start...\r\n"));
        if (c.graphics) {
            ITEM_INFO g = Info(kGraphics);
            // Graphics indices start at ratio 1, so the highest ratio 33 shows as value 32.
            ExpectSameDescriptor(g, kGraphicsRatioDesc.Flags(0x48000000).Value(33 - 1).info());
        }
        if (c.cache) ExpectSameDescriptor(Info(kCache), kCacheRatioDesc.Count(c.cache_count).info());
    }
}

TEST_F(TuningTest, BclkAndAvxDescriptors) {
    // The offset is bits 5 to 9. Ones below the field and in the upper half of the word would
    // spoil the 7 if they were not masked off.
    cpu().avx_word = 0xFFFF0000u | 7u << 5 | 0x1F;
    Attach();
    ExpectSameDescriptor(Info(kBclk), ItemDesc(0x03010011)
                                          .Name("BCLK Frequency")
                                          .Flags(0x40000000)
                                          .Value(6000)
                                          .Min(int32_t(0xFF009C40))
                                          .Step(10)
                                          .Count(49801)
                                          .info());
    ExpectSameDescriptor(Info(kAvx),
                         ItemDesc(0x03060F0A).Name("AVX Offset").Flags(0x08000000).Value(7).Step(1).Count(31).info());
    EXPECT_TRUE(Traced("C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK"));
}

TEST_F(TuningTest, CacheRatioReadIsNotClamped) {
    Attach();
    struct Case {
        uint64_t msr;
        int32_t value;
    };
    // The index is the low seven bits less 8. 0x05 gives -3, and 0xFF loses its top bit and gives
    // 127 - 8 = 119, past the end of the range.
    const Case cases[] = {{0x0000082F, 0x2F - 8}, {0x00000808, 0}, {0x00000805, -3}, {0x12340000000008FFull, 0x7F - 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msr);
        board().msrs[0x620] = c.msr;
        ITEM_STATUS s = Read(kCache);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, c.value);
    }
}

TEST_F(TuningTest, CacheRatioWriteSetsBothFieldsAndTheRingMaxOcRatio) {
    Attach();
    // Bits 7 and 15 lie just outside the two seven-bit ratio fields. They are set here to show
    // that the write keeps them along with the upper half.
    board().msrs[0x620] = 0xAABBCCDD00FF0808ull | 0x8080;
    for (uint32_t op : {0u, ITEM_OP_STORE, ITEM_OP_APPLY}) {  // not looked at
        SCOPED_TRACE(op);
        // Put back to ratio 47 in each round, so that a 48 afterwards comes from this operation.
        // Bit 20 stands for the rest of the record, which must survive.
        cpu().vf_word[2] = 0x00100000u | 47;
        EXPECT_EQ(Write(kCache, 40, op).Status, ITEM_STATUS_OK);
        // Index 40 is ratio 48 (0x30). It goes into both fields, and with the kept top bits the
        // low half becomes 0xB0B0.
        EXPECT_EQ(Msr(0x620), 0xAABBCCDD00FF8080ull | 48 | 48 << 8);
        EXPECT_EQ(cpu().vf_word[2], 0x00100000u | 48);
    }
}

TEST_F(TuningTest, CacheRatioMailboxFailures) {
    struct Case {
        const char* what;
        bool stuck;
        uint8_t command;
        int32_t status;
        const char* line;
    };
    // Both cases fail on the mailbox read. A completion code is repeated in the trace line, while
    // a stuck mailbox delivers none and is traced as 0x0.
    const Case cases[] = {
        // A completion code leaves the record unread: nothing is written back.
        {"completion code on the read", false, 0x10, ITEM_STATUS_FAILED,
         "[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x3 \r\n"},
        {"mailbox stuck", true, 0, ITEM_STATUS_FAILED,
         "[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x0 \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseBoard("");
        Attach();
        if (c.command) cpu().completion_for[c.command] = 0x3;
        cpu().stuck_busy = c.stuck;
        EXPECT_EQ(Write(kCache, 30, ITEM_OP_APPLY).Status, c.status);
        // Index 30 is ratio 38 in both fields; the mask leaves out bits 7 and 15, which belong to
        // neither. The failure does not undo this write.
        EXPECT_EQ(Msr(0x620) & 0x7F7F, uint64_t(38 | 38 << 8));  // written before the mailbox
        if (c.line) {
            EXPECT_TRUE(Traced(c.line));
        }
    }
}

TEST_F(TuningTest, GraphicsReadFallbacks) {
    Attach();
    struct Case {
        const char* what;
        uint8_t max_oc_ratio, limit, highest;
        int32_t ratio;
    };
    // A ratio in the mailbox record wins, then the limit byte of the window, then the highest
    // ratio. A 0 in the record and 0xFF in the limit byte each mean that there is nothing to use
    // at that step.
    const Case cases[] = {
        {"mailbox ratio", 40, 30, 33, 40},
        {"limit byte", 0, 30, 33, 30},
        {"no limit: highest ratio", 0, 0xFF, 33, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cpu().vf_word[1] = c.max_oc_ratio;
        *board().Phys(0xFEDC5994) = c.limit;
        *board().Phys(0xFEDC5998) = c.highest;
        ITEM_STATUS s = Read(kGraphics);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, c.ratio - 1);
        // The trace shows the ratio in decimal, one more than the index handed to the host.
        EXPECT_TRUE(Traced("[GT_RATIO_ITEM::GetItem]pStatus->value = " + std::to_string(c.ratio) + " \r\n"));
    }
    // A failed mailbox read is not taken for a ratio of 0: the item fails instead of falling back
    // to the window. It comes last because the completion code stays set.
    cpu().completion_for[0x10] = 0x4;
    EXPECT_EQ(Read(kGraphics).Status, ITEM_STATUS_FAILED);
    EXPECT_TRUE(Traced(
        "[GT_RATIO_ITEM::GetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x4 \r\n"));
}

TEST_F(TuningTest, GraphicsWriteForwardsApplyToTheSupportObject) {
    struct Case {
        uint32_t op;
        bool stored;
    };
    // The V/F record and the window change for every operation, even 0; STORE only decides whether
    // the settings byte is written too.
    const Case cases[] = {{0, false}, {ITEM_OP_APPLY, false}, {ITEM_OP_STORE, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        UseBoard("");
        Attach();
        ITEM_STATUS s = Write(kGraphics, 29, c.op);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, 29);
        // The status comes back with APPLY added, so a plain 0 returns as ITEM_OP_APPLY and STORE
        // returns with both bits.
        EXPECT_EQ(s.operation, c.op | ITEM_OP_APPLY);
        EXPECT_EQ(cpu().vf_word[1] & 0xFF, 30u);
        EXPECT_EQ(*board().Phys(0xFEDC5994), 30);
        EXPECT_EQ(VariableByte(kSettings, 0x32), c.stored ? 30 : 0);
        // The write traces the index in hex, 29 as 1D, while the hardware gets ratio 30.
        EXPECT_TRUE(Traced("[GT_RATIO_ITEM::SetItem]pStatus->value = 1D \r\n"));
    }
    // A failed V/F write leaves the window and the settings alone.
    UseBoard("");
    Attach();
    // Command 0x11 writes the V/F record. It comes before the window and the settings, so its
    // failure must leave both untouched.
    cpu().completion_for[0x11] = 0x2;
    EXPECT_EQ(Write(kGraphics, 29, ITEM_OP_STORE).Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(*board().Phys(0xFEDC5994), 0xFF);
    EXPECT_EQ(VariableByte(kSettings, 0x32), 0);
}

TEST_F(TuningTest, GraphicsWriteMailboxFailures) {
    struct Case {
        const char* what;
        uint8_t command;
        size_t vf_writes;
        const char* line;
    };
    // vf_writes tells the two failures apart: after a failed read no write is sent, after a failed
    // write exactly one was tried.
    const Case cases[] = {
        {"V/F read", 0x10, 0,
         "[GT_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x2 \r\n"},
        {"V/F write", 0x11, 1,
         "[GT_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x2 \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseBoard("");
        Attach();
        cpu().requests.clear();
        cpu().completion_for[c.command] = 0x2;
        ITEM_STATUS s = Write(kGraphics, 29, ITEM_OP_STORE);
        EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
        // APPLY is added only once the mailbox work has succeeded, so a failed write returns the
        // host's own operation.
        EXPECT_EQ(s.operation, ITEM_OP_STORE);  // nothing forwarded
        EXPECT_EQ(cpu().RequestsFor(0x11).size(), c.vf_writes);
        EXPECT_EQ(*board().Phys(0xFEDC5994), 0xFF);
        EXPECT_EQ(VariableByte(kSettings, 0x32), 0);
        EXPECT_TRUE(Traced(c.line));
        EXPECT_FALSE(Traced("[GT_RATIO_ITEM::SetItem]pStatus->value = 1D \r\n"));
    }
}

// The constructor takes the offset only from a request the processor completed.
TEST_F(TuningTest, AvxOffsetValueAtConstruction) {
    struct Case {
        const char* what;
        uint8_t completion;
        int32_t value;
    };
    const Case cases[] = {{"answered", 0, 12}, {"completion code", 0x1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseBoard("");
        // Offset 12 with all other bits set: a mask that is too wide on either side would change
        // the result.
        cpu().avx_word = 0xFFFFFC00u | 12u << 5 | 0x1F;
        // Must be set before Attach, since the constructor itself sends the request.
        if (c.completion) cpu().completion_for[0x1A] = c.completion;
        Attach();
        EXPECT_EQ(Info(kAvx).Value, c.value);
        ASSERT_GE(cpu().RequestsFor(0x1A).size(), 1u);
        // Data 0 makes command 0x1A a read; the same command with a word in data is the write.
        EXPECT_EQ(cpu().RequestsFor(0x1A)[0].data, 0u);
    }
}

TEST_F(TuningTest, AvxOffsetKeepsTheOtherBitsAndRefusesWideValues) {
    Attach();
    struct Case {
        int32_t value;
        int32_t status;
        bool written;
    };
    // The five-bit field could hold 31, but a Count of 31 ends the indices at 30. The limit comes
    // from the descriptor and not from the width of the field.
    const Case cases[] = {{0, ITEM_STATUS_OK, true},       {5, ITEM_STATUS_OK, true},      {30, ITEM_STATUS_OK, true},
                          {31, ITEM_STATUS_FAILED, false},  // past the 31 indices, though the field holds it
                          {32, ITEM_STATUS_FAILED, false}, {-1, ITEM_STATUS_FAILED, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        cpu().avx_word = 0xA5A5A5A5u;
        cpu().requests.clear();
        EXPECT_EQ(Write(kAvx, c.value, ITEM_OP_STORE).Status, c.status);
        std::vector<sim::Processor::Request> r = cpu().RequestsFor(0x1A);
        if (!c.written) {
            // The range is checked before the mailbox is used, so a refused value does not even
            // cause the read.
            EXPECT_TRUE(r.empty());
            continue;
        }
        ASSERT_EQ(r.size(), 2u);  // the read, then the write with the same command
        EXPECT_EQ(r[0].data, 0u);
        EXPECT_EQ(r[1].iface, 0x1Au);
        // Only bits 5 to 9 change. For value 5 the word 0xA5A5A5A5 is cut to 0xA5A5A405 and then
        // becomes 0xA5A5A4A5.
        EXPECT_EQ(r[1].data, (0xA5A5A5A5u & 0xFFFFFC1Fu) | uint32_t(c.value) << 5);
    }
    cpu().avx_word = 9u << 5 | 0x1F;
    EXPECT_EQ(Read(kAvx).value, 9);
    // A failed read leaves the host's value and still answers OK.
    cpu().completion_for[0x1A] = 0x1;
    ITEM_STATUS s = Read(kAvx);
    // The status does not show the failed read; the host can tell only by its value being
    // unchanged.
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 0x22222222);
    // A write whose read failed has nothing to write back: it fails.
    EXPECT_EQ(Write(kAvx, 3, 0).Status, ITEM_STATUS_FAILED);
    EXPECT_TRUE(Traced("C_AVX_OFFSET_ITEM::SetItem\r\n"));
    EXPECT_TRUE(Traced("C_AVX_OFFSET_ITEM::GetItem\r\n"));
}

TEST_F(TuningTest, BclkReadsAndWritesSucceedWithoutEffect) {
    Attach();
    size_t log = board().log.size();
    // The log covers the hardware and these counters cover the settings variable, so together they
    // show that neither side was touched.
    uint64_t reads = store().counters.field_reads, writes = store().counters.field_writes;
    ITEM_STATUS s = Read(kBclk);
    EXPECT_EQ(s.Status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 0x22222222);
    EXPECT_EQ(Write(kBclk, 10, ITEM_OP_STORE | ITEM_OP_APPLY).Status, ITEM_STATUS_OK);
    EXPECT_EQ(board().log.size(), log);
    EXPECT_EQ(store().counters.field_reads, reads);
    EXPECT_EQ(store().counters.field_writes, writes);
}

}  // namespace
