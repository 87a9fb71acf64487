// What the monitoring server needs of the board: one pass over the items and
// the readings, a change of one item, and saving the board when it stops.
// Only the sampler's worker calls a BoardLink, so that the plug-in sees one
// item callback at a time, as its host contract asks.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace serve {

// The hardware monitor's three kinds of reading, each in its base unit.
enum class ReadingKind : uint8_t {
    Temperature,  // degrees Celsius
    Fan,          // revolutions per minute
    Voltage,      // volts
};

// "temperature", "fan", "voltage"; and the base unit's symbol "C", "rpm", "V"
// (history.cpp).
const char* KindName(ReadingKind kind);
const char* KindUnit(ReadingKind kind);

struct Reading {
    uint32_t id = 0;
    std::string name;
    ReadingKind kind = ReadingKind::Temperature;
    bool ok = false;     // the item answered with a value
    double value = 0.0;  // in the kind's base unit
};

struct SetRequest {
    uint32_t id = 0;
    nlohmann::json value;   // a number or a text, as `tunerctl set` takes its VALUE
    std::string operation;  // "store", "apply" or "both"
};

struct SetOutcome {
    int http_status = 200;  // 200 done; 4xx refused, with reason
    std::string reason;     // why it was refused or failed; what was done
    nlohmann::json result;  // the write and its read-back, as `tunerctl set --json` prints them
};

class BoardLink {
public:
    virtual ~BoardLink() = default;
    // Every registered item with its value, as `tunerctl list --json` prints them.
    virtual nlohmann::json ReadItems() = 0;
    // The monitor's readings, as `tunerctl readings --json` prints them, and
    // the same readings in base units for the history and the metrics.
    virtual nlohmann::json ReadReadings(std::vector<Reading>* values) = 0;
    virtual SetOutcome Set(const SetRequest& request) = 0;
    // Saves the board (when it lives in a file); false with *error.
    virtual bool Save(std::string* error) = 0;
};

}  // namespace serve
