// Ports, the one-page physical window, ECAM addresses, MSRs, CPUID and the
// graphics probes, as the simulated board saw them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "devices/pci_ecam.h"
#include "platform/delay.h"
#include "platform/hw.h"
#include "support/firmware_fixture.h"

namespace {

using sim::Op;

// A port device that remembers what it was given and answers a fixed value.
class Probe : public sim::PortDevice {
public:
    uint32_t answer = 0x12345678;
    uint32_t last_size = 0;
    uint32_t In(uint16_t, uint32_t size) override {
        last_size = size;
        return answer;
    }
    void Out(uint16_t, uint32_t value, uint32_t size) override {
        written.push_back(value);
        last_size = size;
    }
    std::vector<uint32_t> written;
};

class PrimitivesTest : public FirmwareTest {
protected:
    Probe* AttachProbe(uint16_t port) {
        Probe* p = board().OwnDevice(std::make_unique<Probe>());
        board().AttachPorts(port, 1, p);
        return p;
    }
};

TEST_F(PrimitivesTest, PortReadsAndTheByteWrite) {
    Probe* p = AttachProbe(0x0A00);
    EXPECT_EQ(ReadPortByte(0x0A00), 0x78);
    EXPECT_EQ(p->last_size, 1u);
    EXPECT_EQ(ReadPortDword(0x0A00), 0x12345678u);
    EXPECT_EQ(p->last_size, 4u);
    WritePortByte(0x0A00, 0xABCD);
    ASSERT_EQ(p->written.size(), 1u);
    EXPECT_EQ(p->written[0], 0xCDu);  // only the low byte goes out
    EXPECT_EQ(p->last_size, 1u);
}

// Every width, read and write: the page mapped, its length, the offset used.
struct WindowCase {
    const char* what;
    PRYM_PHYS address;
    int width;  // 1, 2, 4
};

class WindowTest : public PrimitivesTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowTest, MapsThePageAndTouchesTheOffset) {
    const WindowCase& c = GetParam();
    PRYM_PHYS page = c.address & ~PRYM_PHYS(0xFFF);
    board().AddRegion(page, 0x2000, "test pages");  // bytes past the page to watch
    uint8_t* mem = board().Phys(c.address, 4);
    const uint8_t pattern[4] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(mem, pattern, 4);

    uint32_t got = 0;
    uint32_t rc = 1;
    if (c.width == 1) {
        uint8_t v = 0;
        rc = ReadPhysByte(c.address, &v);
        got = v;
    } else if (c.width == 2) {
        uint16_t v = 0;
        rc = ReadPhysWord(c.address, &v);
        got = v;
    } else {
        rc = ReadPhysDword(c.address, &got);
    }
    EXPECT_EQ(rc, 0u);
    uint32_t expect = 0;
    std::memcpy(&expect, pattern, c.width);
    EXPECT_EQ(got, expect);

    auto maps = board().Entries(Op::Map);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].addr, page);
    EXPECT_EQ(maps[0].size, 0x1000u);
    EXPECT_TRUE(AllUnmapped());

    // The write of the same width lands at the same offset and no further.
    if (c.width == 1) rc = WritePhysByte(c.address, 0xA5);
    if (c.width == 2) rc = WritePhysWord(c.address, 0xA5A5);
    if (c.width == 4) rc = WritePhysDword(c.address, 0xA5A5A5A5);
    EXPECT_EQ(rc, 0u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mem[i], i < c.width ? 0xA5 : pattern[i]) << "byte " << i;
    EXPECT_EQ(board().Entries(Op::Map, page).size(), 2u);
    EXPECT_TRUE(AllUnmapped());
}

INSTANTIATE_TEST_SUITE_P(Widths, WindowTest,
                         ::testing::Values(WindowCase{"byte", 0xFEDC5998, 1}, WindowCase{"word", 0xFEDC5998, 2},
                                           WindowCase{"dword", 0xFEDC5998, 4}, WindowCase{"last byte", 0x12345FFF, 1},
                                           WindowCase{"last dword", 0x12345FFC, 4},
                                           WindowCase{"page start", 0x00400000, 2}),
                         [](const auto& info) {
                             std::string n = info.param.what;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

TEST_F(PrimitivesTest, AFailedMapLeavesTheOutputAlone) {
    board().map_fault = [](uint64_t, uint32_t) { return true; };
    uint8_t b = 0x5A;
    uint16_t w = 0x5A5A;
    uint32_t d = 0x5A5A5A5A;
    EXPECT_EQ(ReadPhysByte(0xC0000000, &b), ERR_MAP_FAILED);
    EXPECT_EQ(ReadPhysWord(0xC0000000, &w), ERR_MAP_FAILED);
    EXPECT_EQ(ReadPhysDword(0xC0000000, &d), ERR_MAP_FAILED);
    EXPECT_EQ(b, 0x5A);
    EXPECT_EQ(w, 0x5A5A);
    EXPECT_EQ(d, 0x5A5A5A5Au);
    EXPECT_EQ(WritePhysByte(0xC0000000, 1), ERR_MAP_FAILED);
    EXPECT_EQ(WritePhysWord(0xC0000000, 1), ERR_MAP_FAILED);
    EXPECT_EQ(WritePhysDword(0xC0000000, 1), ERR_MAP_FAILED);
    EXPECT_EQ(board().Entries(Op::Unmap).size(), 0u);
}

struct EcamCase {
    uint32_t bus, device, function, offset;
    uint64_t address;
};

TEST_F(PrimitivesTest, EcamAddressesAsTheBoardSawThem) {
    const EcamCase cases[] = {
        {0, 0, 0, 0x54, 0xC0000054},    {0, 2, 0, 0x00, 0xC0010000}, {0, 31, 7, 0xFFC, 0xC00FFFFC},
        {0, 0x1F, 4, 0x10, 0xC00FC010}, {0, 1, 1, 0x3C, 0xC000903C},
    };
    for (const EcamCase& c : cases) {
        EXPECT_EQ(PciEcamAddress(c.bus, c.device, c.function, c.offset), c.address);
        board().log.clear();
        uint32_t v = 0;
        EXPECT_EQ(ReadPciDword(c.bus, c.device, c.function, c.offset & ~3u, &v), 0u);
        auto maps = board().Entries(Op::Map);
        ASSERT_EQ(maps.size(), 1u);
        EXPECT_EQ(maps[0].addr, c.address & ~uint64_t(0xFFF));
        EXPECT_EQ(v, board().ReadPhys32(c.address & ~uint64_t(3)));
    }
    // Bus 1 is outside the simulated window: the read fails as a map failure.
    uint32_t v = 7;
    EXPECT_EQ(ReadPciDword(1, 0, 0, 0, &v), ERR_MAP_FAILED);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(board().Entries(Op::Map).back().addr, 0xC0100000u);
}

TEST_F(PrimitivesTest, PciWritesOfEachWidth) {
    EXPECT_EQ(WritePciDword(0, 3, 0, 0x40, 0x11223344), 0u);
    EXPECT_EQ(WritePciWord(0, 3, 0, 0x44, 0x5566), 0u);
    EXPECT_EQ(WritePciByte(0, 3, 0, 0x47, 0x77), 0u);
    EXPECT_EQ(board().ReadPhys32(0xC0018040), 0x11223344u);
    EXPECT_EQ(board().ReadPhys32(0xC0018044), 0x77FF5566u);  // byte 0x46 untouched (all ones)
    uint8_t b = 0;
    uint16_t w = 0;
    EXPECT_EQ(ReadPciByte(0, 3, 0, 0x41, &b), 0u);
    EXPECT_EQ(ReadPciWord(0, 3, 0, 0x42, &w), 0u);
    EXPECT_EQ(b, 0x33);
    EXPECT_EQ(w, 0x1122);
    EXPECT_TRUE(AllUnmapped());
}

TEST_F(PrimitivesTest, MsrHalvesLowFirst) {
    board().msrs[0x1AD] = 0x1122334455667788ull;
    uint64_t v = 0;
    ReadMsr(0x1AD, &v);
    EXPECT_EQ(v, 0x1122334455667788ull);
    WriteMsr(0x199, 0x8000001100000000ull);
    EXPECT_EQ(board().msrs[0x199], 0x8000001100000000ull);
    // The driver's own byte order: the low dword comes first.
    uint8_t raw[8];
    PRYM_ReadMSR(0x1AD, raw);
    EXPECT_EQ(raw[0], 0x88);
    EXPECT_EQ(raw[7], 0x11);
}

// A driver that carries out nothing: a port read gives what a port nothing
// answers gives on the bus, an MSR read leaves the caller's variable as it
// was (each caller's choice of what an unanswered read looks like).
TEST_F(PrimitivesTest, ReadsTheDriverRefusedLookUnanswered) {
    AttachProbe(0x0A00);
    board().msrs[0x1AD] = 0x1122334455667788ull;
    board().driver_refuses = true;
    EXPECT_EQ(ReadPortByte(0x0A00), 0xFF);
    EXPECT_EQ(ReadPortDword(0x0A00), 0xFFFFFFFFu);
    for (uint64_t preset : {0ull, 0x8000000000000000ull, ~0ull, 0x0123456789ABCDEFull}) {
        SCOPED_TRACE(preset);
        uint64_t v = preset;
        ReadMsr(0x1AD, &v);
        EXPECT_EQ(v, preset);
    }
    board().driver_refuses = false;
    EXPECT_EQ(board().refused_calls, 6u);
    // Answered, the preset makes no difference.
    for (uint64_t preset : {0ull, ~0ull}) {
        uint64_t v = preset;
        ReadMsr(0x1AD, &v);
        EXPECT_EQ(v, 0x1122334455667788ull);
    }
    EXPECT_EQ(ReadPortByte(0x0A00), 0x78);
}

TEST_F(PrimitivesTest, CpuIdStoresOnlyWhatWasAskedFor) {
    board().cpuid[{7, 0}] = {1, 2, 3, 4};
    board().cpuid[{7, 1}] = {5, 6, 7, 8};
    uint32_t a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(CpuId(7, &a, nullptr, &c, nullptr), 1u);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(c, 3u);
    EXPECT_EQ(CpuIdEx(7, 1, &a, &b, &c, &d), 1u);
    EXPECT_EQ(a, 5u);
    EXPECT_EQ(b, 6u);
    EXPECT_EQ(c, 7u);
    EXPECT_EQ(d, 8u);
}

struct CoreCountCase {
    uint32_t ebx_thread, ebx_core, expect;
};

TEST_F(PrimitivesTest, CoreCountFromTheTopologyLeaf) {
    const CoreCountCase cases[] = {
        {2, 16, 8},     {1, 8, 8}, {2, 0x1234FF18, 12},  // only the low byte of EBX counts
        {0x300, 16, 0},                                  // low byte 0: no logical processors per core reported
        {0, 16, 0},                                      // a processor without the thread level answers 0, not a fault
        {3, 8, 2},
    };
    for (const CoreCountCase& c : cases) {
        board().cpuid[{0xB, 0}] = {1, c.ebx_thread, 0x100, 0};
        board().cpuid[{0xB, 1}] = {4, c.ebx_core, 0x201, 0};
        EXPECT_EQ(GetCoreCount(), c.expect) << c.ebx_thread << " / " << c.ebx_core;
    }
}

struct IgdCase {
    uint32_t reg50, reg54;
    uint8_t expect;
};

TEST_F(PrimitivesTest, IgdStateFromTheHostBridge) {
    const IgdCase cases[] = {
        {0x00000000, 0x00000010, 1}, {0x00000002, 0x00000010, 0}, {0x00000002, 0xFFFFFFFF, 0},
        {0x00000000, 0x00000000, 0}, {0xFFFFFFFD, 0x00000010, 1}, {0x00000000, 0xFFFFFFEF, 0},
    };
    sim::PciEcam* pci = sim::FindPciEcam(board());
    for (const IgdCase& c : cases) {
        pci->Write32(0, 0, 0x50, c.reg50);
        pci->Write32(0, 0, 0x54, c.reg54);
        board().debug_lines.clear();
        uint8_t out = 0xEE;
        GetIgdState(&out);
        EXPECT_EQ(out, c.expect) << std::hex << c.reg50 << " " << c.reg54;
        char l50[40], l54[40];
        std::snprintf(l50, sizeof l50, "Reg50 = 0x%X.\r\n", c.reg50);
        std::snprintf(l54, sizeof l54, "Reg54 = 0x%X.\r\n", c.reg54);
        EXPECT_EQ(board().debug_lines, (std::vector<std::string>{l50, l54}));
    }
}

TEST_F(PrimitivesTest, IgdStateCountsAFailedReadAsZero) {
    board().map_fault = [](uint64_t phys, uint32_t) { return phys == 0xC0000000; };
    uint8_t out = 0xEE;
    GetIgdState(&out);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(board().debug_lines, (std::vector<std::string>{"Reg50 = 0x0.\r\n", "Reg54 = 0x0.\r\n"}));
}

TEST_F(PrimitivesTest, IgdVendorIdPresentAbsentAndUnreadable) {
    struct Case {
        const char* what;
        bool present;
        bool map_fails;
        uint16_t expect;
    };
    const Case cases[] = {
        {"present", true, false, 0x8086},
        {"absent function reads all ones", false, false, 0xFFFF},
        {"unreadable counts as absent", true, true, 0},
    };
    for (const Case& c : cases) {
        sim::FindPciEcam(board())->SetIgdPresent(c.present);
        board().map_fault = [&](uint64_t phys, uint32_t) { return c.map_fails && phys == 0xC0010000; };
        board().debug_lines.clear();
        board().log.clear();
        uint16_t v = 0x1234;
        GetIgdVendorId(&v);
        EXPECT_EQ(v, c.expect) << c.what;
        ASSERT_EQ(board().Entries(Op::Map).size(), 1u);
        EXPECT_EQ(board().Entries(Op::Map)[0].addr, 0xC0010000u);
        char line[40];
        std::snprintf(line, sizeof line, "IGD Present = 0x%X.\r\n", c.expect);
        EXPECT_EQ(board().debug_lines, std::vector<std::string>{line}) << c.what;
    }
}

}  // namespace

// DelayMs on the virtual clock: each tick-count read advances it by one
// millisecond, so a wait of ms milliseconds ends after the first read that is
// more than ms past the start, also across the 32-bit wrap.
TEST_F(PrimitivesTest, DelayMsCountsElapsedTicksAcrossTheWrap) {
    struct Case {
        uint32_t start;
        uint32_t ms;
    } cases[] = {{0, 0}, {0, 1}, {1000, 10}, {0xFFFFFFF0u, 32}, {0xFFFFFFFFu, 1}, {0xFFFFFFFEu, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << ", " << c.ms << " ms");
        board().now_ms = c.start;
        DelayMs(c.ms);
        // The first read takes the start; the loop ends on the read that is
        // ms + 1 ticks later, and that read advances the clock once more.
        EXPECT_EQ(uint32_t(board().now_ms - c.start), c.ms + 2);
        EXPECT_EQ(board().sleeps, 0u);
    }
}

namespace {

// Reads and writes near a page end: the last aligned dword, 1, 2 and 3 bytes
// before the end and the start of the next page. With the next page in
// memory an access that crosses maps both pages and sees bytes of both; with
// nothing behind the page end it fails and leaves the output as it was.
struct PageEndCase {
    uint32_t back;  // bytes before the page end where the access starts (0: next page)
    int width;
    bool crosses;
};

TEST_F(PrimitivesTest, AccessesOnBothSidesOfAPageEnd) {
    constexpr uint64_t kTwoPages = 0x20000000, kOnePage = 0x30000000;
    sim::Region& both = board().AddRegion(kTwoPages, 0x2000, "two pages");
    sim::Region& single = board().AddRegion(kOnePage, 0x1000, "one page");
    for (size_t i = 0; i < both.bytes.size(); ++i) both.bytes[i] = uint8_t(i * 13 + 1);
    for (size_t i = 0; i < single.bytes.size(); ++i) single.bytes[i] = uint8_t(i * 13 + 1);

    const PageEndCase cases[] = {
        {4, 4, false}, {3, 4, true}, {2, 4, true},  {1, 4, true},  {0, 4, false},
        {2, 2, false}, {1, 2, true}, {0, 2, false}, {1, 1, false}, {0, 1, false},
    };
    auto expect_value = [&](const uint8_t* bytes, size_t at, int width) {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) v |= uint32_t(bytes[at + size_t(i)]) << (8 * i);
        return v;
    };
    auto read = [](PRYM_PHYS address, int width, uint32_t* out) {
        uint32_t status = 0;
        if (width == 1) {
            uint8_t v = uint8_t(*out);
            status = ReadPhysByte(address, &v);
            *out = v;
        } else if (width == 2) {
            uint16_t v = uint16_t(*out);
            status = ReadPhysWord(address, &v);
            *out = v;
        } else {
            status = ReadPhysDword(address, out);
        }
        return status;
    };
    auto write = [](PRYM_PHYS address, int width, uint32_t value) {
        return width == 1   ? WritePhysByte(address, uint8_t(value))
               : width == 2 ? WritePhysWord(address, uint16_t(value))
                            : WritePhysDword(address, value);
    };
    for (const PageEndCase& c : cases) {
        const uint32_t offset = 0x1000 - c.back;  // from the first page's start
        SCOPED_TRACE(testing::Message() << "width " << c.width << " at page offset 0x" << std::hex << offset);
        // Two pages of memory: the read sees the bytes there, the write lands there.
        {
            board().log.clear();
            uint32_t value = 0xAAAAAAAA;
            EXPECT_EQ(read(PRYM_PHYS(kTwoPages + offset), c.width, &value), 0u);
            EXPECT_EQ(value, expect_value(both.bytes.data(), offset, c.width));
            const std::vector<sim::Access> maps = board().Entries(Op::Map);
            ASSERT_EQ(maps.size(), 1u);
            EXPECT_EQ(maps[0].addr, kTwoPages + (offset & ~0xFFFu));
            EXPECT_EQ(maps[0].size, c.crosses ? 0x2000u : 0x1000u);

            const std::vector<uint8_t> before = both.bytes;
            EXPECT_EQ(write(PRYM_PHYS(kTwoPages + offset), c.width, 0xC3B2A190), 0u);
            std::vector<uint8_t> want = before;
            for (int i = 0; i < c.width; ++i) want[offset + size_t(i)] = uint8_t(0xC3B2A190u >> (8 * i));
            EXPECT_TRUE(both.bytes == want);
            both.bytes = before;
        }
        // One page and nothing behind it: what crosses fails, untouched.
        if (offset < 0x1000) {
            uint32_t value = 0xAAAAAAAA;
            const uint32_t mask = c.width == 4 ? 0xFFFFFFFFu : (1u << (8 * c.width)) - 1;
            const uint32_t status = read(PRYM_PHYS(kOnePage + offset), c.width, &value);
            if (c.crosses) {
                EXPECT_EQ(status, ERR_MAP_FAILED);
                EXPECT_EQ(value, 0xAAAAAAAAu & mask);
                const std::vector<uint8_t> before = single.bytes;
                EXPECT_EQ(write(PRYM_PHYS(kOnePage + offset), c.width, 0x12345678), ERR_MAP_FAILED);
                EXPECT_TRUE(single.bytes == before);
            } else {
                EXPECT_EQ(status, 0u);
                EXPECT_EQ(value, expect_value(single.bytes.data(), offset, c.width));
            }
        }
    }
    EXPECT_TRUE(board().mappings().empty());
}

}  // namespace
