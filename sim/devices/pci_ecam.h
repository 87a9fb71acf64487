// PCI configuration space of bus 0 through the memory-mapped window at
// 0xC0000000 (one 4 KiB page per function). Functions that are not present
// read all ones. Present: the host bridge 0:0.0 with its graphics control
// (0x50) and device enable (0x54) registers, and, unless absent, the
// integrated graphics device 0:2.0.
#pragma once

#include <stdint.h>

#include "sim/board.h"
#include "sim/state_io.h"

namespace sim {

constexpr uint64_t kEcamBase = 0xC0000000u;
constexpr uint32_t kEcamBus0Size = 32 * 8 * 0x1000;

struct PciConfig {
    uint16_t host_bridge_vendor = 0x8086;
    uint16_t host_bridge_device = 0x0001;
    // Graphics control: bit 1 set disables the integrated graphics for VGA.
    uint32_t graphics_control = 0x00000000;
    // Device enable: bit 4 enables device 2.
    uint32_t device_enable = 0x00000019;
    bool igd_present = true;
    uint16_t igd_vendor = 0x8086;
    uint16_t igd_device = 0x0002;
};

class PciEcam {
public:
    PciEcam(Board& board, const PciConfig& config);
    const PciConfig& config() const { return config_; }
    static uint64_t Address(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset) {
        return kEcamBase + (uint64_t(bus) << 20) + (uint64_t(device) << 15) + (uint64_t(function) << 12) + offset;
    }
    // Direct access to configuration registers of bus 0 (no log).
    uint32_t Read32(uint32_t device, uint32_t function, uint32_t offset) const;
    void Write32(uint32_t device, uint32_t function, uint32_t offset, uint32_t value);
    void SetIgdPresent(bool present, uint16_t vendor = 0x8086);

    // The model's state in a board state file (firmware/board_state.h):
    // what the board keeps between commands, not its configuration.
    void SaveState(StateWriter& out) const;
    bool LoadState(StateReader& in);

private:
    Board* board_;  // a pointer, so that installing again can assign a model
    PciConfig config_;
};

// The ECAM window with these devices (installing again: model_registry.h).
PciEcam* InstallPciEcam(Board& board);
PciEcam* InstallPciEcam(Board& board, const PciConfig& config);
PciEcam* FindPciEcam(Board& board);

}  // namespace sim
