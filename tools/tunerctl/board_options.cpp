// The simulated board's variants that the command line can choose: the
// readings in the sensor window, the DDR5 PMICs present and an SMBus fault.
// Each option is parsed into the simulator's own configuration, so the tool
// offers exactly what the models support.
#include <cstdio>
#include <string>

#include "tools/common/numbers.h"
#include "tunerctl.h"

namespace {

// One reading of the sensor window: its name on the command line, its unit
// and where it goes in sim::SensorWindowConfig.
struct SensorOption {
    const char* name;
    const char* unit;
    int32_t min, max;
    void (*put)(sim::SensorWindowConfig* c, int32_t v);
};

const SensorOption kSensorOptions[] = {
    {"cpu-temp", "C", -128, 127, [](sim::SensorWindowConfig* c, int32_t v) { c->cpu_temp = int8_t(v); }},
    {"package-temp", "C", -128, 127, [](sim::SensorWindowConfig* c, int32_t v) { c->package_temp = int8_t(v); }},
    {"board-temp", "C", -128, 127, [](sim::SensorWindowConfig* c, int32_t v) { c->board_temp = int8_t(v); }},
    {"vrm-temp", "C", -128, 127, [](sim::SensorWindowConfig* c, int32_t v) { c->vrm_temp = int8_t(v); }},
    {"cpu-fan", "rpm", 0, 65535, [](sim::SensorWindowConfig* c, int32_t v) { c->cpu_fan = uint16_t(v); }},
    {"chassis-fan", "rpm", 0, 65535, [](sim::SensorWindowConfig* c, int32_t v) { c->chassis_fan = uint16_t(v); }},
    {"pump", "rpm", 0, 65535, [](sim::SensorWindowConfig* c, int32_t v) { c->pump = uint16_t(v); }},
    {"vcore", "mV at the input", 0, 4080, [](sim::SensorWindowConfig* c, int32_t v) { c->vcore_mv = uint32_t(v); }},
    {"12v", "mV at the input", 0, 2040, [](sim::SensorWindowConfig* c, int32_t v) { c->v12_mv = uint32_t(v); }},
    {"5v", "mV at the input", 0, 2040, [](sim::SensorWindowConfig* c, int32_t v) { c->v5_mv = uint32_t(v); }},
    {"3v3", "mV at the input", 0, 4080, [](sim::SensorWindowConfig* c, int32_t v) { c->v3v3_mv = uint32_t(v); }},
    {"vccmc", "mV at the input", 0, 4080, [](sim::SensorWindowConfig* c, int32_t v) { c->vccmc_mv = uint32_t(v); }},
};

}  // namespace

std::string SensorOptionNames() {
    std::string s;
    for (const SensorOption& o : kSensorOptions) {
        if (!s.empty()) s += ", ";
        s += std::string(o.name) + " (" + o.unit + ")";
    }
    return s;
}

bool ParseSensorOption(const std::string& text, sim::SensorWindowConfig* config, std::string* error) {
    size_t eq = text.find('=');
    std::string name = text.substr(0, eq);
    for (const SensorOption& o : kSensorOptions) {
        if (name != o.name) continue;
        int32_t value = 0;
        if (eq == std::string::npos || !tools::ParseSigned(text.substr(eq + 1), &value) || value < o.min ||
            value > o.max) {
            *error = name + " wants a number " + std::to_string(o.min) + ".." + std::to_string(o.max) + " (" + o.unit +
                     "), as " + name + "=N";
            return false;
        }
        o.put(config, value);
        return true;
    }
    *error = "no sensor '" + name + "'; the sensors are " + SensorOptionNames();
    return false;
}

bool ParsePmicOption(const std::string& text, uint8_t* mask, std::string* error) {
    *mask = 0;
    if (text == "none") return true;
    std::vector<uint32_t> addresses;
    std::string bad;
    bool numbers = tools::ParseNumberList(text, &addresses, &bad);
    for (uint32_t address : addresses) {
        if (address < sim::kSmbusPmicAddress || address >= uint32_t(sim::kSmbusPmicAddress + sim::kSmbusPmicSlots)) {
            numbers = false;
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%X", address);
            bad = hex;
            break;
        }
        *mask = uint8_t(*mask | (1u << (address - sim::kSmbusPmicAddress)));
    }
    if (!numbers) {
        *error = "wants SMBus addresses 0x48..0x4B, comma-separated, or 'none'; got '" + bad + "'";
        return false;
    }
    return true;
}

#ifndef _WIN32
// The fault names are the simulator's own (the Windows build has them from
// the simulated PRYM.dll's API, boot_windows.cpp).
std::string SmbusFaultNames() { return sim::kSmbusFaultNames; }

bool ParseSmbusFault(const std::string& text, sim::SmbusFault* fault, std::string* error) {
    return sim::ParseSmbusFaultName(text, fault, error);
}
#endif
