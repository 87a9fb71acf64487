// tunerctl: a reference host program for people. It loads the item plug-in on
// the simulated board (natively, through the reference host) and lets one
// list, read and write its items from the command line.
//
// Each subcommand is one row of kCommands (commands.cpp): a name, its
// argument synopsis, a line of help and the function that runs it.
#pragma once

#include <stdint.h>

#include <string>

#include "plugin/item_types.h"

struct Options {
    bool trace = false;  // print the plug-in's debug trace lines on stderr
    std::string cpu;     // processor variants (sim::ParseProcessorVariants)
};

struct Command {
    const char* name;
    const char* synopsis;  // arguments after the name
    const char* help;
    // argv[0] is the first argument after the command name. Returns the exit
    // status.
    int (*run)(int argc, char** argv);
};

extern const Command kCommands[];
extern const unsigned kCommandCount;

// Puts a fresh simulated board in place and loads the plug-in on it: process
// attach builds and registers every item with the reference host.
void BootPlugin(const Options& options);

// ---- helpers shared by the commands ----------------------------------------------

// Parses an item Id ("00060001" or "0x00060001"); false when it is not one.
bool ParseId(const char* text, uint32_t* id);
// Parses a decimal or 0x-prefixed number; false when it is not one.
bool ParseNumber(const char* text, int32_t* value);
// The index of the registered item with this Id; prints an error when there
// is none and returns -1.
int32_t FindItemOrComplain(uint32_t id);
// "ok", "failed", ... for ITEM_STATUS.Status.
std::string StatusText(int32_t status);
// What the host may set: "0..1 step 1 (2 values)", options, or "-".
std::string RangeText(const ITEM_INFO& info);
