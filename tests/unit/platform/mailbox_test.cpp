// The firmware-variable mailbox against the simulated firmware's SMI handler
// and variable store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/hw.h"
#include "platform/mailbox.h"
#include "support/case_table.h"
#include "support/firmware_fixture.h"

namespace {

using sim::Op;

// {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9} in the UEFI byte layout.
const EFI_GUID_BYTES kSetupGuid = {
    {0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B, 0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

class MailboxTest : public FirmwareTest {
protected:
    void SetUp() override {
        FirmwareTest::SetUp();
        std::vector<uint8_t> setup(0x40);
        for (size_t i = 0; i < setup.size(); ++i) setup[i] = uint8_t(0xA0 + i);
        store().Set(u"Setup", SimGuid(kSetupGuid), setup);
    }
    size_t MailboxMaps() const { return MapsAt(const_cast<MailboxTest*>(this)->acpi().mailbox_address()); }
    size_t DsdtMaps() const { return MapsAt(const_cast<MailboxTest*>(this)->acpi().dsdt_address()); }
    std::vector<sim::Board::SmiCall> MailboxSmis() {
        std::vector<sim::Board::SmiCall> out;
        for (const auto& s : board().smis)
            if (s.value == 0x90) out.push_back(s);
        return out;
    }
};

TEST_F(MailboxTest, TheRequestBlockOfAGetByteForByte) {
    GetFirmwareVariable(u"Setup", kSetupGuid, 2, 1);
    ASSERT_EQ(mailbox().requests.size(), 1u);
    const uint8_t* raw = mailbox().requests[0].raw;
    std::vector<uint8_t> want(272, 0);
    const uint8_t head[] = {0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00,
                            0x00, 0x80, 0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B, 0xA1, 0xE5, 0x3F, 0x3E,
                            0x36, 0xB2, 0x0D, 0xA9, 'S',  0,    'e',  0,    't',  0,    'u',  0,    'p',  0};
    std::memcpy(want.data(), head, sizeof head);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 272), want);
}

TEST_F(MailboxTest, AGetRaisesSmi90OnTheFadtPortAndReadsTheAnswerBack) {
    board().log.clear();
    EXPECT_EQ(GetFirmwareVariable(u"Setup", kSetupGuid, 2, 1), 0xA2u);
    auto smis = MailboxSmis();
    ASSERT_EQ(smis.size(), 1u);
    EXPECT_EQ(smis[0].port, acpi().smi_cmd_port());
    // Write the block, raise the SMI, read the block back.
    EXPECT_EQ(MailboxMaps(), 2u);
    auto maps = board().Entries(Op::Map, acpi().mailbox_address());
    for (const auto& m : maps) EXPECT_EQ(m.size, 0x10000u);
    EXPECT_EQ(LastVariableRequest().Data, 0xA2u);
    EXPECT_EQ(LastVariableRequest().Command, VAR_CMD_GET);
    EXPECT_TRUE(AllUnmapped());
}

TEST_F(MailboxTest, ASetSendsTheValueAndNoReadBack) {
    board().log.clear();
    SetFirmwareVariable(u"Setup", kSetupGuid, 4, 2, 0x12345678);
    EXPECT_EQ(MailboxMaps(), 1u);
    ASSERT_EQ(MailboxSmis().size(), 1u);
    ASSERT_EQ(mailbox().requests.size(), 1u);
    const sim::MailboxRequest& r = mailbox().requests[0];
    EXPECT_EQ(r.command, 0x80000007u);
    EXPECT_EQ(r.offset, 4u);
    EXPECT_EQ(r.size, 2u);
    EXPECT_EQ(r.data, 0x12345678u);
    EXPECT_EQ(r.name, u"Setup");
    // The firmware stored the field's two bytes.
    uint32_t v = 0;
    ASSERT_TRUE(store().ReadField(u"Setup", SimGuid(kSetupGuid), 4, 4, &v));
    EXPECT_EQ(v, 0xA7A65678u);
    EXPECT_TRUE(AllUnmapped());
}

TEST_F(MailboxTest, FieldsOfEachWidth) {
    struct Case {
        uint32_t offset, size, expect;
    };
    const Case cases[] = {{0, 1, 0xA0}, {1, 2, 0xA2A1}, {4, 4, 0xA7A6A5A4}, {0x3F, 1, 0xDF}};
    for (const Case& c : cases)
        EXPECT_EQ(GetFirmwareVariable(u"Setup", kSetupGuid, c.offset, c.size), c.expect) << c.offset;
}

TEST_F(MailboxTest, WhatTheFirmwareCannotServeReadsZero) {
    struct Case {
        const char* what;
        const char16_t* name;
        uint32_t offset, size;
    };
    const Case cases[] = {
        {"no such variable", u"NoSuchVariable", 0, 1},
        {"field past the end", u"Setup", 0x3F, 2},
        {"bad width", u"Setup", 0, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFirmwareVariable(c.name, kSetupGuid, c.offset, c.size), 0u) << c.what;
        EXPECT_FALSE(mailbox().requests.back().served) << c.what;
    }
}

TEST_F(MailboxTest, TheDiscoveryIsCachedOnceFound) {
    GetFirmwareVariable(u"Setup", kSetupGuid, 0, 1);
    size_t dsdt_maps = DsdtMaps();
    GetFirmwareVariable(u"Setup", kSetupGuid, 0, 1);
    SetFirmwareVariable(u"Setup", kSetupGuid, 0, 1, 5);
    EXPECT_EQ(DsdtMaps(), dsdt_maps);
    EXPECT_EQ(FindMailboxBuffer(), acpi().mailbox_address());
}

TEST_F(MailboxTest, WithoutRamb) {
    sim::AcpiConfig c;
    c.ramb = false;
    ReinstallAcpi(c);
    store().Set(u"Setup", SimGuid(kSetupGuid), std::vector<uint8_t>(16, 0x77));
    EXPECT_EQ(FindMailboxBuffer(), 0xFFFFFFFFu);
    board().log.clear();
    EXPECT_EQ(GetFirmwareVariable(u"Setup", kSetupGuid, 2, 1), 0u);
    EXPECT_TRUE(MailboxSmis().empty());
    size_t first = DsdtMaps();
    EXPECT_GT(first, 0u);
    // Nothing cached: the next call searches the DSDT again.
    EXPECT_EQ(GetFirmwareVariable(u"Setup", kSetupGuid, 2, 1), 0u);
    EXPECT_EQ(DsdtMaps(), 2 * first);
    SetFirmwareVariable(u"Setup", kSetupGuid, 2, 1, 9);
    EXPECT_TRUE(MailboxSmis().empty());
    EXPECT_TRUE(mailbox().requests.empty());
    EXPECT_TRUE(AllUnmapped());
}

TEST_F(MailboxTest, RambIsFoundAmongOtherNamedObjects) {
    sim::AcpiConfig c;
    c.dsdt_objects = {{"ASFH", 0x11111111}, {"ANVM", 0x22222222}};
    ReinstallAcpi(c);
    EXPECT_EQ(FindMailboxBuffer(), acpi().mailbox_address());
    // Objects ahead of it do not matter either.
    ResetMailboxCache();
    acpi().RemoveDsdtDword("RAMB");
    acpi().SetDsdtDword("RAMB", 0x7FF00000);
    EXPECT_EQ(acpi().dsdt_objects().back().name, "RAMB");
    EXPECT_EQ(FindMailboxBuffer(), 0x7FF00000u);
}

TEST_F(MailboxTest, ARambWhoseValueLiesPastTheDsdtIsNotTaken) {
    // Cut the DSDT's length so that "RAMB" is inside but its DWord is not.
    uint64_t dsdt = acpi().dsdt_address();
    const uint8_t* d = board().Phys(dsdt, 0x100);
    uint32_t at = 0;
    while (std::memcmp(d + at, "RAMB", 4) != 0) ++at;
    for (uint32_t cut : {at + 4, at + 5, at + 8}) {
        ResetMailboxCache();
        board().WritePhys32(dsdt + 4, cut);
        EXPECT_EQ(FindMailboxBuffer(), 0xFFFFFFFFu) << cut;
    }
    ResetMailboxCache();
    board().WritePhys32(dsdt + 4, at + 9);
    EXPECT_EQ(FindMailboxBuffer(), acpi().mailbox_address());
}

struct MapFailureCase {
    const char* what;
    int failing;  // 0 FADT 127 bytes, 1 DSDT header, 2 whole DSDT, 3 the mailbox window
};
const MapFailureCase kMapFailuresOnTheWayCases[] = {
    {"FADT", 0}, {"DSDT header", 1}, {"whole DSDT", 2}, {"mailbox window", 3}};
class MapFailuresOnTheWay : public MailboxTest, public ::testing::WithParamInterface<MapFailureCase> {};

TEST_P(MapFailuresOnTheWay, Case) {
    const MapFailureCase& c = GetParam();
    uint64_t fadt = acpi().fadt_address(), dsdt = acpi().dsdt_address(), box = acpi().mailbox_address();
    int failing = c.failing;
    board().map_fault = [=](uint64_t phys, uint32_t length) {
        switch (failing) {
        case 0: return phys == fadt && length == 127;
        case 1: return phys == dsdt && length == 44;
        case 2: return phys == dsdt && length != 44;
        default: return phys == box;
        }
    };
    EXPECT_EQ(GetFirmwareVariable(u"Setup", kSetupGuid, 2, 1), 0u) << c.what;
    EXPECT_TRUE(MailboxSmis().empty()) << c.what;
    EXPECT_TRUE(AllUnmapped()) << c.what;
}
INSTANTIATE_TEST_SUITE_P(Cases, MapFailuresOnTheWay, ::testing::ValuesIn(kMapFailuresOnTheWayCases), CaseName());

// A get whose request never reached the buffer answers 0, even when the
// buffer can be reached again right after: what is there is the answer to an
// earlier request, not to this one.
struct UnsentGetCase {
    const char* what;
    bool dsdt;  // the one failing map: the whole DSDT (discovery), else the mailbox window
};
const UnsentGetCase kAGetThatWasNotSentReadsNothingBackCases[] = {{"the mailbox window cannot be mapped once", false},
                                                                  {"the DSDT cannot be mapped once", true}};
class AGetThatWasNotSentReadsNothingBack : public MailboxTest, public ::testing::WithParamInterface<UnsentGetCase> {};

TEST_P(AGetThatWasNotSentReadsNothingBack, Case) {
    const UnsentGetCase& c = GetParam();
    // An earlier get leaves its answer in the buffer.
    ASSERT_EQ(GetFirmwareVariable(u"Setup", kSetupGuid, 4, 4), 0xA7A6A5A4u) << c.what;
    ResetMailboxCache();
    uint64_t target = c.dsdt ? acpi().dsdt_address() : acpi().mailbox_address();
    bool dsdt = c.dsdt;
    int failures_left = 1;
    board().map_fault = [=, &failures_left](uint64_t phys, uint32_t length) {
        if (phys != target || (dsdt && length == 44) || failures_left == 0) return false;
        --failures_left;
        return true;
    };
    size_t smis = MailboxSmis().size();
    EXPECT_EQ(GetFirmwareVariable(u"Setup", kSetupGuid, 2, 1), 0u) << c.what;
    EXPECT_EQ(failures_left, 0) << c.what;
    EXPECT_EQ(MailboxSmis().size(), smis) << c.what;
    const VARIABLE_REQUEST& q = LastVariableRequest();
    EXPECT_EQ(q.Offset, 2u) << c.what;
    EXPECT_EQ(q.Size, 1u) << c.what;
    EXPECT_EQ(q.Data, 0u) << c.what;
    // The buffer is reachable again: the next get goes out and is answered.
    EXPECT_EQ(GetFirmwareVariable(u"Setup", kSetupGuid, 2, 1), 0xA2u) << c.what;
}
INSTANTIATE_TEST_SUITE_P(Cases, AGetThatWasNotSentReadsNothingBack,
                         ::testing::ValuesIn(kAGetThatWasNotSentReadsNothingBackCases), CaseName());

TEST_F(MailboxTest, ADsdtLengthBeyondMemoryFailsTheMap) {
    board().WritePhys32(acpi().dsdt_address() + 4, 0x7FFFFFFF);
    EXPECT_EQ(FindMailboxBuffer(), 0xFFFFFFFFu);
    EXPECT_TRUE(AllUnmapped());
}

TEST_F(MailboxTest, NoSmiPortNoSmiButTheBlockIsWritten) {
    board().WritePhys32(acpi().fadt_address() + 48, 0);
    board().log.clear();
    EXPECT_EQ(GetFirmwareVariable(u"Setup", kSetupGuid, 2, 1), 0u);
    EXPECT_TRUE(board().smis.empty());
    EXPECT_EQ(board().ReadPhys32(acpi().mailbox_address() + 12), VAR_CMD_GET);
    // Not cached without a port: every call looks again.
    GetFirmwareVariable(u"Setup", kSetupGuid, 2, 1);
    EXPECT_GE(board().Entries(Op::Map, acpi().fadt_address()).size(), 2u);
}

TEST_F(MailboxTest, TheSmiGoesToTheFadtsPort) {
    sim::AcpiConfig c;
    c.smi_cmd_port = 0x00B0;
    ReinstallAcpi(c);
    store().Set(u"Setup", SimGuid(kSetupGuid), std::vector<uint8_t>(16, 0x31));
    EXPECT_EQ(GetFirmwareVariable(u"Setup", kSetupGuid, 2, 1), 0x31u);
    auto smis = MailboxSmis();
    ASSERT_EQ(smis.size(), 1u);
    EXPECT_EQ(smis[0].port, 0x00B0);
}

TEST_F(MailboxTest, AFirmwareWithoutTheHandlerAnswersZero) {
    mailbox().enabled = false;
    EXPECT_EQ(GetFirmwareVariable(u"Setup", kSetupGuid, 2, 1), 0u);
    EXPECT_EQ(MailboxSmis().size(), 1u);
}

struct NameCase {
    uint32_t units;
    uint32_t sent;  // units that reach the firmware
};

TEST_F(MailboxTest, LongNamesAreCutToFitTheBlock) {
    const NameCase cases[] = {{1, 1}, {118, 118}, {119, 119}, {120, 119}, {200, 119}};
    for (const NameCase& c : cases) {
        std::u16string name(c.units, u'N');
        for (uint32_t i = 0; i < c.units; ++i) name[i] = char16_t(u'A' + i % 26);
        // A canary just past the request block in the mailbox window.
        uint8_t* box = board().Phys(acpi().mailbox_address(), 0x10000);
        std::memset(box, 0xCC, 0x200);
        SetFirmwareVariable(name.c_str(), kSetupGuid, 0, 1, 1);
        const sim::MailboxRequest& r = mailbox().requests.back();
        EXPECT_EQ(r.name, name.substr(0, c.sent)) << c.units;
        for (uint32_t i = 32 + 2 * c.sent; i < 272; ++i) ASSERT_EQ(r.raw[i], 0) << c.units << " byte " << i;
        for (uint32_t i = 272; i < 0x200; ++i) ASSERT_EQ(box[i], 0xCC) << c.units << " byte " << i;
        const VARIABLE_REQUEST& q = LastVariableRequest();
        EXPECT_EQ(q.Name[119], 0) << "the name is always terminated";
    }
}

}  // namespace

namespace {

// ---- what a set answers ----------------------------------------------------------------

// A set answers 0 only when the firmware took it; a request that never reached
// the firmware answers ERR_MAP_FAILED, one the firmware refused its status.
// The variable store holds the field afterwards only when the set answered 0.
TEST_F(MailboxTest, ASetSaysWhetherTheFirmwareTookIt) {
    struct Case {
        const char* what;
        const char16_t* name;
        uint32_t offset, size;
        int fault;  // 0 none, 1 no "RAMB", 2 the window cannot be mapped, 3 no SMI port, 4 no handler
        uint32_t result;
        size_t smis;
        bool stored;
    };
    const Case cases[] = {
        {"served", u"Setup", 4, 2, 0, 0, 1, true},
        {"last byte of the variable", u"Setup", 0x3F, 1, 0, 0, 1, true},
        {"no such variable", u"NoSuchVariable", 0, 1, 0, sim::kMailboxNotServed, 1, false},
        {"a field past the variable's end", u"Setup", 0x3F, 2, 0, sim::kMailboxNotServed, 1, false},
        {"a field far past the end", u"Setup", 0x1000, 1, 0, sim::kMailboxNotServed, 1, false},
        {"a width of 3", u"Setup", 0, 3, 0, sim::kMailboxNotServed, 1, false},
        {"no RAMB in the DSDT", u"Setup", 4, 2, 1, ERR_MAP_FAILED, 0, false},
        {"the mailbox window cannot be mapped", u"Setup", 4, 2, 2, ERR_MAP_FAILED, 0, false},
        {"no SMI command port", u"Setup", 4, 2, 3, ERR_MAP_FAILED, 0, false},
        // A firmware that ignores the SMI says nothing either way: the set
        // cannot tell it from one that took the value.
        {"a firmware without the handler", u"Setup", 4, 2, 4, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fault == 1) {
            sim::AcpiConfig config;
            config.ramb = false;
            ReinstallAcpi(config);
        } else {
            FreshBoard();
            sim::InstallDefaultFirmware(board());
        }
        std::vector<uint8_t> setup(0x40, 0x33);
        store().Set(u"Setup", SimGuid(kSetupGuid), setup);
        if (c.fault == 2) {
            uint64_t box = acpi().mailbox_address();
            board().map_fault = [box](uint64_t phys, uint32_t) { return phys == box; };
        }
        if (c.fault == 3) board().WritePhys32(acpi().fadt_address() + 48, 0);
        if (c.fault == 4) mailbox().enabled = false;

        EXPECT_EQ(SetFirmwareVariable(c.name, kSetupGuid, c.offset, c.size, 0x1234), c.result);
        EXPECT_EQ(MailboxSmis().size(), c.smis);
        std::vector<uint8_t> want = setup;
        if (c.stored) {
            want[c.offset] = 0x34;
            if (c.size > 1) want[c.offset + 1] = 0x12;
        }
        EXPECT_EQ(store().Find(u"Setup", SimGuid(kSetupGuid))->data, want);
        EXPECT_EQ(store().Find(u"NoSuchVariable", SimGuid(kSetupGuid)), nullptr) << "a set never creates";
        EXPECT_TRUE(AllUnmapped());
        // One mapping of the window at most, the answer read through it.
        EXPECT_LE(MapsAt(acpi().mailbox_address()), 1u);
        board().map_fault = nullptr;
    }
}

// ---- where "RAMB" is looked for ------------------------------------------------------

// The name is looked for in the DSDT's body: letters in the header (the OEM
// table id above all) name nothing, whatever the bytes after them hold.
TEST_F(MailboxTest, RambIsLookedForInTheDsdtBodyOnly) {
    struct Case {
        const char* what;
        const char* oem_table_id;
        bool ramb;  // the body declares RAMB
        uint32_t found;
    };
    const uint32_t kBox = 0x7FF00000;
    const Case cases[] = {
        {"an ordinary header", "VXBOARD ", true, kBox},
        {"RAMB opens the OEM table id", "RAMBOARD", true, kBox},
        {"RAMB inside the OEM table id", "VXRAMB01", true, kBox},
        {"RAMB ends the OEM table id", "VXXXRAMB", true, kBox},
        {"RAMB in the header only", "RAMBOARD", false, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::AcpiConfig config;
        config.dsdt_oem_table_id = c.oem_table_id;
        config.ramb = c.ramb;
        ReinstallAcpi(config);
        ASSERT_EQ(std::memcmp(board().Phys(acpi().dsdt_address() + 16, 8), c.oem_table_id, 8), 0);
        EXPECT_EQ(FindMailboxBuffer(), c.found);
        // A set's 272 bytes go to the buffer RAMB names, or nowhere.
        store().Set(u"Setup", SimGuid(kSetupGuid), std::vector<uint8_t>(16, 0));
        board().log.clear();
        uint32_t result = SetFirmwareVariable(u"Setup", kSetupGuid, 2, 1, 0x5A);
        EXPECT_EQ(result, c.ramb ? 0u : ERR_MAP_FAILED);
        std::vector<uint64_t> windows;
        for (const sim::Access& a : board().Entries(Op::Map))
            if (a.size == MAILBOX_WINDOW_SIZE) windows.push_back(a.addr);
        EXPECT_EQ(windows, c.ramb ? std::vector<uint64_t>{kBox} : std::vector<uint64_t>{});
    }
}

}  // namespace
