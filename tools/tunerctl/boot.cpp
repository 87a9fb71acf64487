// Loading the plug-in on the simulated board, as the host's process attach
// would. Board variants and the firmware that later items need are set up
// here, before process attach, because the item constructors already read the
// hardware.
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
    sim::ParseProcessorVariants(options.cpu, &config.processor);  // checked by main
    sim::InstallDefaultFirmware(board, config);
    RefHostReset();
    DllMain(nullptr, DLL_REASON_PROCESS_ATTACH, nullptr);
}
