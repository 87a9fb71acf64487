// Loading the plug-in on the simulated board, as the host's process attach
// would. Board variants and the firmware that later items need are set up
// here, before process attach, because the item constructors already read the
// hardware.
#include <string>

#include "devices/smbus.h"
#include "firmware/default_firmware.h"
#include "plugin/dllmain.h"
#include "refhost.h"
#include "sim/board.h"
#include "tunerctl.h"

void BootPlugin(const Options& options) {
    sim::Board& board = sim::ResetBoard();
    board.echo_debug = options.trace;
    // ACPI tables, the global lock, the variable mailbox and the PCI host
    // bridge, as the board's firmware leaves them at boot.
    sim::DefaultFirmwareConfig config;
    // The options were checked by main.
    std::string error;
    sim::ParseProcessorVariants(options.cpu, &config.processor);
    for (const std::string& sensor : options.sensors) ParseSensorOption(sensor, &config.sensors, &error);
    if (!options.pmics.empty()) ParsePmicOption(options.pmics, &config.smbus.pmic_mask, &error);
    sim::InstallDefaultFirmware(board, config);
    // The fault is a setting of the installed controller, on before the
    // item constructors first reach the bus.
    sim::SmbusFault fault = sim::SmbusFault::None;
    if (!options.smbus_fault.empty() && ParseSmbusFault(options.smbus_fault, &fault, &error))
        sim::FindSmbus(board)->fault = fault;
    RefHostReset();
    DllMain(nullptr, DLL_REASON_PROCESS_ATTACH, nullptr);
}
