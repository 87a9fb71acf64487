// The board's default firmware and chipset.
#include "firmware/default_firmware.h"

#include <string>

namespace sim {

const SeededVariable kSeededVariables[] = {
    {"Setup", kSetupGuidText, 0x1000},
    {"VexaWispSetupData", kSetupGuidText, 0x100},
    {"VexaFanSetupFeatures", kSetupGuidText, 0x20},
    {"VARSTORE_OCMR_SETTINGS_NAME", kOcmrGuidText, 0x600},  // the regulator settings lie at 0x561-0x574
    {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", kOcmrGuidText, 0x100},
    {"CpuSetup", kCpuSetupGuidText, 0x200},
    {"PchSetup", kPchSetupGuidText, 0x800},
    {"SaSetup", kSaSetupGuidText, 0x400},
    {"SetupLedData", kSetupGuidText, 0x10},
    {"OsIndications", kGlobalVariableGuidText, 8},
};
const uint32_t kSeededVariableCount = sizeof kSeededVariables / sizeof kSeededVariables[0];

const SeededField kSeededFields[] = {
    // Power options as shipped: SpeedStep on, C states and the package limit
    // on auto, PCIe native power management on, the ASPM options on auto,
    // hot plug off.
    {"CpuSetup", kCpuSetupGuidText, 0x0A, 1},
    {"CpuSetup", kCpuSetupGuidText, 0x15, 0xFF},
    {"CpuSetup", kCpuSetupGuidText, 0x4C, 0xFF},
    {"Setup", kSetupGuidText, 0x50, 1},
    {"PchSetup", kPchSetupGuidText, 0x11C, 4},
    // Fast boot on auto; after a power loss a normal boot.
    {"Setup", kSetupGuidText, 0x02, 1},
    // Lighting: both switches on with the flag set (mode 0).
    {"SetupLedData", kSetupGuidText, 0x03, 0},
    {"SetupLedData", kSetupGuidText, 0x04, 0},
    {"SetupLedData", kSetupGuidText, 0x05, 0},
    // A capsule-on-disk request (bit 2) left by an earlier update; no request
    // to enter setup.
    {"OsIndications", kGlobalVariableGuidText, 0x00, 0x04},
};
const uint32_t kSeededFieldCount = sizeof kSeededFields / sizeof kSeededFields[0];

void InstallDefaultFirmware(Board& board, const DefaultFirmwareConfig& config) {
    VariableStore* store = InstallVariableStore(board);
    if (config.seed_variables) {
        // A variable already there (the firmware installed again) keeps its bytes.
        for (const SeededVariable& v : kSeededVariables) {
            if (store->Find(Utf16(v.name), Guid(v.guid))) continue;
            store->Set(Utf16(v.name), Guid(v.guid), std::vector<uint8_t>(v.size, 0));
            for (const SeededField& f : kSeededFields)
                if (std::string(f.name) == v.name && std::string(f.guid) == v.guid)
                    store->WriteField(Utf16(f.name), Guid(f.guid), f.offset, 1, f.value);
        }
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
