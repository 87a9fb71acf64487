// A fresh simulated board with the default firmware for every test, and the
// platform library's cached ACPI discoveries forgotten.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/default_firmware.h"
#include "platform/discoveries.h"
#include "support/board_fixture.h"

// A GUID of the platform library as the simulated firmware spells it.
inline sim::FirmwareGuid SimGuid(const EFI_GUID_BYTES& g) {
    sim::FirmwareGuid out;
    for (int i = 0; i < 16; ++i) out.bytes[i] = g.bytes[i];
    return out;
}

class FirmwareTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        sim::InstallDefaultFirmware(board());
    }
    // Whatever a case did, every window the platform library mapped was
    // unmapped again, each with the handle and pointer its map gave.
    void TearDown() override {
        EXPECT_TRUE(AllUnmapped()) << board().mappings().size() << " mappings left";
        EXPECT_EQ(board().bad_unmaps, 0u);
        BoardTest::TearDown();
    }

    // A fresh board with other firmware settings.
    void Reinstall(const sim::DefaultFirmwareConfig& config) {
        FreshBoard();
        sim::InstallDefaultFirmware(board(), config);
    }
    void ReinstallAcpi(const sim::AcpiConfig& acpi) {
        sim::DefaultFirmwareConfig config;
        config.acpi = acpi;
        Reinstall(config);
    }

    sim::AcpiModel& acpi() { return *sim::FindAcpi(board()); }
    sim::MailboxFirmware& mailbox() { return *sim::FindMailbox(board()); }
    sim::VariableStore& store() { return *sim::FindVariableStore(board()); }

    // Maps made at exactly this physical address (successful or not).
    size_t MapsAt(uint64_t phys) const { return board().Entries(sim::Op::Map, phys).size(); }
    // Every mapping was released again.
    bool AllUnmapped() const { return board().mappings().empty(); }
};
