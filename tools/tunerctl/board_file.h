// tunerctl's board: the board state file of this command (boot.cpp) and the
// board command that shows, resets and changes it (board_command.cpp).
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "tools/common/board_state.h"
#include "tunerctl.h"

// Exit statuses of the board file, beside 0, 1 and 2 of the commands.
constexpr int kExitBoardFile = 3;  // the board file cannot be read, used or saved
constexpr int kExitBoardBusy = 8;  // another command holds the board

// The board options make a one-off board: no board file is read or written.
bool BoardIsOneOff(const Options& options);
// The command's board file (valid once BootPlugin opened it).
tools::BoardFile& CommandBoardFile();
// How tunerctl hands the current simulated board to the file and back.
tools::BoardBackend CommandBoardBackend();
// The command changed the board: FinishCommand writes it back.
void MarkBoardChanged();
// Moves the board's virtual clock on by the wall time since the command
// started or since the last call (a command that runs for a while, watch).
void KeepBoardTime();
// The simulated board keeps a record of every access for the tests that
// look at it (the log, debug lines, SMIs, each model's requests). A command
// that runs the board for hours (serve) drops them after each pass over the
// items, never inside one: the board's fault probe compares the SMBus
// transactions before and after one item's call.
void ForgetBoardRecords();

// The board command: declared by kCommands' row, and whether what the
// command line chose writes the board (show does not).
void DeclareBoard(CLI::App* sub, CommandArgs* args);
int RunBoard(const CommandArgs& args);
bool BoardCommandWrites();
