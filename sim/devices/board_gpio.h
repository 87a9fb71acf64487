// The board's GPIO and fan-control silicon as one install: the Super I/O
// chip (configuration, GPIO pins, hardware monitor) and the chipset's GPIO
// pads.
#pragma once

#include "devices/pch_gpio.h"
#include "devices/superio_chip.h"
#include "sim/board.h"

namespace sim {

struct BoardGpioConfig {
    SuperIoConfig superio;
    PchGpioConfig pch;
};

// Installs both (installing again: firmware/model_registry.h).
void InstallBoardGpio(Board& board);
void InstallBoardGpio(Board& board, const BoardGpioConfig& config);

}  // namespace sim
