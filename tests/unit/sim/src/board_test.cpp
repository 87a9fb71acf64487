// The simulator core answers the driver library and the OS seam the way the
// system's code expects, and records what it saw.
#include <cstring>

#include "platform/os.h"
#include "platform/prym.h"
#include "support/board_fixture.h"

namespace {

using SimCore = BoardTest;

// The all-ones answer is as wide as the access: 0xFF for one byte, 0xFFFFFFFF for four.
TEST_F(SimCore, UnclaimedPortsReadAllOnes) {
    uint32_t v = 0;
    GetPortVal(0x1234, &v, 1);
    EXPECT_EQ(v, 0xFFu);
    GetPortVal(0x1234, &v, 4);
    EXPECT_EQ(v, 0xFFFFFFFFu);
}

// Ports 0x70/0x71 select and access the lower bank, 0x72/0x73 the upper one. The offsets 0x0E and
// 0x8E differ only in bit 7, so if the banks shared cells the second write would replace 0x5A with
// 0xA5.
TEST_F(SimCore, CmosBanksAreSeparate) {
    SetPortVal(0x70, 0x0E, 1);
    SetPortVal(0x71, 0x5A, 1);
    SetPortVal(0x72, 0x8E, 1);
    SetPortVal(0x73, 0xA5, 1);
    EXPECT_EQ(board().cmos[0x0E], 0x5A);
    EXPECT_EQ(board().cmos[0x8E], 0xA5);
    uint32_t v = 0;
    // The index is written again before the read, which then has to give the lower bank's byte
    // although the upper bank was used last.
    SetPortVal(0x70, 0x0E, 1);
    GetPortVal(0x71, &v, 1);
    EXPECT_EQ(v, 0x5Au);
}

TEST_F(SimCore, PostCodesAndPortE0AreRecorded) {
    SetPortVal(0x80, 0xF0, 1);
    SetPortVal(0xE0, 0x21, 1);
    SetPortVal(0x80, 0x1FF, 1);  // only the low byte goes out
    EXPECT_EQ(board().post_codes, (std::vector<uint8_t>{0xF0, 0xFF}));
    EXPECT_EQ(board().port_e0, (std::vector<uint8_t>{0x21}));
}

TEST_F(SimCore, SmiHandlersGetValueAndRegisters) {
    std::vector<uint32_t> seen;
    // Adds two entries per call, the value and word 1, so the expected list of four stands for
    // exactly two calls, both for 0x20.
    board().OnSmi(0x20, [&](uint8_t value, const SMI_REG_BLOCK& regs) {
        seen.push_back(value);
        seen.push_back(regs.word[1]);
    });
    SMI_REG_BLOCK regs = {};
    regs.word[1] = 0x12345678;
    SetPortValReg(0xB2, 0x20, 1, regs);
    SetPortVal(0xB2, 0x20, 1);  // a plain write carries no registers
    SetPortVal(0xB2, 0x21, 1);  // no handler: recorded, nothing else
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x20, 0x12345678, 0x20, 0}));
    // The write of 0x21 counts as well: an SMI is recorded whether or not a handler exists.
    ASSERT_EQ(board().smis.size(), 3u);
    EXPECT_EQ(board().smis[2].value, 0x21);
}

TEST_F(SimCore, MappingsStayInsideOneRegionAndAreCounted) {
    // Covers 0x1000 to 0x2FFF, so physical 0x1010 is index 0x10 in its bytes.
    sim::Region& r = board().AddRegion(0x1000, 0x2000, "ram");
    r.bytes[0x10] = 0xAB;
    PRYM_HANDLE h = 0;
    uint8_t* p = MapPhysToLin(0x1010, 4, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0xAB);
    EXPECT_EQ(board().mappings().size(), 1u);
    UnmapPhysicalMemory(h, p);
    EXPECT_TRUE(board().mappings().empty());
    EXPECT_EQ(board().unmaps, 1u);

    PRYM_HANDLE h2 = 0;
    EXPECT_EQ(MapPhysToLin(0x2FFF, 2, &h2), nullptr);  // runs past the region
    EXPECT_EQ(MapPhysToLin(0x8000, 1, &h2), nullptr);  // nothing there
    // Makes an address fail that lies inside the region, so the null result below is due to the
    // hook.
    board().map_fault = [](uint64_t phys, uint32_t) { return phys == 0x1000; };
    EXPECT_EQ(MapPhysToLin(0x1000, 1, &h2), nullptr);
    // One past the end, one with nothing there, one from the hook.
    EXPECT_EQ(board().maps_failed, 3u);
    // A handle that was never given out is counted apart and does no harm to the test run.
    UnmapPhysicalMemory(0x999, nullptr);
    EXPECT_EQ(board().bad_unmaps, 1u);
}

TEST_F(SimCore, AllocationsAreContiguousMappableAndFreed) {
    PRYM_HANDLE h1 = 0, h2 = 0;
    PRYM_PHYS a = AllocatePhysMemory(0x20000, &h1);
    PRYM_PHYS b = AllocatePhysMemory(17, &h2);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    // Tests put such addresses into 32-bit request fields, so a block must lie below 4 GiB.
    EXPECT_LT(uint64_t(b), 0x100000000ull);
    // The second block starts at or after the end of the first, so the two cannot overlap.
    EXPECT_GE(b, a + 0x20000);
    PRYM_HANDLE mh = 0;
    uint8_t* p = MapPhysToLin(a, 0x20000, &mh);
    ASSERT_NE(p, nullptr);
    UnmapPhysicalMemory(mh, p);
    FreePhysMemory(h1);
    EXPECT_EQ(board().allocations().size(), 1u);
    EXPECT_EQ(MapPhysToLin(a, 1, &mh), nullptr);  // gone with the block
    // Fails only requests of exactly 256 bytes; a failed allocation gives address 0 and is
    // counted.
    board().alloc_fault = [](uint32_t len) { return len == 256; };
    EXPECT_EQ(AllocatePhysMemory(256, &h1), 0u);
    EXPECT_EQ(board().allocs_failed, 1u);
}

TEST_F(SimCore, MsrsLowHalfFirstAndHooks) {
    // Eight different bytes, so a swap of halves or bytes would show: in[0] is the lowest byte of
    // the value and in[7] the highest.
    uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    PRYM_WriteMSR(0x1AD, in);
    EXPECT_EQ(board().msrs[0x1AD], 0x0807060504030201ull);
    uint64_t written = 0;
    // The pair is the read hook, then the write hook. The read value has only bit 63 set, which
    // arrives as 0x80 in the last byte of out.
    board().OnMsr(0x150, {[](uint32_t) { return 0x8000000000000000ull; }, [&](uint32_t, uint64_t v) { written = v; }});
    board().OnMsr(0x194, {nullptr, [](uint32_t, uint64_t) {}});  // read-only register
    uint8_t out[8] = {};
    PRYM_ReadMSR(0x150, out);
    EXPECT_EQ(out[7], 0x80);
    PRYM_WriteMSR(0x150, in);
    EXPECT_EQ(written, 0x0807060504030201ull);
    EXPECT_EQ(board().msrs.count(0x150), 0u);  // the model took it, not the file
    PRYM_ReadMSR(0x1AD, out);
    EXPECT_EQ(std::memcmp(in, out, 8), 0);
    // Put into the file directly, since the write hook of this register discards what
    // PRYM_WriteMSR sends.
    board().msrs[0x194] = 7;
    PRYM_WriteMSR(0x194, in);
    PRYM_ReadMSR(0x194, out);
    EXPECT_EQ(out[0], 7);  // an empty read reads the file, the write went nowhere
}

TEST_F(SimCore, VirtualClockAdvancesOnReadsAndSleeps) {
    board().now_ms = 0xFFFFFFF0u;  // near the 49.7-day wrap
    uint32_t t0 = OsTickCount();
    OsSleep(20);
    uint32_t t1 = OsTickCount();
    // 20 ms from the sleep and 1 from reading the clock. The count passes 2^32 in between, and the
    // unsigned subtraction still gives 21.
    EXPECT_EQ(uint32_t(t1 - t0), 21u);  // wraps like the real tick count
    EXPECT_EQ(board().sleeps, 1u);
    int woken = 0;
    board().on_sleep.push_back([&](uint32_t) { ++woken; });
    // A sleep of zero must run the hooks too; code that polls with OsSleep(0) relies on them to
    // move the simulation on.
    OsSleep(0);
    EXPECT_EQ(woken, 1);
}

TEST_F(SimCore, DebugOutputIsCaptured) {
    OsDebugOutput("one\r\n");
    OsDebugOutput("two\r\n");
    EXPECT_EQ(board().debug_lines, (std::vector<std::string>{"one\r\n", "two\r\n"}));
}

// Ignores its arguments and returns 7, a result the test can recognise when it calls through the
// looked-up pointer.
uint32_t OS_WINAPI FakeService(uint32_t, uint32_t, void*, uint32_t) { return 7; }

TEST_F(SimCore, FirmwareTableServiceCanBeSwitched) {
    void* k32 = OsLoadLibrary("KERNEL32.DLL");
    ASSERT_NE(k32, nullptr);
    // The library is there but the function is not until a service is set, so callers can be
    // tested for both kinds of absence.
    EXPECT_EQ(OsGetProcAddress(k32, "GetSystemFirmwareTable"), nullptr);
    board().firmware_table_service = FakeService;
    auto fn = reinterpret_cast<GetSystemFirmwareTableFn>(OsGetProcAddress(k32, "GetSystemFirmwareTable"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(0, 0, nullptr, 0), 7u);
    board().kernel32_present = false;
    EXPECT_EQ(OsLoadLibrary("kernel32.dll"), nullptr);
}

TEST_F(SimCore, CallbacksAreRelayedWithTheirRecord) {
    FLASH_PROGRESS rec = {};
    rec.offset = 0x500000;
    rec.command = 0x23;
    int relayed = 0;
    // Adds 1 only when the callback value and both fields match, so a total of 1 means one correct
    // relay. The value 0x1234 is just a number here and is never called as a function.
    board().on_callback = [&](uintptr_t cb, const FLASH_PROGRESS& r) {
        relayed += cb == 0x1234 && r.offset == 0x500000 && r.command == 0x23;
    };
    SEG32_CALLBACK(0x1234, rec);
    EXPECT_EQ(relayed, 1);
    ASSERT_EQ(board().callbacks.size(), 1u);
    EXPECT_EQ(board().Entries(sim::Op::Callback).size(), 1u);
}

TEST_F(SimCore, ResetGivesAFreshBoard) {
    board().msrs[0x10] = 5;
    SetPortVal(0x80, 1, 1);
    // Everything is read through the returned reference, and the last check shows that
    // sim::board() now gives this same board.
    sim::Board& fresh = sim::ResetBoard();
    EXPECT_TRUE(fresh.msrs.empty());
    EXPECT_TRUE(fresh.post_codes.empty());
    EXPECT_TRUE(fresh.log.empty());
    EXPECT_EQ(&fresh, &sim::board());
}

}  // namespace
