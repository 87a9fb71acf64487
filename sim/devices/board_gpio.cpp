/*
 * Puts the Super I/O chip and then the chipset pads on a board, with or without given
 * configurations.
 */
#include "devices/board_gpio.h"

namespace sim {

void InstallBoardGpio(Board& board) {
    InstallSuperIo(board);
    InstallPchGpio(board);
}

void InstallBoardGpio(Board& board, const BoardGpioConfig& config) {
    InstallSuperIo(board, config.superio);
    InstallPchGpio(board, config.pch);
}

}  // namespace sim
