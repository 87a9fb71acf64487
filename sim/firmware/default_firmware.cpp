// The board's default firmware and chipset.
#include "firmware/default_firmware.h"

namespace sim {

const SeededVariable kSeededVariables[] = {
    {"Setup", kSetupGuidText, 0x800},
    {"VexaWispSetupData", kSetupGuidText, 0x100},
    {"VexaFanSetupFeatures", kSetupGuidText, 0x20},
    {"VARSTORE_OCMR_SETTINGS_NAME", kOcmrGuidText, 0x600},  // the regulator settings lie at 0x561-0x574
    {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", kOcmrGuidText, 0x100},
};
const uint32_t kSeededVariableCount = sizeof kSeededVariables / sizeof kSeededVariables[0];

void InstallDefaultFirmware(Board& board, const DefaultFirmwareConfig& config) {
    VariableStore* store = InstallVariableStore(board);
    if (config.seed_variables) {
        for (const SeededVariable& v : kSeededVariables)
            if (!store->Find(Utf16(v.name), Guid(v.guid)))
                store->Set(Utf16(v.name), Guid(v.guid), std::vector<uint8_t>(v.size, 0));
    }
    AcpiModel* acpi = InstallAcpi(board, config.acpi);
    InstallMailbox(board, acpi->mailbox_address());
    InstallPciEcam(board, config.pci);
    InstallProcessor(board, config.processor);
    InstallBoardGpio(board, config.gpio);
    InstallSensorWindow(board, config.sensors);
    InstallSmbus(board, config.smbus);
}

}  // namespace sim
