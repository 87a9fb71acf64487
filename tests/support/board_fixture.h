// A fresh simulated board for every test. Area fixtures derive from it and
// install the firmware and devices they need in SetUp.
#pragma once

#include <gtest/gtest.h>

#include "platform/discoveries.h"
#include "sim/board.h"

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override { FreshBoard(); }
    // The current board.
    sim::Board& board() { return *board_; }
    const sim::Board& board() const { return *board_; }

    // Replaces the board with a fresh one, for the next case of a table. What
    // the platform library found on the previous board (RSDT, FACS, PM1a port,
    // mailbox buffer) must not leak into it.
    sim::Board& FreshBoard() {
        board_ = &sim::ResetBoard();
        ResetPlatformDiscoveries();
        return *board_;
    }

private:
    sim::Board* board_ = nullptr;
};
