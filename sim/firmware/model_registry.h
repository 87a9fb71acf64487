// Keeps one instance of a device or firmware model per board (Board::Find,
// Board::Keep), and the one rule every Install function follows:
//
//   Installing again reuses. InstallX(board, ...) returns the board's X; it
//   makes one (and attaches its ports, SMI and MSR handlers) only when the
//   board has none. Pointers to a model stay valid for the board's life, and
//   a model without settings keeps its state (the flash content, the stored
//   variables). A model with settings (the ACPI tables, the mailbox buffer,
//   the PCI devices) is set up again from the new settings, in place: it is
//   then as a new model of those settings would be.
#pragma once

#include <memory>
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

// A model with settings: the board's T becomes fresh (the model as the new
// settings make it), in place when there is one; attach(T*) runs for the
// first one only (handlers that reach the model for the board's life).
template <class T, class Attach>
T* ConfigureModel(Board& board, T&& fresh, Attach attach) {
    if (T* existing = board.Find<T>()) {
        *existing = std::move(fresh);
        return existing;
    }
    T* raw = board.Keep<T>(std::make_unique<T>(std::move(fresh)));
    attach(raw);
    return raw;
}

}  // namespace sim
