// The ACPI global lock against the firmware's side of it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/acpi.h"
#include "platform/hw.h"
#include "support/case_table.h"
#include "support/firmware_fixture.h"

namespace {

using sim::Op;

// Runs the lock routines against a simulated firmware that can own the lock, ask for it and free
// it after a set number of sleeps. Results are read from the lock word, the board's sleep count
// and the port log. Pm1Accesses keeps accesses to P() to P()+3 and P()+0x30 to P()+0x33 in log
// order, so that the release sequence can be checked step by step without unrelated ports.
class GlobalLockTest : public FirmwareTest {
protected:
    uint16_t P() { return acpi().pm1a_port(); }
    // Port accesses of the PM1 block and the SMI enable register, in order.
    std::vector<sim::Access> Pm1Accesses() {
        std::vector<sim::Access> out;
        for (const sim::Access& a : board().log) {
            if (a.op != Op::PortIn && a.op != Op::PortOut) continue;
            if ((a.addr >= P() && a.addr < P() + 4u) || (a.addr >= P() + 0x30u && a.addr < P() + 0x34u))
                out.push_back(a);
        }
        return out;
    }
};

struct AcquireCase {
    const char* what;
    uint32_t word;           // lock word before
    // Signed and 64 bits wide so that -1 and UINT32_MAX stay two different values.
    int64_t firmware_holds;  // -1: not held; else sleeps until the firmware frees it (UINT32_MAX: for good)
    uint32_t tries;
    uint32_t result;
    uint64_t sleeps;
    uint32_t word_after;
    std::vector<uint32_t> seen;  // the word at each sleep while the firmware held it (prefix)
};

// In the word, 2 is owned and 1 is pending. A lock freed after n sleeps costs n + 1: with 5,
// attempts 1 to 5 see it held, attempt 6 meets the freed word but still fails, and attempt 7 takes
// it. With 3 already set and no simulated holder, nothing frees the word and all 10 tries are used
// up.
const AcquireCase kAcquireCases[] = {
    {"free: one exchange 0 to 2, no sleep", 0, -1, 3000, 1, 0, 2, {}},
    {"other bits are written as 0", 0xF0, -1, 3000, 1, 0, 2, {}},
    // The first attempt marks it pending (3); then 3 is seen while held;
    // the attempt after the firmware's 0 finds 0 and the next takes it.
    {"owned by the firmware, freed after 5 sleeps", 0, 5, 3000, 1, 6, 2, {3, 3, 3, 3, 3}},
    {"owned, freed at the first sleep", 0, 1, 3000, 1, 2, 2, {3}},
    {"held through all 3000 attempts", 0, UINT32_MAX, 3000, 0, 3000, 3, {3, 3, 3}},
    {"held through 1000 attempts", 0, UINT32_MAX, 1000, 0, 1000, 3, {3}},
    {"pending already set by another waiter", 3, -1, 10, 0, 10, 3, {}},
};
class GlobalLockAcquire : public GlobalLockTest, public ::testing::WithParamInterface<AcquireCase> {};

TEST_P(GlobalLockAcquire, Case) {
    const AcquireCase& c = GetParam();
    // Set before HoldLock: the other way round, the table's 0 would overwrite the ownership that
    // HoldLock gives the firmware.
    acpi().set_lock_word(c.word);
    if (c.firmware_holds >= 0) acpi().HoldLock(uint32_t(c.firmware_holds));
    EXPECT_EQ(AcquireGlobalLock(c.tries), c.result) << c.what;
    EXPECT_EQ(board().sleeps, c.sleeps) << c.what;
    EXPECT_EQ(acpi().lock_word(), c.word_after) << c.what;
    ASSERT_GE(acpi().lock_seen.size(), c.seen.size()) << c.what;
    EXPECT_EQ(std::vector<uint32_t>(acpi().lock_seen.begin(), acpi().lock_seen.begin() + c.seen.size()), c.seen)
        << c.what;
    // The acquire waits 1 ms per failed attempt and maps the FACS once.
    EXPECT_EQ(board().sleep_ms, c.sleeps) << c.what;
    EXPECT_EQ(MapsAt(acpi().facs_address()), 1u) << c.what;
    EXPECT_TRUE(AllUnmapped()) << c.what;
}
INSTANTIATE_TEST_SUITE_P(Cases, GlobalLockAcquire, ::testing::ValuesIn(kAcquireCases), CaseName());

TEST_F(GlobalLockTest, HeldForGoodAllSeenValuesAreThree) {
    acpi().HoldLock(UINT32_MAX);
    EXPECT_EQ(AcquireGlobalLock(3000), 0u);
    ASSERT_EQ(acpi().lock_seen.size(), 3000u);
    for (uint32_t w : acpi().lock_seen) ASSERT_EQ(w, 3u);
    EXPECT_EQ(acpi().firmware_releases, 0u);
}

TEST_F(GlobalLockTest, TheFirmwareToldTheWaiterWhenItFreedAPendingLock) {
    // The first failed attempt sets pending, and the firmware answers that with the status bit
    // when it lets go after 4 sleeps.
    acpi().HoldLock(4);
    ASSERT_EQ(AcquireGlobalLock(3000), 1u);
    EXPECT_EQ(acpi().firmware_releases, 1u);
    EXPECT_TRUE(acpi().pm1_status & 0x20);  // global-lock status raised for the waiter
}

struct ReleaseCase {
    const char* what;
    uint32_t word;
    bool signals;
};

// Release clears just the bits of 3 and keeps the rest, so 0xF3 becomes 0xF0, whereas an acquire
// writes the other bits as 0. Only the words with pending set lead to port accesses.
const ReleaseCase kReleaseCases[] = {
    {"owned: becomes 0, no port access", 2, false},
    {"owned and pending: 0, then the three read-modify-writes", 3, true},
    {"other bits are kept", 0xF2, false},
    {"other bits kept, pending", 0xF3, true},
};
class GlobalLockRelease : public GlobalLockTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(GlobalLockRelease, Case) {
    const ReleaseCase& c = GetParam();
    // The acquire found the PM1a port; start from a taken lock.
    ASSERT_EQ(AcquireGlobalLock(3000), 1u);
    // Overwritten after the acquire, which reads the enable register and leaves its own lock word.
    // The log is cleared last, so that just the release's port accesses are left to compare.
    acpi().set_lock_word(c.word);
    acpi().pm1_status = 0x0001;
    acpi().pm1_enable = 0x0120;
    acpi().smi_enable = 0x00000003;
    board().log.clear();
    ReleaseGlobalLock();
    EXPECT_EQ(acpi().lock_word(), c.word & ~3u) << c.what;
    std::vector<sim::Access> ports = Pm1Accesses();
    if (!c.signals) {
        EXPECT_TRUE(ports.empty()) << c.what;
        EXPECT_EQ(acpi().release_signals, 0u) << c.what;
        return;
    }
    struct Want {
        Op op;
        uint32_t port;
        uint64_t value;
    };
    // Each register is read and written back as a single byte. The enable register holds 0x0120,
    // so its low byte reads 0x20 and stays 0x20; status goes from 0x01 to 0x21 and SMI enable from
    // 0x03 to 0x83.
    const Want want[] = {
        {Op::PortIn, P() + 2u, 0x20},    {Op::PortOut, P() + 2u, 0x20},     // PM1 enable |= 0x20
        {Op::PortIn, P() + 0u, 0x01},    {Op::PortOut, P() + 0u, 0x21},     // PM1 status, 0x20 set
        {Op::PortIn, P() + 0x30u, 0x03}, {Op::PortOut, P() + 0x30u, 0x83},  // SMI enable |= 0x80
    };
    ASSERT_EQ(ports.size(), 6u) << c.what;
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(ports[i].op, want[i].op) << c.what << " #" << i;
        EXPECT_EQ(ports[i].addr, want[i].port) << c.what << " #" << i;
        EXPECT_EQ(ports[i].value, want[i].value) << c.what << " #" << i;
        EXPECT_EQ(ports[i].size, 1u) << c.what << " #" << i;
    }
    EXPECT_EQ(acpi().release_signals, 1u) << c.what;
    EXPECT_EQ(acpi().pm1_enable, 0x0120) << c.what;  // high byte untouched
    EXPECT_TRUE(AllUnmapped()) << c.what;
}
INSTANTIATE_TEST_SUITE_P(Cases, GlobalLockRelease, ::testing::ValuesIn(kReleaseCases), CaseName());

TEST_F(GlobalLockTest, AFirmwareWaiterGetsTheLockOnRelease) {
    ASSERT_EQ(AcquireGlobalLock(3000), 1u);
    acpi().WantLock(3);  // the firmware asks: pending set on our lock
    EXPECT_EQ(acpi().lock_word(), 3u);
    ReleaseGlobalLock();
    EXPECT_EQ(acpi().release_signals, 1u);
    EXPECT_TRUE(acpi().firmware_owns_lock());
    // It holds it for three of our sleeps: we wait and then get it.
    board().sleeps = 0;
    EXPECT_EQ(AcquireGlobalLock(3000), 1u);
    // Three sleeps while the firmware holds it, plus one for the attempt that meets the freed
    // word.
    EXPECT_EQ(board().sleeps, 4u);
    EXPECT_EQ(acpi().lock_word(), 2u);
}

TEST_F(GlobalLockTest, WaitForTheEnableBit) {
    struct Case {
        const char* what;
        bool enabled;
        int64_t enabled_after_sleeps;  // -1: never
        uint32_t tries;
        uint32_t result;
        uint64_t sleeps;
    };
    const Case cases[] = {
        {"enabled", true, -1, 10000, 1, 0},
        {"never enabled", false, -1, 10000, 0, 10000},
        {"never enabled, 3 tries", false, -1, 3, 0, 3},
        {"enabled after 7 polls", false, 7, 10000, 1, 7},
        {"without limit", false, 20000, 0, 1, 20000},
    };
    for (const Case& c : cases) {
        sim::AcpiConfig config;
        config.global_lock_enabled = c.enabled;
        ReinstallAcpi(config);
        int64_t after = c.enabled_after_sleeps;
        sim::Board* b = &board();
        if (after >= 0)
            board().on_sleep.push_back([b, after](uint32_t) {
                // Runs during the sleep that brings the count to the wanted value, so the next
                // poll sees the bit: with 7, polls 1 to 7 fail and the 8th succeeds. FindAcpi
                // looks up the simulated ACPI at that moment instead of keeping a pointer to it.
                if (int64_t(b->sleeps) == after) sim::FindAcpi(*b)->pm1_enable |= 0x20;
            });
        board().logging = false;  // 20000 polls
        EXPECT_EQ(WaitGlobalLockEnabled(c.tries), c.result) << c.what;
        EXPECT_EQ(board().sleeps, c.sleeps) << c.what;
    }
}

TEST_F(GlobalLockTest, TheEnableBitIsReadAsADwordAtThePm1aPort) {
    EXPECT_EQ(WaitGlobalLockEnabled(1), 1u);
    auto reads = board().Entries(Op::PortIn, P());
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].size, 4u);
    // One dword covers status in the low half and enable in the high half, so the enable bit 0x20
    // appears as 0x20 << 16.
    EXPECT_EQ(reads[0].value, 0x00200000u);
}

TEST_F(GlobalLockTest, AcquireGivesUpWhenTheEventIsNeverEnabled) {
    sim::AcpiConfig config;
    config.global_lock_enabled = false;
    ReinstallAcpi(config);
    board().logging = false;
    EXPECT_EQ(AcquireGlobalLock(3000), 0u);
    // The wait for the enable bit has its own limit of 10000 polls; the 3000 tries apply to the
    // lock word, which is not reached.
    EXPECT_EQ(board().sleeps, 10000u);
    EXPECT_EQ(acpi().lock_word(), 0u);  // never touched
}

TEST_F(GlobalLockTest, NoPm1aPortFailsAtOnce) {
    board().WritePhys32(acpi().fadt_address() + 56, 0);
    // With 0 tries the wait has no limit, so a missing port has to be noticed before polling
    // begins, or this call would never return.
    EXPECT_EQ(WaitGlobalLockEnabled(0), 0u);
    EXPECT_EQ(AcquireGlobalLock(3000), 0u);
    EXPECT_EQ(board().sleeps, 0u);
    EXPECT_EQ(GetPm1aPort(), 0u);
}

struct FacsFailureCase {
    const char* what;
    bool facs_map_fails;
    bool no_facs_address;
};
const FacsFailureCase kFailuresToReachTheFacsCases[] = {{"FACS map fails", true, false},
                                                        {"FADT names no FACS", false, true}};
class FailuresToReachTheFacs : public GlobalLockTest, public ::testing::WithParamInterface<FacsFailureCase> {};

TEST_P(FailuresToReachTheFacs, Case) {
    const FacsFailureCase& c = GetParam();
    uint64_t facs = acpi().facs_address();
    // Fails the FACS mapping alone; the FADT still maps, so the PM1a port can be found.
    if (c.facs_map_fails) board().map_fault = [facs](uint64_t phys, uint32_t) { return phys == facs; };
    if (c.no_facs_address) board().WritePhys32(acpi().fadt_address() + 36, 0);
    EXPECT_EQ(AcquireGlobalLock(3000), 0u) << c.what;
    ReleaseGlobalLock();  // does nothing, and does not crash
    EXPECT_EQ(acpi().lock_word(), 0u) << c.what;
    EXPECT_TRUE(AllUnmapped()) << c.what;
}
INSTANTIATE_TEST_SUITE_P(Cases, FailuresToReachTheFacs, ::testing::ValuesIn(kFailuresToReachTheFacsCases), CaseName());

TEST_F(GlobalLockTest, DiscoveriesAreCached) {
    ASSERT_EQ(AcquireGlobalLock(3000), 1u);
    ReleaseGlobalLock();
    // Taken after a full round, when the lookups have been made; an equal count later shows that
    // the second round made no service request.
    uint64_t calls = acpi().service_calls;
    ASSERT_EQ(AcquireGlobalLock(3000), 1u);
    ReleaseGlobalLock();
    EXPECT_EQ(acpi().service_calls, calls);  // FACS and PM1a port are not looked up again
}

// The firmware-table service on and off: both reach the FACS and the PM1a port.
TEST_F(GlobalLockTest, WithAndWithoutTheFirmwareTableService) {
    for (bool service : {true, false}) {
        sim::AcpiConfig config;
        config.firmware_table_service = service;
        config.pm1a_port = 0x0400;
        config.tables_base = 0x7FE00000;
        ReinstallAcpi(config);
        // A held lock forces several attempts, yet the FACS is expected to be mapped once for the
        // whole call.
        acpi().HoldLock(2);
        ASSERT_EQ(AcquireGlobalLock(3000), 1u) << service;
        EXPECT_EQ(acpi().lock_word(), 2u);
        EXPECT_EQ(MapsAt(acpi().facs_address()), 1u) << service;
        EXPECT_FALSE(board().Entries(Op::PortIn, 0x0400).empty()) << service;
        // One FADT copy for the PM1a port, one for the FACS address.
        EXPECT_EQ(acpi().service_calls, service ? 2u : 0u);
        // Sets pending by hand so that the release has to signal; with a port of 0x0400 the SMI
        // enable write lands at 0x0430.
        acpi().set_lock_word(3);
        ReleaseGlobalLock();
        EXPECT_EQ(acpi().lock_word(), 0u);
        EXPECT_FALSE(board().Entries(Op::PortOut, 0x0430).empty()) << service;
        EXPECT_EQ(acpi().release_signals, 1u);
    }
}

}  // namespace
