// The plug-in makes no driver call beyond what the access routines' rules
// demand, on the default board, for its load, a read of every item, a write of
// every writable item and a monitoring poll, item by item; and the counting
// itself sees an extra call in each kind of routine.
#include <gtest/gtest.h>

#include <vector>

#include "driver_calls.h"

namespace {

using bench::Counts;
using bench::Tally;
using sim::Access;
using sim::Op;

void ExpectWithinRules(const Tally& t) {
    EXPECT_EQ(t.unmatched, 0u) << "accesses at a routine's registers that fit none of its rules";
    for (int k = 0; k < bench::kKinds; ++k) {
        if (k == bench::kWaitedMs) continue;  // the clock's advance, not a count of calls
        EXPECT_LE(t.measured.n[k], t.demanded.n[k]) << bench::kKindNames[k];
    }
}

TEST(DriverCalls, EveryPhaseAndItemWithinTheRules) {
    const std::vector<bench::Phase> phases = bench::RunPluginPhases();
    ASSERT_EQ(phases.size(), 4u);
    for (const bench::Phase& p : phases) {
        SCOPED_TRACE(p.name);
        EXPECT_GT(p.items, 0u);
        ExpectWithinRules(p.tally);
        for (const bench::Phase::Item& item : p.per_item) {
            SCOPED_TRACE(testing::Message() << "item " << std::hex << item.id);
            ExpectWithinRules(item.tally);
        }
    }
    // The load reaches the mailbox and the SMBus, the poll the global lock:
    // the routines were recognised, not skipped.
    EXPECT_GT(phases[0].tally.routines[bench::kOcMailboxRequest], 0u);
    EXPECT_GT(phases[0].tally.routines[bench::kSmbusByte], 0u);
    EXPECT_EQ(phases[3].tally.routines[bench::kGlobalLockAcquire], phases[3].items);
}

// ---- the counting, on hand-made logs --------------------------------------------

constexpr uint64_t kBusy = 1ull << 63;
constexpr uint16_t kSmb = 0xEFA0;

bench::BoardPlaces Places() {
    bench::BoardPlaces p;
    p.smbus_base = kSmb;
    p.pm1a_port = 0x1800;
    p.smi_cmd_port = 0xB2;
    p.facs = 0x7F001400;
    p.mailbox = 0x7F100000;
    return p;
}

std::vector<Access> OcRequest() {
    return {{Op::MsrRead, 0x150, 0, 8},     {Op::MsrWrite, 0x150, kBusy | (0x10ull << 32), 8},
            {Op::MsrRead, 0x150, kBusy, 8}, {Op::MsrRead, 0x150, 0, 8},
            {Op::MsrRead, 0x150, 0, 8},     {Op::MsrRead, 0x150, 0, 8}};
}

std::vector<Access> SmbusRead() {
    return {{Op::PortIn, kSmb, 0x00, 1},       {Op::PortIn, kSmb, 0x40, 1},        {Op::PortOut, kSmb, 0xBF, 1},
            {Op::PortOut, kSmb + 3, 0x10, 1},  {Op::PortOut, kSmb + 4, 0x41, 1},   {Op::PortOut, kSmb + 2, 0x08, 1},
            {Op::PortOut, kSmb + 2, 0x48, 1},  {Op::PortIn, 0xED, 0xFF, 1},        {Op::PortIn, kSmb, 0x42, 1},
            {Op::PortIn, kSmb + 5, 0x33, 1},   {Op::PortIn, kSmb, 0x42, 1},        {Op::PortOut, kSmb, 0xBF, 1},
            {Op::PortIn, kSmb + 0xD, 0x00, 1}, {Op::PortOut, kSmb + 0xD, 0x00, 1}, {Op::PortOut, kSmb, 0x40, 1}};
}

std::vector<Access> SuperIoRead() {
    return {{Op::PortOut, 0x2E, 0x87, 1}, {Op::PortOut, 0x2E, 0x87, 1}, {Op::PortOut, 0x2E, 0x07, 1},
            {Op::PortOut, 0x2F, 0x08, 1}, {Op::PortOut, 0x2E, 0xE1, 1}, {Op::PortIn, 0x2F, 0x12, 1},
            {Op::PortOut, 0x2E, 0xAA, 1}};
}

std::vector<Access> LockedReading() {
    return {{Op::PortIn, 0x1800, 0x200000, 4}, {Op::Map, 0x7F001400, 0x100, 24}, {Op::Unmap, 0, 0x100, 0},
            {Op::PortIn, 0x0A10, 0x2D, 1},     {Op::Map, 0x7F001400, 0x101, 24}, {Op::Unmap, 0, 0x101, 0}};
}

std::vector<Access> VariableGet() {
    return {{Op::Map, 0x7F100000, 0x200, 0x10000}, {Op::Unmap, 0, 0x200, 0},
            {Op::PortOut, 0xB2, 0x90, 1},          {Op::Smi, 0xB2, 0x90, 1},
            {Op::Map, 0x7F100000, 0x201, 0x10000}, {Op::Unmap, 0, 0x201, 0}};
}

Tally TallyOf(const std::vector<Access>& log) {
    sim::Board& board = sim::ResetBoard();
    board.log = log;
    return bench::TallySince(board, bench::Mark{}, Places());
}

struct CountingCase {
    const char* name;
    std::vector<Access> log;
    bench::Routine routine;
    int kind;         // a count the case checks
    uint64_t demand;  // what the rules give for it
};

std::vector<Access> With(std::vector<Access> log, size_t at, Access extra) {
    log.insert(log.begin() + long(at), extra);
    return log;
}

class Counting : public testing::TestWithParam<CountingCase> {};

TEST_P(Counting, AsTheRulesGiveIt) {
    const CountingCase& c = GetParam();
    Tally t = TallyOf(c.log);
    EXPECT_EQ(t.unmatched, 0u);
    EXPECT_EQ(t.routines[c.routine], 1u);
    EXPECT_EQ(t.demanded.n[c.kind], c.demand);
    EXPECT_EQ(t.measured.n[c.kind], c.demand);
}

// The same log with one call more inside the routine: over the rules.
TEST_P(Counting, OneCallMoreIsOverTheRules) {
    const CountingCase& c = GetParam();
    for (size_t at = 1; at < c.log.size(); ++at) {
        SCOPED_TRACE(at);
        // The reading between acquire and release is the item's own access,
        // which no routine's rule counts.
        if (c.log[at].op == Op::PortIn && (c.log[at].addr & 0xFF00) == 0x0A00) continue;
        Tally t = TallyOf(With(c.log, at, c.log[at]));  // an access repeated
        bool over = t.unmatched > 0;
        for (int k = 0; k < bench::kKinds; ++k)
            if (k != bench::kWaitedMs && t.measured.n[k] > t.demanded.n[k]) over = true;
        // A repeated busy poll is a poll the busy bit asked for, not an extra one.
        const bool busy_poll = c.log[at].op == Op::MsrRead && (c.log[at].value & kBusy);
        EXPECT_EQ(over, !busy_poll);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routines, Counting,
    testing::Values(CountingCase{"mailbox", OcRequest(), bench::kOcMailboxRequest, bench::kMsrReads, 5},
                    CountingCase{"smbus", SmbusRead(), bench::kSmbusByte, bench::kPortReads, 7},
                    CountingCase{"superio", SuperIoRead(), bench::kSuperIoTransaction, bench::kPortWrites, 6},
                    CountingCase{"lock", LockedReading(), bench::kGlobalLockAcquire, bench::kMaps, 2},
                    CountingCase{"variable", VariableGet(), bench::kVariableGet, bench::kMaps, 2}),
    [](const testing::TestParamInfo<CountingCase>& i) { return std::string(i.param.name); });

// A mailbox request waits 1 ms after each poll and 10 ms before the check read.
TEST(Counting, MailboxWaitsAsTheRulesPrescribe) {
    Tally t = TallyOf(OcRequest());
    EXPECT_EQ(t.demanded.n[bench::kWaitedMs], 1u + 2u + 10u);
    EXPECT_EQ(t.demanded.n[bench::kMailboxRequests], 1u);
}

}  // namespace
