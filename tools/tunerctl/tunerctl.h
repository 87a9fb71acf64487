// tunerctl: a reference host program for people. It loads the item plug-in on
// the simulated board (natively, through the reference host) and lets one
// list, read and write its items from the command line.
//
// Each subcommand is one row of kCommands (commands.cpp): a name, a line of
// help, the arguments it declares and the function that runs it.
#pragma once

#include <stdint.h>

#include <string>

#include <CLI/CLI.hpp>

#include "plugin/item_types.h"

struct Options {
    bool trace = false;  // print the plug-in's debug trace lines on stderr
    std::string cpu;     // processor variants (sim::ParseProcessorVariants)
};

// The parsed arguments of every command.
struct CommandArgs {
    uint32_t id = 0;
    std::string id_text;
    int32_t value = 0;
    std::string operation = "both";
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

// Puts a fresh simulated board in place and loads the plug-in on it: process
// attach builds and registers every item with the reference host.
void BootPlugin(const Options& options);

// ---- helpers shared by the commands ----------------------------------------------

// The index of the registered item with this Id; prints an error when there
// is none (with a hint when the Id was written as a decimal number that
// names an item) and returns -1.
int32_t FindItemOrComplain(uint32_t id, const std::string& typed);
// "ok", "failed", ... for ITEM_STATUS.Status.
std::string StatusText(int32_t status);
// What the host may set: "0..1 step 1 (2 values)", options, or "-".
std::string RangeText(const ITEM_INFO& info);
