// Keeps one instance of a firmware model per board in Board::models.
#pragma once

#include <memory>
#include <string>

#include "sim/board.h"

namespace sim {

// The model stored under key; when there is none, make() builds it (and
// attaches its handlers), and it is stored.
template <class T, class Make>
T* AttachModel(Board& board, const std::string& key, Make make) {
    if (T* existing = board.Model<T>(key)) return existing;
    std::shared_ptr<T> model = make();
    T* raw = model.get();
    board.models[key] = model;
    return raw;
}

}  // namespace sim
