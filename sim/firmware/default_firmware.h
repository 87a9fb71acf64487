// The firmware and chipset of the board as it ships: ACPI tables with the
// global lock, the variable mailbox over the board's variable store seeded
// with the setup variables, PCI configuration space, the Super I/O chip, the
// chipset GPIO pads and the SMBus with its devices. Test fixtures, tools and
// the simulated driver install it with one call and then change what a case
// needs.
#pragma once

#include <stdint.h>

#include "devices/board_gpio.h"
#include "devices/pci_ecam.h"
#include "devices/processor.h"
#include "devices/sensor_window.h"
#include "devices/smbus.h"
#include "firmware/acpi.h"
#include "firmware/mailbox.h"
#include "firmware/variable_store.h"
#include "sim/board.h"

namespace sim {

// Vendor GUIDs of the board's setup variables.
constexpr char kSetupGuidText[] = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";
constexpr char kOcmrGuidText[] = "A3A3B874-7636-4182-BA1E-F52C584494E3";
constexpr char kCpuSetupGuidText[] = "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32";
constexpr char kPchSetupGuidText[] = "4570B7F1-ADE8-4943-8DC3-406472842384";
constexpr char kSaSetupGuidText[] = "72C5E28C-7783-43A1-8767-FAD73FCCAFA4";
// The UEFI global variables ("OsIndications").
constexpr char kGlobalVariableGuidText[] = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";

struct DefaultFirmwareConfig {
    AcpiConfig acpi;
    PciConfig pci;
    ProcessorConfig processor;
    // The Super I/O chip and the chipset GPIO pads.
    BoardGpioConfig gpio;
    SensorWindowConfig sensors;  // the readings in the sensor window at 0x0A00
    SmbusConfig smbus;
    // Seed the store with the setup variables (zero but for kSeededFields).
    bool seed_variables = true;
};

// Sizes of the seeded setup variables.
struct SeededVariable {
    const char* name;
    const char* guid;
    uint32_t size;
};
extern const SeededVariable kSeededVariables[];
extern const uint32_t kSeededVariableCount;

// The bytes of the seeded variables that the shipped firmware does not leave
// at 0: its defaults for the options the items show.
struct SeededField {
    const char* name;
    const char* guid;
    uint32_t offset;
    uint8_t value;
};
extern const SeededField kSeededFields[];
extern const uint32_t kSeededFieldCount;

void InstallDefaultFirmware(Board& board, const DefaultFirmwareConfig& config = DefaultFirmwareConfig());

}  // namespace sim
