// Keeps one instance of a device or firmware model per board (Board::Find,
// Board::Keep), and the one rule every Install function follows:
//
//   Installing again reuses. InstallX returns the board's X and makes one
//   only when the board has none, so a pointer to a model stays valid for
//   the board's life. InstallX(board) without settings returns the model as
//   it is, with its state (the flash content, the stored variables, the
//   sensor values); a new one gets the default settings. InstallX(board,
//   settings) sets the model up from those settings: an existing one
//   becomes, in place, what a new model of them would be.
//
//   Attaching. What reaches the model from the board (its port ranges, SMI
//   command ports, SMI handlers, MSR models, sleep hooks) is attached by the
//   install step's attach function, with the model as owner, once the model
//   is built; no constructor attaches any of it. The memory regions the
//   model lives in are claimed (Board::EnsureRegion) with the model as
//   owner while it is built. All of it is detached (Board::Detach) when the
//   model is set up again or replaced, and attached again from the new
//   settings: a range the new settings move no longer answers, a region
//   they keep at its base keeps its place and its address, one they no
//   longer use is dropped.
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
// it, the board keeps it and attach(T*) attaches it.
template <class T, class Make, class Attach>
T* AttachModel(Board& board, Make make, Attach attach) {
    if (T* existing = board.Find<T>()) return existing;
    T* raw = board.Keep<T>(make());
    attach(raw);
    return raw;
}

// A model with settings: the board's T built from args, in place of the one
// there when there is one (detached first); attach(T*) attaches the model of
// the new settings.
template <class T, class Attach, class... Args>
T* ConfigureModel(Board& board, Attach attach, Args&&... args) {
    T* model = board.Find<T>();
    if (model) {
        board.Detach(model);
        model->~T();
        new (model) T(std::forward<Args>(args)...);
    } else {
        model = board.Keep<T>(std::make_unique<T>(std::forward<Args>(args)...));
    }
    attach(model);
    board.DropSpareRegions(model);
    return model;
}

// The attach function of a model that reaches nothing on the board.
inline void AttachNothing(const void*) {}

}  // namespace sim
