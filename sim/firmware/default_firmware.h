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

struct DefaultFirmwareConfig {
    AcpiConfig acpi;
    PciConfig pci;
    ProcessorConfig processor;
    // The Super I/O chip and the chipset GPIO pads.
    BoardGpioConfig gpio;
    SensorWindowConfig sensors;  // the readings in the sensor window at 0x0A00
    SmbusConfig smbus;
    // Seed the store with the setup variables (all bytes zero).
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

void InstallDefaultFirmware(Board& board, const DefaultFirmwareConfig& config = DefaultFirmwareConfig());

}  // namespace sim
