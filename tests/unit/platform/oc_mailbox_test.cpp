// The overclocking mailbox on the simulated processor: the request protocol,
// the packing of its records and the millivolt conversions.
#include <gtest/gtest.h>

#include "devices/processor.h"
#include "platform/oc_mailbox.h"
#include "support/firmware_fixture.h"

namespace {

using sim::Op;

// Fixture that counts mailbox traffic from the board's access log. The counts cover everything
// logged since the last log.clear(), so a test that wants the cost of one request clears the log
// first.
class OcMailboxTest : public FirmwareTest {
protected:
    sim::Processor& cpu() { return *sim::FindProcessor(board()); }
    size_t MailboxReads() { return board().Entries(Op::MsrRead, MSR_OC_MAILBOX).size(); }
    size_t MailboxWrites() { return board().Entries(Op::MsrWrite, MSR_OC_MAILBOX).size(); }
};

TEST_F(OcMailboxTest, IdleAtOnceCostsOneReadAndOneMillisecond) {
    uint32_t before = board().now_ms;
    EXPECT_EQ(WaitOcMailboxIdle(), 0u);
    EXPECT_EQ(MailboxReads(), 1u);
    EXPECT_GE(board().now_ms - before, 1u);
    // In a request: one read before the write.
    board().log.clear();
    // 0xEE is a marker that no expected completion matches: a final 0 proves the call wrote it,
    // and a surviving 0xEE proves the call left it alone.
    uint32_t completion = 0xEE;
    ASSERT_EQ(WriteOcMailbox(OC_MAILBOX_TYPE_MSR, 0x15, 0x4, &completion), 0u);
    ASSERT_GE(board().log.size(), 2u);
    EXPECT_EQ(board().log[0].op, Op::MsrRead);
    EXPECT_EQ(board().log[1].op, Op::MsrWrite);
    // The data word 0x4 fills the low half, the command 0x15 starts at bit 32, and bit 63 is set
    // on top of the caller's arguments when the request is sent.
    EXPECT_EQ(board().log[1].value, 0x8000001500000004ull);
    EXPECT_EQ(completion, 0u);
}

// The poll count is checked before the two requests run, because each of them adds the reads of
// its own wait to the same log.
TEST_F(OcMailboxTest, NeverIdleTimesOutAfterAThousandPollsAndWritesNothing) {
    cpu().stuck_busy = true;
    EXPECT_EQ(WaitOcMailboxIdle(), OC_MAILBOX_TIMEOUT);
    EXPECT_EQ(MailboxReads(), 1000u);
    uint32_t completion = 0xEE, data = 0x1234;
    EXPECT_EQ(ReadOcMailbox(OC_MAILBOX_TYPE_MSR, 0x10, &data, &completion), OC_MAILBOX_TIMEOUT);
    EXPECT_EQ(WriteOcMailbox(OC_MAILBOX_TYPE_MSR, 0x11, 1, &completion), OC_MAILBOX_TIMEOUT);
    EXPECT_EQ(MailboxWrites(), 0u);
    // A request that times out while waiting for idle must leave both outputs as the caller set
    // them, so the markers survive.
    EXPECT_EQ(completion, 0xEEu);
    EXPECT_EQ(data, 0x1234u);
    EXPECT_TRUE(cpu().requests.empty());
}

// A driver that carries out no MSR access: every poll unanswered reads as
// busy, so each request runs out its wait instead of taking the untouched
// answer for an idle mailbox and completion 0.
TEST_F(OcMailboxTest, ARefusingDriverTimesOutInsteadOfCompleting) {
    board().driver_refuses = true;
    EXPECT_EQ(WaitOcMailboxIdle(), OC_MAILBOX_TIMEOUT);
    uint32_t completion = 0xEE, data = 0x1234;
    EXPECT_EQ(ReadOcMailbox(OC_MAILBOX_TYPE_MSR, 0x10, &data, &completion), OC_MAILBOX_TIMEOUT);
    EXPECT_EQ(WriteOcMailbox(OC_MAILBOX_TYPE_MSR, 0x11, 1, &completion), OC_MAILBOX_TIMEOUT);
    EXPECT_EQ(completion, 0xEEu);
    EXPECT_EQ(data, 0x1234u);
    VfItem vf = {};
    vf.Domain = OC_DOMAIN_RING;
    EXPECT_EQ(WriteVfItem(vf, &completion), OC_MAILBOX_TIMEOUT);
    board().driver_refuses = false;
    EXPECT_TRUE(cpu().requests.empty());
    // Each of the four calls above runs out its own wait, so the refusals go well past the
    // thousand polls of a single one.
    EXPECT_GT(board().refused_calls, 1000u);
}

// Busy before the request times out; busy after it is not told apart: the
// response is read once the completion poll gives up, and used as it stands.
TEST_F(OcMailboxTest, StillBusyAfterTheRequestUsesTheResponseAnyway) {
    // The expected reads are a sum: one idle poll before the write, then the completion polls,
    // then the response read and the check read. With one busy read the completion wait takes 2
    // polls, 5 in total; with 5000 it gives up after 1000, 1003 in total.
    struct Case {
        const char* what;
        uint32_t busy_reads;
        size_t reads;  // of MSR 0x150 in the request
    };
    const Case cases[] = {
        {"done at the second poll", 1, 1 + 2 + 2},
        {"busy through the completion poll", 5000, 1 + 1000 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cpu().busy_reads = c.busy_reads;
        // The word is stored at index 2 because the request below is 0x0210: the domain is in the
        // upper byte and the command 0x10 in the lower.
        cpu().vf_word[2] = 0x00012345;
        board().log.clear();
        uint32_t before = board().now_ms;
        uint32_t completion = 0xEE, data = 0;
        EXPECT_EQ(ReadOcMailbox(OC_MAILBOX_TYPE_MSR, 0x0210, &data, &completion), 0u);
        EXPECT_EQ(completion, 0u);
        EXPECT_EQ(data, 0x00012345u);
        EXPECT_EQ(MailboxWrites(), 1u);
        EXPECT_EQ(MailboxReads(), c.reads);
        // 1 ms idle poll, at least 1 ms completion poll, 10 ms before the check read.
        EXPECT_GE(board().now_ms - before, uint32_t(c.reads - 2 + 10));
        // Finish the request the processor still holds.
        cpu().busy_reads = 1;
        // One wait can itself time out, so it is repeated until the mailbox reports idle. A
        // request left pending would add idle polls to the next case and break its exact read
        // count.
        while (WaitOcMailboxIdle() != 0) {}
    }
}

// An unserved type is rejected before any MSR access, so the outputs keep their values and the log
// shows no mailbox traffic.
TEST_F(OcMailboxTest, OnlyTheMsrMailboxTypeIsServed) {
    for (uint32_t type : {0u, 1u, 3u}) {
        SCOPED_TRACE(type);
        uint32_t completion = 0xEE, data = 7;
        EXPECT_EQ(ReadOcMailbox(type, 0x10, &data, &completion), OC_MAILBOX_TYPE_NOT_SERVED);
        EXPECT_EQ(WriteOcMailbox(type, 0x11, 7, &completion), OC_MAILBOX_TYPE_NOT_SERVED);
        EXPECT_EQ(completion, 0xEEu);
        EXPECT_EQ(data, 7u);
    }
    EXPECT_EQ(MailboxReads() + MailboxWrites(), 0u);
}

// The response changes between the first read and the check read 10 ms later.
struct DriftCase {
    const char* what;
    uint64_t drift;
    uint32_t status;
};
// The two 32-bit halves are compared separately, and a response is rejected only when both differ.
// A change confined to one half still returns status 0.
const DriftCase kDrift[] = {
    {"steady", 0, 0},
    {"data word only", 0x00000000FFFF0000ull, 0},
    {"high half only", 0x00FF000000000000ull, 0},
    {"both halves", 0x00FF0000000000FFull, OC_MAILBOX_INCONSISTENT},
};

TEST_F(OcMailboxTest, CheckReadDifferingInBothHalvesIsInconsistent) {
    for (const DriftCase& c : kDrift) {
        SCOPED_TRACE(c.what);
        cpu().drift = c.drift;
        cpu().vf_word[0] = 0x00012345;
        uint32_t completion = 0xEE, data = 0;
        EXPECT_EQ(ReadOcMailbox(OC_MAILBOX_TYPE_MSR, 0x10, &data, &completion), c.status);
        if (c.status == 0) {
            // Completion and data come from the first read.
            EXPECT_EQ(completion, 0u);
            EXPECT_EQ(data, 0x00012345u);
        } else {
            EXPECT_EQ(completion, 0xEEu);
            EXPECT_EQ(data, 0u);
        }
    }
}

// Status and completion are separate results: status 0 says the exchange finished, not that the
// processor accepted the command, so callers have to test both. The data word is still written,
// replacing 0x55 with 0.
TEST_F(OcMailboxTest, CompletionCodeComesBackWithStatusZero) {
    cpu().completion_for[0x10] = 0x07;
    uint32_t completion = 0, data = 0x55;
    EXPECT_EQ(ReadOcMailbox(OC_MAILBOX_TYPE_MSR, 0x10, &data, &completion), 0u);
    EXPECT_EQ(completion, 0x07u);
    EXPECT_EQ(data, 0u);
}

// ---- conversions ----

struct TargetCase {
    uint16_t in;
    uint8_t direction;
    uint16_t out;
};
// One millivolt is 1.024 counts, rounded to nearest: 1200 * 1.024 = 1228.8 gives 1229, and 1229 /
// 1.024 = 1200.2 gives 1200. 6000 is limited to the same 4193 counts as 4095. Direction 2 is
// neither conversion and leaves the output untouched, hence 0xBEEF.
const TargetCase kTarget[] = {
    {1200, OC_MV_TO_COUNTS, 1229}, {1229, OC_COUNTS_TO_MV, 1200}, {0, OC_MV_TO_COUNTS, 0},
    {0, OC_COUNTS_TO_MV, 0},       {4095, OC_MV_TO_COUNTS, 4193}, {6000, OC_MV_TO_COUNTS, 4193},
    {1920, OC_MV_TO_COUNTS, 1966}, {1, OC_COUNTS_TO_MV, 1},       {1200, 2, 0xBEEF},
};

TEST(OcConversion, TargetVoltage) {
    for (const TargetCase& c : kTarget) {
        SCOPED_TRACE(::testing::Message() << c.in << " dir " << int(c.direction));
        uint16_t out = 0xBEEF;
        ConvertTargetVoltage(c.in, &out, c.direction);
        EXPECT_EQ(out, c.out);
    }
}

struct OffsetCase {
    int16_t in;
    uint8_t direction;
    int16_t out;
};
// Counts are 11-bit two's complement: 0x7CD is 1997 - 2048 = -51, and -51 / 1.024 = -49.8 rounds
// to -50. Millivolts are limited to 1000 either way, so 1500 gives 1024. The lowest pattern,
// 0x400, reads as 0 and not as -1000. Unlike the target conversion, an unknown direction writes 0
// over the 0x5A5A preset.
const OffsetCase kOffset[] = {
    {-50, OC_MV_TO_COUNTS, -51},     {0x7CD, OC_COUNTS_TO_MV, -50}, {1000, OC_MV_TO_COUNTS, 1024},
    {-1000, OC_MV_TO_COUNTS, -1024}, {1500, OC_MV_TO_COUNTS, 1024}, {-1500, OC_MV_TO_COUNTS, -1024},
    {0x400, OC_COUNTS_TO_MV, 0},     {0x7FF, OC_COUNTS_TO_MV, -1},  {0x3FF, OC_COUNTS_TO_MV, 999},
    {0, OC_MV_TO_COUNTS, 0},         {0, OC_COUNTS_TO_MV, 0},       {-50, 2, 0},
};

TEST(OcConversion, OffsetVoltage) {
    for (const OffsetCase& c : kOffset) {
        SCOPED_TRACE(::testing::Message() << c.in << " dir " << int(c.direction));
        int16_t out = 0x5A5A;
        ConvertOffsetVoltage(c.in, &out, c.direction);
        EXPECT_EQ(out, c.out);
    }
    // -51 counts is the 11-bit pattern 0x7CD.
    int16_t counts = 0;
    ConvertOffsetVoltage(-50, &counts, OC_MV_TO_COUNTS);
    // The count comes back sign-extended to 16 bits, so the mask keeps just the 11 bits that a
    // request carries.
    EXPECT_EQ(uint16_t(counts) & 0x7FF, 0x7CD);
}

// ---- request images ----

uint64_t Image(const uint8_t image[8]) {
    uint64_t v = 0;
    // Byte 0 is the least significant, so the loop starts at byte 7 and gives the same value
    // whatever the host's byte order.
    for (int i = 7; i >= 0; --i) v = v << 8 | image[i];
    return v;
}

TEST(OcRequest, ImagesPerCommand) {
    VfItem vf = {};
    vf.VfSettings.MaxOcRatio = 0x30;
    vf.VfSettings.VoltageTargetMode = 3;  // only bit 0 is sent
    vf.VfSettings.VoltageTarget = 1200;
    vf.VfSettings.VoltageOffset = -50;
    vf.SubIndex = 0x01;
    vf.Domain = 2;
    OcCapabilities caps = {};
    caps.Domain = 5;
    FivrConfig fivr = {1, 1};
    struct Case {
        const char* what;
        const void* record;
        uint8_t command;
        uint64_t image;
    };
    // Byte 4 holds the command, byte 5 the domain and byte 6 the sub-index; bit 63 is not part of
    // the image. In the V/F write the ratio takes bits 0-7, the target bits 8-19, the mode bit 20
    // and the offset bits 21-31, making a data word of 0xF9B4CD30. The FIVR flags are bits 2 and
    // 3, so both set give 0xC.
    const Case cases[] = {
        {"capabilities", &caps, 0x01, 0x0000050100000000ull},
        {"read V/F", &vf, 0x10, 0x0001021000000000ull},
        {"write V/F", &vf, 0x11, 0x0001021100000000ull | 0x30 | 1229u << 8 | 1u << 20 | 0x7CDu << 21},
        {"read FIVR", &fivr, 0x14, 0x0000001400000000ull},
        {"write FIVR", &fivr, 0x15, 0x000000150000000Cull},
        {"AVX offset is not packed", &vf, 0x1A, 0},
        {"unknown 0x02", &vf, 0x02, 0},
        {"unknown 0xFF", &vf, 0xFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t image[8];
        // The buffer starts non-zero, so the zero images expected for unpacked commands show that
        // the builder clears all eight bytes itself.
        for (uint8_t& b : image) b = 0xA5;
        BuildOcRequest(c.record, image, c.command);
        EXPECT_EQ(Image(image), c.image);
    }
}

// ---- record operations against the processor ----

TEST_F(OcMailboxTest, VfItemReadsAndWritesTheDomainsSettings) {
    cpu().vf_word[2] = 0x2F | 1229u << 8 | 1u << 20 | 0x7CDu << 21;
    VfItem vf = {};
    vf.Domain = 2;
    uint32_t completion = 0xEE;
    ASSERT_EQ(ReadVfItem(&vf, &completion), 0u);
    EXPECT_EQ(completion, 0u);
    EXPECT_EQ(vf.VfSettings.MaxOcRatio, 0x2F);
    EXPECT_EQ(vf.VfSettings.VoltageTargetMode, 1);
    EXPECT_EQ(vf.VfSettings.VoltageTarget, 1200);
    EXPECT_EQ(vf.VfSettings.VoltageOffset, -50);
    vf.VfSettings.MaxOcRatio = 0x33;
    vf.VfSettings.VoltageTarget = 0;
    ASSERT_EQ(WriteVfItem(vf, &completion), 0u);
    // Only the ratio and the target changed. Mode and offset return to the same bits, so -50 mV
    // survives the trip from counts to millivolts and back.
    EXPECT_EQ(cpu().vf_word[2], 0x33u | 1u << 20 | 0x7CDu << 21);
    ASSERT_EQ(cpu().RequestsFor(0x11).size(), 1u);
    EXPECT_EQ(cpu().RequestsFor(0x11)[0].iface, 0x0211u);
}

TEST_F(OcMailboxTest, RecordReadsKeepTheRecordOnACompletionCode) {
    cpu().completion_for[0x10] = 0x05;
    cpu().completion_for[0x01] = 0x05;
    cpu().completion_for[0x14] = 0x05;
    // The records start with non-zero fields, so unpacking the response of a failed command over
    // them would show. The calls still return 0, and only the completion code tells the caller
    // that the record is old.
    VfItem vf = {{9, 1, 800, -5}, 0, 0};
    OcCapabilities caps = {7, 1, {0, 0}, 0};
    FivrConfig fivr = {1, 0};
    uint32_t completion = 0;
    EXPECT_EQ(ReadVfItem(&vf, &completion), 0u);
    EXPECT_EQ(completion, 0x05u);
    EXPECT_EQ(ReadOcCapabilities(&caps, &completion), 0u);
    EXPECT_EQ(GetFivrConfig(&fivr, &completion), 0u);
    EXPECT_EQ(vf.VfSettings.MaxOcRatio, 9);
    EXPECT_EQ(vf.VfSettings.VoltageTarget, 800);
    EXPECT_EQ(caps.RatioLimit, 7);
    EXPECT_EQ(fivr.Flag2, 1);
    EXPECT_EQ(fivr.Flag3, 0);
}

TEST_F(OcMailboxTest, CapabilitiesAndFivr) {
    OcCapabilities caps = {};
    caps.Domain = 0;
    uint32_t completion = 0xEE;
    ASSERT_EQ(ReadOcCapabilities(&caps, &completion), 0u);
    EXPECT_EQ(caps.RatioLimit, cpu().config().domains[0].ratio_limit);
    EXPECT_EQ(caps.RatioOverclockable, 1);
    cpu().fivr_word = 0x4;
    FivrConfig fivr = {};
    ASSERT_EQ(GetFivrConfig(&fivr, &completion), 0u);
    EXPECT_EQ(fivr.Flag2, 1);
    EXPECT_EQ(fivr.Flag3, 0);
    fivr = {0, 1};
    ASSERT_EQ(SetFivrConfig(fivr, &completion), 0u);
    // The write replaces both flags: bit 2, set in the earlier word 0x4, is cleared and bit 3 is
    // set.
    EXPECT_EQ(cpu().fivr_word, 0x8u);
}

}  // namespace
