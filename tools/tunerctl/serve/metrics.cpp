/*
 * Writes one sample as Prometheus text. MetricsText goes through kFamilies and, for each family,
 * through the whole sample, picking the readings of that kind; it ends with the sample's own time
 * as a gauge.
 */
#include "tools/tunerctl/serve/metrics.h"

#include <cstdio>

namespace serve {

namespace {

struct Family {
    ReadingKind kind;
    const char* name;
    const char* label;
    const char* help;
};
constexpr Family kFamilies[] = {
    {ReadingKind::Temperature, "bsp_temperature_celsius", "sensor",
     "Temperature of the board's hardware monitor, in degrees Celsius."},
    {ReadingKind::Fan, "bsp_fan_rpm", "fan", "Fan speed of the board's hardware monitor, in revolutions per minute."},
    {ReadingKind::Voltage, "bsp_voltage_volts", "rail", "Rail voltage of the board's hardware monitor, in volts."},
};

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

}  // namespace

std::string EscapeLabelValue(const std::string& text) {
    // One pass over the input, so a backslash added for a quote is not escaped again.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out;
}

std::string MetricsText(const Sample& sample) {
    std::string text;
    // The format wants a family's lines in one group, so the readings are scanned once per family,
    // whatever their order. A fan named CPU at 1200 gives bsp_fan_rpm{fan="CPU"} 1200. The HELP
    // and TYPE lines appear even when no reading follows.
    for (const Family& f : kFamilies) {
        text += std::string("# HELP ") + f.name + " " + f.help + "\n";
        text += std::string("# TYPE ") + f.name + " gauge\n";
        for (const Reading& r : sample.values) {
            if (r.kind != f.kind || !r.ok) continue;
            text += std::string(f.name) + "{" + f.label + "=\"" + EscapeLabelValue(r.name) + "\"} " + Number(r.value) +
                    "\n";
        }
    }
    text +=
        "# HELP bsp_sample_timestamp_seconds When the readings above were taken, in seconds since 1970 UTC.\n"
        "# TYPE bsp_sample_timestamp_seconds gauge\n"
        "bsp_sample_timestamp_seconds " +
        Number(double(sample.time_ms) / 1000.0) + "\n";
    return text;
}

}  // namespace serve
