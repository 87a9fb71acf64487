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

// Installs both (reusing the models already on the board).
void InstallBoardGpio(Board& board, const BoardGpioConfig& config = BoardGpioConfig());

}  // namespace sim
