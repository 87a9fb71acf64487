// ACPI table lookup over the simulated firmware's tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/acpi.h"
#include "platform/hw.h"
#include "support/firmware_fixture.h"

namespace {

using sim::Op;

constexpr uint64_t kBiosArea = 0xE0000;

class AcpiTablesTest : public FirmwareTest {
protected:
    size_t BiosScans() const { return MapsAt(kBiosArea); }
};

TEST_F(AcpiTablesTest, FindsTablesBySignature) {
    EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), acpi().fadt_address());
    EXPECT_EQ(FindAcpiTable(AcpiSignature("APIC")), acpi().rsdt_entry(1));
    EXPECT_EQ(FindAcpiTable(AcpiSignature("HPET")), acpi().rsdt_entry(2));
    EXPECT_EQ(FindAcpiTable(AcpiSignature("MCFG")), 0u);
    // The DSDT is not listed in the RSDT.
    EXPECT_EQ(FindAcpiTable(ACPI_SIG_DSDT), 0u);
    EXPECT_TRUE(AllUnmapped());
}

TEST_F(AcpiTablesTest, TheWalkMapsWhatItSays) {
    board().log.clear();
    ASSERT_EQ(FindAcpiTable(AcpiSignature("HPET")), acpi().rsdt_entry(2));
    auto maps = board().Entries(Op::Map);
    // BIOS area, the RSDT's 1060 bytes, then 36 bytes of each entry up to the match.
    ASSERT_EQ(maps.size(), 5u);
    EXPECT_EQ(maps[0].addr, kBiosArea);
    EXPECT_EQ(maps[0].size, 0x20000u);
    EXPECT_EQ(maps[1].addr, acpi().rsdt_address());
    EXPECT_EQ(maps[1].size, 1060u);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(maps[2 + k].addr, acpi().rsdt_entry(k));
        EXPECT_EQ(maps[2 + k].size, 36u);
    }
}

TEST_F(AcpiTablesTest, TheRsdtAddressIsCachedOnceFound) {
    FindAcpiTable(ACPI_SIG_FACP);
    FindAcpiTable(AcpiSignature("APIC"));
    EXPECT_EQ(BiosScans(), 1u);
}

TEST_F(AcpiTablesTest, RsdpAtAnyByteOffset) {
    const uint32_t offsets[] = {0x0, 0x1, 0x13, 0x10040, 0x10041, 0x1FFEB, 0x20000 - 20};
    for (uint32_t off : offsets) {
        sim::AcpiConfig c;
        c.rsdp_offset = off;
        ReinstallAcpi(c);
        EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), acpi().fadt_address()) << "RSDP at +" << std::hex << off;
    }
}

TEST_F(AcpiTablesTest, NoRsdpFindsNothingAndScansAgainNextTime) {
    sim::AcpiConfig c;
    c.rsdp_present = false;
    ReinstallAcpi(c);
    EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), 0u);
    EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), 0u);
    EXPECT_EQ(BiosScans(), 2u);
    EXPECT_TRUE(AllUnmapped());
}

TEST_F(AcpiTablesTest, AnRsdpSignatureTooCloseToTheEndIsNotTaken) {
    // "RSD PTR" in the last bytes of the BIOS area, where its RSDT address
    // would lie past the mapped window.
    sim::AcpiConfig c;
    c.rsdp_present = false;
    ReinstallAcpi(c);
    for (uint32_t tail : {7u, 12u, 19u}) {
        uint8_t* area = board().Phys(kBiosArea, 0x20000);
        std::memset(area, 0, 0x20000);
        std::memcpy(area + 0x20000 - tail, "RSD PTR", 7);
        EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), 0u) << tail;
    }
}

struct EntryLimitCase {
    uint32_t fillers;  // the FADT is entry `fillers`
    bool found;
};

TEST_F(AcpiTablesTest, OnlyTheFirst256EntriesAreExamined) {
    const EntryLimitCase cases[] = {{0, true}, {200, true}, {255, true}, {256, false}, {300, false}};
    for (const EntryLimitCase& c : cases) {
        sim::AcpiConfig config;
        config.fillers_before_fadt = c.fillers;
        ReinstallAcpi(config);
        ASSERT_EQ(acpi().rsdt_entries(), c.fillers + 3);
        board().log.clear();
        EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), c.found ? acpi().fadt_address() : 0u) << c.fillers;
        // Nothing beyond entry 255 was ever mapped, in either walk.
        for (uint32_t k = 256; k < acpi().rsdt_entries(); ++k)
            EXPECT_EQ(MapsAt(acpi().rsdt_entry(k)), 0u) << "entry " << k;
        EXPECT_TRUE(AllUnmapped());
    }
}

TEST_F(AcpiTablesTest, RsdtLengthFieldsOutsideTheMappedEntries) {
    struct Case {
        const char* what;
        uint32_t claimed_length;
        bool found;
    };
    const Case cases[] = {
        {"longer than 256 entries", 36 + 4 * 5000, true},
        {"huge", 0xFFFFFFF0, true},
        {"one entry", 40, false},  // the FADT is entry 1 here
        {"header only", 36, false},
        {"shorter than the header", 8, false},
        {"zero", 0, false},
    };
    for (const Case& c : cases) {
        sim::AcpiConfig config;
        config.fillers_before_fadt = 1;
        ReinstallAcpi(config);
        board().WritePhys32(acpi().rsdt_address() + 4, c.claimed_length);
        EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), c.found ? acpi().fadt_address() : 0u) << c.what;
        EXPECT_TRUE(AllUnmapped());
    }
}

TEST_F(AcpiTablesTest, AFadtWithoutItsSignatureIsFoundThroughItsDsdt) {
    sim::AcpiConfig c;
    c.fadt_signed = false;
    c.fillers_before_fadt = 2;
    ReinstallAcpi(c);
    board().log.clear();
    EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), acpi().fadt_address());
    // Only "FACP" gets the second walk.
    EXPECT_EQ(FindAcpiTable(AcpiSignature("XXXX")), 0u);
    EXPECT_TRUE(AllUnmapped());
}

TEST_F(AcpiTablesTest, SecondWalkStopsAtTheFirstTableThatPointsAtADsdt) {
    sim::AcpiConfig c;
    c.fadt_signed = false;
    c.fillers_before_fadt = 1;
    ReinstallAcpi(c);
    // Entry 0 (a filler) gets a DSDT pointer too: it is taken first.
    board().WritePhys32(acpi().rsdt_entry(0) + 40, uint32_t(acpi().dsdt_address()));
    // The filler is only 36 bytes long but lies in mapped memory, as on a board.
    EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), acpi().rsdt_entry(0));
}

TEST_F(AcpiTablesTest, MapFailures) {
    struct Case {
        const char* what;
        bool fadt_signed;
        // Which map fails: 0 BIOS area, 1 RSDT, 2 the entry before the FADT, 3 the DSDT.
        int failing;
        bool found;
    };
    const Case cases[] = {
        {"BIOS area", true, 0, false},
        {"RSDT", true, 1, false},
        {"an entry before the FADT stops the walk", true, 2, false},
        {"the DSDT behind an unsigned FADT counts as no match", false, 3, false},
        {"the DSDT does not matter to a signed FADT", true, 3, true},
    };
    for (const Case& c : cases) {
        sim::AcpiConfig config;
        config.fadt_signed = c.fadt_signed;
        config.fillers_before_fadt = 1;
        ReinstallAcpi(config);
        uint64_t targets[] = {kBiosArea, acpi().rsdt_address(), acpi().rsdt_entry(0), acpi().dsdt_address()};
        uint64_t target = targets[c.failing];
        board().map_fault = [target](uint64_t phys, uint32_t) { return phys == target; };
        EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), c.found ? acpi().fadt_address() : 0u) << c.what;
        if (!c.found) {
            EXPECT_GE(MapsAt(target), 1u) << c.what;
        }
        EXPECT_TRUE(AllUnmapped()) << c.what;
    }
}

// ---- GetAcpiTable ----

class GetAcpiTableTest : public AcpiTablesTest {
protected:
    std::vector<uint8_t> Fadt() const {
        auto* self = const_cast<GetAcpiTableTest*>(this);
        const uint8_t* p = self->board().Phys(self->acpi().fadt_address(), 276);
        return std::vector<uint8_t>(p, p + 276);
    }
};

TEST_F(GetAcpiTableTest, ThroughTheServiceOrByPhysicalCopy) {
    for (bool service : {true, false}) {
        sim::AcpiConfig c;
        c.firmware_table_service = service;
        ReinstallAcpi(c);
        std::vector<uint8_t> buf(4096, 0xAA);
        board().log.clear();
        ASSERT_EQ(GetAcpiTable(ACPI_SIG_FACP, buf.data(), 4096), 1u) << service;
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 276), Fadt());
        EXPECT_EQ(buf[276], 0xAA) << "nothing past the table's length";
        EXPECT_EQ(acpi().service_calls, service ? 1u : 0u);
        // The service needs no mapping at all; the copy maps the table with the buffer size.
        if (service) {
            EXPECT_TRUE(board().Entries(Op::Map).empty());
        } else {
            ASSERT_EQ(MapsAt(acpi().fadt_address()), 2u);  // the walk's 36 bytes, then the copy
            EXPECT_EQ(board().Entries(Op::Map, acpi().fadt_address()).back().size, 4096u);
        }
        EXPECT_TRUE(AllUnmapped());
    }
}

TEST_F(GetAcpiTableTest, ABufferTooSmall) {
    // The service copies nothing and says how much it needs: 0.
    std::vector<uint8_t> buf(100, 0xAA);
    EXPECT_EQ(GetAcpiTable(ACPI_SIG_FACP, buf.data(), 100), 0u);
    EXPECT_EQ(buf, std::vector<uint8_t>(100, 0xAA));
    // The physical copy takes what fits.
    acpi().SetFirmwareTableService(false);
    EXPECT_EQ(GetAcpiTable(ACPI_SIG_FACP, buf.data(), 100), 1u);
    std::vector<uint8_t> fadt = Fadt();
    EXPECT_EQ(buf, std::vector<uint8_t>(fadt.begin(), fadt.begin() + 100));
    EXPECT_TRUE(AllUnmapped());
}

TEST_F(GetAcpiTableTest, Failures) {
    std::vector<uint8_t> buf(4096);
    // No such table, either way.
    EXPECT_EQ(GetAcpiTable(AcpiSignature("MCFG"), buf.data(), 4096), 0u);
    acpi().SetFirmwareTableService(false);
    EXPECT_EQ(GetAcpiTable(AcpiSignature("MCFG"), buf.data(), 4096), 0u);
    // The copy's map fails.
    uint64_t fadt = acpi().fadt_address();
    board().map_fault = [fadt](uint64_t phys, uint32_t length) { return phys == fadt && length == 4096; };
    EXPECT_EQ(GetAcpiTable(ACPI_SIG_FACP, buf.data(), 4096), 0u);
    board().map_fault = nullptr;
    // kernel32 cannot be loaded: nothing is looked up at all.
    board().kernel32_present = false;
    acpi().SetFirmwareTableService(true);
    EXPECT_EQ(GetAcpiTable(ACPI_SIG_FACP, buf.data(), 4096), 0u);
    EXPECT_EQ(acpi().service_calls, 1u);  // only the MCFG request above
    EXPECT_TRUE(AllUnmapped());
}

}  // namespace
