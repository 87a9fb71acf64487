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
    uint32_t id = 0;
    std::string id_text;
    int32_t value = 0;
    std::string operation = "both";
    std::vector<uint32_t> buffer;  // set --buffer: what goes into the host's Buffer
    bool buffer_given = false;
};

struct Command {
    const char* name;
    const char* help;
    void (*declare)(CLI::App* sub, CommandArgs* args);
    // Returns the exit status.
    int (*run)(const CommandArgs& args);
};

extern const Command kCommands[];
extern const unsigned kCommandCount;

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

enum class BufferKind : uint8_t {
    None,
    SubItemTable,    // internal voltages: 88-byte table out, (key, index) word pairs in
    PmicPresence,    // one byte per DRAM module out
    ModeBytes,       // low-speed switches: (enable, mode) bytes in
    FanSourcePairs,  // (fan, temperature) word pairs in
    SourceList,      // a fan's source Ids out, (fan, sources...) words in
};
struct BufferItem {
    uint32_t id;
    BufferKind kind;
};
// The row of an item that exchanges a buffer, or null.
const BufferItem* FindBufferItem(uint32_t id);
// What the buffer holds on a read and a write, for info and help.
const char* BufferHelp(BufferKind kind);

constexpr uint32_t kHostBufferWords = 64;
struct HostBuffer {
    uint8_t bytes[4 * kHostBufferWords];
    uint32_t size;  // the bytes filled for a write
};
// The host's buffer for a write from the values typed (bytes or words as the
// item takes them; word lists get their end word).
void FillBuffer(BufferKind kind, const std::vector<uint32_t>& values, HostBuffer* buffer);
// What a read left in the buffer, one line per entry.
void PrintBuffer(BufferKind kind, const ITEM_STATUS& status, const HostBuffer& buffer);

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

// ---- helpers shared by the commands ----------------------------------------------

// The index of the registered item with this Id; prints an error when there
// is none (with a hint when the Id was written as a decimal number that
// names an item) and returns -1.
int32_t FindItemOrComplain(uint32_t id, const std::string& typed);
// "ok", "failed", ... for ITEM_STATUS.Status.
std::string StatusText(int32_t status);
// What the host may set: "index 0..N-1: Min..Max step Step, default Value",
// options, or "-". A Min whose top byte is a scale code for the host (0x02,
// 0xFE, 0xFF over a positive 24-bit number) shows the number and the code.
std::string RangeText(const ITEM_INFO& info);
// " = 41" (the value index i stands for), " = Manual" (an option), or "".
std::string ValueText(const ITEM_INFO& info, int32_t index);
// "store (saved in the firmware settings for the next start)", ...; the
// explanation only for a write that was done.
std::string OperationText(uint32_t operation, bool done);
