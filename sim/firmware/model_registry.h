// Keeps one instance of a device or firmware model per board (Board::Find,
// Board::Keep).
#pragma once

#include <memory>

#include "sim/board.h"

namespace sim {

// The board's T; when there is none, make() builds it (and attaches its
// handlers), and the board keeps it.
template <class T, class Make>
T* AttachModel(Board& board, Make make) {
    if (T* existing = board.Find<T>()) return existing;
    return board.Keep<T>(make());
}

}  // namespace sim
