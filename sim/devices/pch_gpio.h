// The chipset's GPIO pads in the private sideband window: one 64 KiB region
// per GPIO community at 0xE0000000 | port id << 16, each pad's 16 bytes of
// configuration at its group's pad base + pad * 16. The model holds DW0 of
// every pad: bit 0 the output level, bit 1 the sampled input level, bit 8
// output buffer disabled, bit 9 input buffer disabled.
//
// A pad is named as the system names it: group index in bits 16-23, pad in
// bits 0-7 (the top byte is a tag and ignored).
#pragma once

#include <stdint.h>

#include "sim/board.h"
#include "sim/state_io.h"

namespace sim {

struct PchGpioConfig {
    // DW0 of every pad after reset: an input with its output buffer off.
    uint32_t reset_dw0 = 0x00000100;
};

class PchGpio {
public:
    static constexpr uint64_t kSidebandBase = 0xE0000000u;
    static constexpr uint32_t kCommunitySize = 0x10000;
    static constexpr uint32_t kTxState = 0x001, kRxState = 0x002, kTxDisable = 0x100, kRxDisable = 0x200;

    PchGpio(Board& board, const PchGpioConfig& config);
    // Physical address of the pad's DW0, 0 for a pad the chipset lacks.
    static uint64_t Dw0Address(uint32_t pad);
    // DW0 (0xFFFFFFFF for a pad the chipset lacks); writes to such a pad are
    // dropped.
    uint32_t Dw0(uint32_t pad) const;
    void SetDw0(uint32_t pad, uint32_t value);
    // The level on the pin, seen in DW0 bit 1.
    void SetInputLevel(uint32_t pad, bool high);
    bool OutputEnabled(uint32_t pad) const { return !(Dw0(pad) & kTxDisable); }
    bool InputEnabled(uint32_t pad) const { return !(Dw0(pad) & kRxDisable); }
    bool OutputLevel(uint32_t pad) const { return Dw0(pad) & kTxState; }

    // The model's state in a board state file (firmware/board_state.h):
    // what the board keeps between commands, not its configuration.
    void SaveState(StateWriter& out) const;
    bool LoadState(StateReader& in);

private:
    Board* board_;
};

PchGpio* InstallPchGpio(Board& board);
PchGpio* InstallPchGpio(Board& board, const PchGpioConfig& config);
PchGpio* FindPchGpio(Board& board);

}  // namespace sim
