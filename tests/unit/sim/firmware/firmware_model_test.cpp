// The simulated firmware itself: variable store, table bytes, PM1 registers,
// the firmware-table service and re-installation on one board.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devices/pci_ecam.h"
#include "platform/hw.h"
#include "support/firmware_fixture.h"

namespace {

// ---- variable store ----

TEST(FirmwareGuidText, ParseAndFormat) {
    sim::FirmwareGuid g;
    ASSERT_TRUE(sim::ParseGuid("{EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}", &g));
    // The first three groups are stored little-endian and the last two in the order they are
    // written: EC87D643 becomes 43 D6 87 EC and EBA4 becomes A4 EB, but A1E5 stays A1 E5.
    const uint8_t want[16] = {0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B,
                              0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9};
    EXPECT_EQ(std::memcmp(g.bytes, want, 16), 0);
    EXPECT_EQ(sim::FormatGuid(g), "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");
    // Braces are optional and either case is accepted on input; the formatted text is always upper
    // case without braces.
    ASSERT_TRUE(sim::ParseGuid("a3a3b874-7636-4182-ba1e-f52c584494e3", &g));
    EXPECT_EQ(sim::FormatGuid(g), "A3A3B874-7636-4182-BA1E-F52C584494E3");
    // In order: empty, one digit short, one digit too many, a missing dash, and a character that
    // is not hex.
    for (const char* bad : {"", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA99",
                            "EC87D643EBA4-4BB5-A1E5-3F3E36B20DA9", "XC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"})
        EXPECT_FALSE(sim::ParseGuid(bad, &g)) << bad;
}

TEST(VariableStore, WholeVariablesAndFields) {
    sim::VariableStore store;
    sim::FirmwareGuid a = sim::Guid(sim::kSetupGuidText), b = sim::Guid(sim::kOcmrGuidText);
    store.Set(u"Setup", a, {1, 2, 3, 4, 5});
    store.Set(u"Setup", b, {9});  // same name, other GUID: another variable
    EXPECT_EQ(store.variables().size(), 2u);
    uint32_t v = 0;
    // Fields are little-endian: bytes 2, 3, 4, 5 from offset 1 read as 0x05040302.
    EXPECT_TRUE(store.ReadField(u"Setup", a, 1, 4, &v));
    EXPECT_EQ(v, 0x05040302u);
    EXPECT_TRUE(store.ReadField(u"Setup", b, 0, 1, &v));
    EXPECT_EQ(v, 9u);
    struct Bad {
        uint32_t offset, size;
    };
    // For the 5 bytes stored, {2, 4} ends at 6 and {5, 1} starts at the end. Sizes 3 and 0 are no
    // field sizes even though they would fit. {0xFFFFFFFF, 2} wraps to 1 in 32-bit arithmetic, so
    // a bounds check on the plain sum would let it through.
    for (Bad bad : {Bad{2, 4}, Bad{5, 1}, Bad{0, 3}, Bad{0, 0}, Bad{0xFFFFFFFF, 2}}) {
        // The marker shows that a failed read leaves the caller's value alone.
        v = 0x77;
        EXPECT_FALSE(store.ReadField(u"Setup", a, bad.offset, bad.size, &v)) << bad.offset << "/" << bad.size;
        EXPECT_FALSE(store.WriteField(u"Setup", a, bad.offset, bad.size, 0)) << bad.offset << "/" << bad.size;
        EXPECT_EQ(v, 0x77u);
    }
    // The low byte goes first, so 0xAA lands at offset 3 and 0xBB at offset 4, and the variable
    // keeps its length of 5.
    EXPECT_TRUE(store.WriteField(u"Setup", a, 3, 2, 0xBBAA));
    std::vector<uint8_t> data;
    uint32_t attributes = 0;
    ASSERT_TRUE(store.Get(u"Setup", a, &data, &attributes));
    EXPECT_EQ(data, (std::vector<uint8_t>{1, 2, 3, 0xAA, 0xBB}));
    EXPECT_EQ(attributes, sim::kDefaultVariableAttributes);
    EXPECT_TRUE(store.Delete(u"Setup", b));
    EXPECT_FALSE(store.Get(u"Setup", b, &data));
    // The refused writes from the loop above are not counted.
    EXPECT_EQ(store.counters.field_writes, 1u);
}

TEST(VariableStore, SurvivesAFile) {
    sim::VariableStore store;
    // The three variables cover what the file format must carry: attributes other than the
    // default, data longer than one length byte could express, and a non-ASCII name with no data
    // at all.
    store.Set(u"Setup", sim::Guid(sim::kSetupGuidText), {1, 2, 3}, 3);
    store.Set(u"VARSTORE_OCMR_SETTINGS_NAME", sim::Guid(sim::kOcmrGuidText), std::vector<uint8_t>(300, 0x5A));
    store.Set(std::u16string{0x4E2D, 0x6587}, sim::Guid(sim::kOcmrGuidText), {});
    std::string path = ::testing::TempDir() + "variables.bin";
    ASSERT_TRUE(store.SaveFile(path));
    sim::VariableStore loaded;
    ASSERT_TRUE(loaded.LoadFile(path));
    ASSERT_EQ(loaded.variables().size(), 3u);
    // Comparing by index also requires the file to keep the order of the variables.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.variables()[i].name, store.variables()[i].name);
        EXPECT_EQ(loaded.variables()[i].guid, store.variables()[i].guid);
        EXPECT_EQ(loaded.variables()[i].attributes, store.variables()[i].attributes);
        EXPECT_EQ(loaded.variables()[i].data, store.variables()[i].data);
    }
    // A cut file is refused and leaves the store as it was.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_TRUE(f);
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    // The whole file is read back and written again without its last 10 bytes. Opening it with
    // "wb" empties it first, so the new file really ends early.
    std::vector<char> bytes(size);
    f = std::fopen(path.c_str(), "rb");
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size() - 10, f);
    std::fclose(f);
    std::string error;
    EXPECT_FALSE(loaded.LoadFile(path, &error));
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
    EXPECT_EQ(loaded.variables().size(), 3u);
    EXPECT_FALSE(loaded.LoadFile(path + ".missing"));
    std::remove(path.c_str());
}

TEST(VariableNames, FromAZeroPaddedField) {
    const uint8_t field[] = {'S', 0, 'e', 0, 't', 0, 0, 0, 'x', 0};
    // The second argument counts 16-bit units, not bytes. With 5 units the name ends at the zero
    // unit and the 'x' behind it is ignored; with 2 units the name ends at the limit without any
    // terminator.
    EXPECT_EQ(sim::NameFromField(field, 5), u"Set");
    EXPECT_EQ(sim::NameFromField(field, 2), u"Se");
    EXPECT_EQ(sim::Ascii(u"Setup"), "Setup");
}

// ---- tables, registers, service ----

class FirmwareModelTest : public FirmwareTest {};

// An ACPI table is valid when all its bytes, checksum included, add up to 0 modulo 256. For
// example, 0xF0 + 0x10 = 0x100, which is kept as 0.
uint8_t Sum(const uint8_t* p, uint32_t n) {
    uint8_t s = 0;
    for (uint32_t i = 0; i < n; ++i) s = uint8_t(s + p[i]);
    return s;
}

TEST_F(FirmwareModelTest, TablesCarryValidChecksumsAndTheirFields) {
    // The ACPI 1.0 form of this structure is 20 bytes long and its checksum covers exactly those.
    const uint8_t* rsdp = board().Phys(acpi().rsdp_address(), 20);
    EXPECT_EQ(std::memcmp(rsdp, "RSD PTR ", 8), 0);
    EXPECT_EQ(Sum(rsdp, 20), 0);
    for (uint64_t t : {acpi().rsdt_address(), acpi().fadt_address(), acpi().dsdt_address(), acpi().rsdt_entry(1)}) {
        // Each of these tables keeps its total length at offset 4 of its header, and the sum must
        // run over all of it. The FACS is left out of the loop because it has no checksum; its
        // signature and 64-byte alignment are checked at the end instead.
        uint32_t length = board().ReadPhys32(t + 4);
        EXPECT_EQ(Sum(board().Phys(t, length), length), 0) << std::hex << t;
    }
    uint64_t fadt = acpi().fadt_address();
    EXPECT_EQ(board().ReadPhys32(fadt + 36), acpi().facs_address());
    EXPECT_EQ(board().ReadPhys32(fadt + 40), acpi().dsdt_address());
    // Offset 48 holds the SMI command port and offset 56 the PM1a event port, here the default
    // 0x1800. InstallingAgainReplacesTheFirmwareOnTheSameBoard reads offset 56 again after
    // changing the port.
    EXPECT_EQ(board().ReadPhys32(fadt + 48), 0xB2u);
    EXPECT_EQ(board().ReadPhys32(fadt + 56), 0x1800u);
    EXPECT_EQ(acpi().facs_address() % 64, 0u);
    EXPECT_EQ(std::memcmp(board().Phys(acpi().facs_address(), 4), "FACS", 4), 0);
}

TEST_F(FirmwareModelTest, TheDsdtHoldsNamedDwords) {
    acpi().SetDsdtDword("ASFH", 0x12345678);
    acpi().SetDsdtDword("RAMB", 0x7FF00000);  // replaced in place
    uint64_t dsdt = acpi().dsdt_address();
    uint32_t length = board().ReadPhys32(dsdt + 4);
    // A 36-byte table header and two entries of 10 bytes: 0x08, four name characters, 0x0C and a
    // little-endian dword. RAMB comes first although it is set second, because it was in the table
    // already and ASFH was appended.
    ASSERT_EQ(length, 36u + 2 * 10);
    const uint8_t want[] = {0x08, 'R', 'A', 'M', 'B', 0x0C, 0x00, 0x00, 0xF0, 0x7F,
                            0x08, 'A', 'S', 'F', 'H', 0x0C, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(board().Phys(dsdt + 36, sizeof want), want, sizeof want), 0);
    // A changed entry must be followed by a new checksum, or the table would no longer add up to
    // 0.
    EXPECT_EQ(Sum(board().Phys(dsdt, length), length), 0);
    acpi().RemoveDsdtDword("RAMB");
    EXPECT_EQ(board().ReadPhys32(dsdt + 4), 46u);
}

TEST_F(FirmwareModelTest, Pm1RegistersOnTheirPorts) {
    uint16_t p = acpi().pm1a_port();
    acpi().pm1_status = 0x0021;
    // The status is the low word and the enable register the high word. With status 0x0021 and
    // enable 0x0020 the dword reads 0x00200021, and the byte at p + 2 is the low byte of enable.
    EXPECT_EQ(ReadPortDword(p), 0x00200021u);
    EXPECT_EQ(ReadPortByte(p + 2), 0x20);
    // Status bits clear when written with 1; the enable bits take the value.
    WritePortByte(p, 0x20);
    // Writing 0x20 to a status of 0x0021 clears only that bit and leaves 0x0001.
    EXPECT_EQ(acpi().pm1_status, 0x0001);
    // A byte write at p + 3 changes the high byte of enable only, so 0x0020 becomes 0x0120.
    WritePortByte(p + 3, 0x01);
    EXPECT_EQ(acpi().pm1_enable, 0x0120);
    // The lock-release bit of SMI enable is taken at once and reads back 0.
    acpi().smi_enable = 0x3;
    // 0x83 is the release bit 0x80 together with the value 0x03. The bit counts one release signal
    // and is not stored, so 0x03 reads back.
    WritePortByte(p + 0x30, 0x83);
    EXPECT_EQ(acpi().release_signals, 1u);
    EXPECT_EQ(ReadPortByte(p + 0x30), 0x03);
    EXPECT_EQ(ReadPortByte(p + 0x31), 0x00);
}

TEST_F(FirmwareModelTest, TheFirmwareTableService) {
    std::vector<uint8_t> buf(4096);
    // The result is the length of the table, also when the buffer is too small, so a caller has to
    // compare it with its buffer size to know whether anything was copied. A result of 0 means
    // that there is no such table or provider.
    EXPECT_EQ(sim::SimFirmwareTableService(0x41435049, AcpiSignature("FACP"), buf.data(), 4096), 276u);
    EXPECT_EQ(std::memcmp(buf.data(), "FACP", 4), 0);
    EXPECT_EQ(sim::SimFirmwareTableService(0x41435049, AcpiSignature("DSDT"), buf.data(), 4096),
              board().ReadPhys32(acpi().dsdt_address() + 4));
    // Too small: the size it needs, nothing copied.
    std::vector<uint8_t> small(8, 0xEE);
    EXPECT_EQ(sim::SimFirmwareTableService(0x41435049, AcpiSignature("FACP"), small.data(), 8), 276u);
    EXPECT_EQ(small, std::vector<uint8_t>(8, 0xEE));
    EXPECT_EQ(sim::SimFirmwareTableService(0x52534D42, AcpiSignature("FACP"), buf.data(), 4096), 0u);  // 'RSMB'
    EXPECT_EQ(sim::SimFirmwareTableService(0x41435049, AcpiSignature("NONE"), buf.data(), 4096), 0u);
    EXPECT_EQ(board().firmware_table_service, &sim::SimFirmwareTableService);
    acpi().SetFirmwareTableService(false);
    EXPECT_EQ(board().firmware_table_service, nullptr);
}

TEST_F(FirmwareModelTest, InstallingAgainReplacesTheFirmwareOnTheSameBoard) {
    sim::AcpiConfig c;
    // Both values are set explicitly so that leftovers of the first installation would show: a
    // port still at 0x1800, or an RSDP still found at its old place.
    c.pm1a_port = 0x0500;
    c.rsdp_offset = 0x33;
    sim::InstallAcpi(board(), c);
    EXPECT_EQ(acpi().pm1a_port(), 0x0500);
    // The registers start afresh, with status 0 and enable 0x0020.
    EXPECT_EQ(ReadPortDword(0x0500), 0x00200000u);
    // The old RSDP is gone; the scan finds the new one.
    EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), acpi().fadt_address());
    EXPECT_EQ(board().ReadPhys32(acpi().fadt_address() + 56), 0x0500u);
    // One clock hook, however often it was installed.
    acpi().HoldLock(2);
    // Each sleep runs the clock hook once and adds one entry to lock_seen, and the second one
    // releases the lock held for 2. A hook left over from the first installation would add entries
    // of its own.
    board().Sleep(1);
    board().Sleep(1);
    EXPECT_EQ(acpi().firmware_releases, 1u);
    EXPECT_EQ(acpi().lock_seen.size(), 2u);
}

TEST_F(FirmwareModelTest, PciDefaults) {
    sim::PciEcam* pci = sim::FindPciEcam(board());
    // The low 16 bits of the first configuration dword are the vendor ID. A slot without a device
    // reads as all ones, which is also how the graphics device looks once it is switched off
    // below.
    EXPECT_EQ(pci->Read32(0, 0, 0) & 0xFFFF, 0x8086u);
    EXPECT_EQ(pci->Read32(2, 0, 0) & 0xFFFF, 0x8086u);
    EXPECT_EQ(pci->Read32(5, 0, 0), 0xFFFFFFFFu);  // no device
    // Starts at 0 so that the 1 must have been written by GetIgdState().
    uint8_t state = 0;
    GetIgdState(&state);
    EXPECT_EQ(state, 1);
    pci->SetIgdPresent(false);
    EXPECT_EQ(pci->Read32(2, 0, 0), 0xFFFFFFFFu);
}

TEST_F(FirmwareModelTest, TheDefaultStoreHoldsTheSetupVariables) {
    for (uint32_t i = 0; i < sim::kSeededVariableCount; ++i) {
        const sim::SeededVariable& v = sim::kSeededVariables[i];
        const sim::Variable* found = store().Find(sim::Utf16(v.name), sim::Guid(v.guid));
        // The assertion must stop the test here, since found is dereferenced next. Only presence
        // and size are compared, not the contents.
        ASSERT_NE(found, nullptr) << v.name;
        EXPECT_EQ(found->data.size(), v.size) << v.name;
    }
}

}  // namespace
