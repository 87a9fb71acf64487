// tunerctl: a reference host program for people. It loads the item plug-in on
// the simulated board (natively, through the reference host) and lets one
// list, read and write its items from the command line.
//
// Each subcommand is one row of kCommands (commands.cpp): a name, a line of
// help, the arguments it declares and the function that runs it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "devices/sensor_window.h"
#include "devices/smbus.h"
#include "item_model.h"
#include "plugin/item_types.h"

struct Options {
    bool trace = false;                // print the plug-in's debug trace lines on stderr
    std::string board_file;            // the board state file (tools/common/board_state.h)
    double lock_wait = 5;              // seconds to wait for a board another command holds
    std::string cpu;                   // processor variants (sim::ParseProcessorVariants)
    std::vector<std::string> sensors;  // NAME=VALUE readings (ParseSensorOption)
    std::string pmics;                 // PMIC addresses present (ParsePmicOption); empty: as shipped
    std::string smbus_fault;           // ParseSmbusFault; empty: none
};

// The parsed arguments of every command.
struct CommandArgs {
    std::vector<std::string> words;  // the command's positional words
    std::string value_in;            // get --value: handed in with the read
    std::string buffer;              // set --buffer LIST
    bool buffer_given = false;
    bool json = false;  // --json: one JSON document on stdout
    bool raw = false;   // --raw: the descriptor words as they are
    uint32_t interval_ms = 1000;
    uint32_t count = 0;  // watch: polls, 0 until interrupted
    std::string csv;     // watch --csv FILE
    // serve
    uint32_t port = 8080;
    std::string bind = "127.0.0.1";
    bool allow_set = false;
};

struct Command {
    const char* name;
    const char* help;
    void (*declare)(CLI::App* sub, CommandArgs* args);
    // Returns the exit status.
    int (*run)(const CommandArgs& args);
};

extern const Command kCommands[];

// tunerctl serve (serve/command.cpp).
void DeclareServe(CLI::App* sub, CommandArgs* args);
int RunServe(const CommandArgs& args);
extern const unsigned kCommandCount;

// Exit statuses: 0 done, 1 the plug-in refused or failed (or the board is
// faulted), 2 usage: nothing was handed to the plug-in.
constexpr int kExitRefused = 1;

// ---- the simulated board's options (board_options.cpp) -----------------------------

// "cpu-temp (C), ...": the names --sensor knows, for usage texts and errors.
std::string SensorOptionNames();
// NAME=VALUE into the sensor window's readings; false with *error saying why.
bool ParseSensorOption(const std::string& text, sim::SensorWindowConfig* config, std::string* error);
// "0x48,0x49" or "none" into the PMIC mask (bit i: the PMIC at 0x48 + i).
bool ParsePmicOption(const std::string& text, uint8_t* mask, std::string* error);
std::string SmbusFaultNames();
bool ParseSmbusFault(const std::string& text, sim::SmbusFault* fault, std::string* error);

// ---- items that exchange a buffer (buffers.cpp) -----------------------------------

// What the buffer holds on a read and a write, for info and help.
const char* BufferHelp(ItemBuffer kind);

constexpr uint32_t kHostBufferWords = 64;
struct HostBuffer {
    uint8_t bytes[4 * kHostBufferWords];
    uint32_t size;  // the bytes filled for a write
};
// The host's buffer for a write from the list typed (--buffer), checked:
// bytes or words as the item takes them, word lists with their end word; an
// internal voltage's entries against the ranges of its table as the plug-in
// reported them (current: its table from a read; null: not read). false
// with *error saying why.
bool FillBuffer(const item_model::Item& item, const std::string& list, const HostBuffer* current, HostBuffer* buffer,
                std::string* error);
// What a read left in the buffer, one line per entry.
void PrintBuffer(const item_model::Item& item, const ITEM_STATUS& status, const HostBuffer& buffer);
nlohmann::json BufferJson(const item_model::Item& item, const ITEM_STATUS& status, const HostBuffer& buffer);

// ---- the board's faults as the commands saw them (board_probe.cpp) --------------------

// Counters of the simulated board taken before and after an item's call.
struct BoardProbe {
    uint32_t smbus_transactions = 0;
    uint32_t smbus_errors = 0;        // transactions no device answered
    uint32_t smbus_status_reads = 0;  // the controller polled (a transaction tried)
};
BoardProbe ProbeBoard();
// The fault the board's SMBus controller has now ("bus-error"), "" when none.
std::string BoardSmbusFault();
// The faults injected by the board options, in words ("SMBus fault bus-error"),
// "" when none.
std::string InjectedFaults(const Options& options);
// What went wrong on the board between two probes, "" when nothing did.
std::string BoardTrouble(const BoardProbe& before, const BoardProbe& after);
extern Options g_options;
// The pause between two polls of watch.
void WaitBetweenPolls(uint32_t ms);

// Puts the command's board in place and loads the plug-in on it: process
// attach builds and registers every item with the reference host. The board
// is the board file's (locked until the program ends), or with the board
// options a fresh board made for this command only. The board command gets
// its board without the plug-in. 0, or the exit status of a board file
// that cannot be used (board_file.h).
int BootPlugin(const Options& options, const std::string& command);
// After the command: a command that changes the board writes it back into
// the board file. Returns status, or the exit status of a failed save.
int FinishCommand(int status);

// ---- shared by the commands (commands.cpp) ----------------------------------------

// The registered items, loaded once after the boot.
const std::vector<item_model::Item>& Items();
// The item a person named, or null after saying why on stderr.
const item_model::Item* FindOrComplain(const std::string& text);

// One read through the host's read callback, with a buffer for the items
// that exchange one, and what the board saw go wrong meanwhile.
struct ReadResult {
    ITEM_STATUS status{};
    HostBuffer buffer{};
    std::string trouble;  // BoardTrouble of the call
    bool Ok() const { return item_model::StatusOk(status.Status) && trouble.empty(); }
};
ReadResult ReadItem(const item_model::Item& item, int32_t value_in);
// "06030012  monitor/CPU  ok  71.0 C (value 710)" after the prefix, the
// buffer's lines and the trouble.
void PrintRead(const item_model::Item& item, const ReadResult& r, const char* prefix);
nlohmann::json ReadJson(const item_model::Item& item, const ReadResult& r);
// Prints a JSON document on stdout.
void PrintJson(const nlohmann::json& j);
