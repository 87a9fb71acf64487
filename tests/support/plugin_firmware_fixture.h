// A plug-in on a board with its default firmware: the ACPI tables and global
// lock, the variable mailbox over the seeded setup variables, PCI and the
// sensor window; an empty reference host and a plug-in as right after load.
#pragma once

#include <string>
#include <vector>

#include "support/firmware_fixture.h"
#include "support/plugin_fixture.h"

class PluginFirmwareTest : public WithFreshPlugin<FirmwareTest> {
protected:
    sim::SensorWindow& sensors() { return *sim::FindSensorWindow(board()); }

    // One byte of "VexaWispSetupData".
    void SetWispByte(uint32_t offset, uint8_t value) {
        ASSERT_TRUE(
            store().WriteField(sim::Utf16("VexaWispSetupData"), sim::Guid(sim::kSetupGuidText), offset, 1, value));
    }
};
