// Keeps one instance of a device or firmware model per board (Board::Find,
// Board::Keep), and the one rule every Install function follows:
//
//   Installing again reuses. InstallX returns the board's X and makes one
//   (attaching its ports, SMI and MSR handlers) only when the board has none,
//   so a pointer to a model stays valid for the board's life.
//   InstallX(board) without settings returns the model as it is, with its
//   state (the flash content, the stored variables, the sensor values); a
//   new one gets the default settings. InstallX(board, settings) sets the
//   model up from those settings: an existing one becomes, in place, what a
//   new model of them would be.
//
// A model with settings therefore has no reference or const members and
// attaches its handlers to `this` (the address that stays).
#pragma once

#include <memory>
#include <new>
#include <utility>

#include "sim/board.h"

namespace sim {

// A model without settings: the board's T; when there is none, make() builds
// it (and attaches its handlers), and the board keeps it.
template <class T, class Make>
T* AttachModel(Board& board, Make make) {
    if (T* existing = board.Find<T>()) return existing;
    return board.Keep<T>(make());
}

// A model with settings: the board's T built from args, in place of the one
// there when there is one; attach(T*) runs for a new one only (handlers that
// reach the model for the board's life).
template <class T, class Attach, class... Args>
T* ConfigureModel(Board& board, Attach attach, Args&&... args) {
    if (T* existing = board.Find<T>()) {
        existing->~T();
        return new (existing) T(std::forward<Args>(args)...);
    }
    T* raw = board.Keep<T>(std::make_unique<T>(std::forward<Args>(args)...));
    attach(raw);
    return raw;
}

}  // namespace sim
