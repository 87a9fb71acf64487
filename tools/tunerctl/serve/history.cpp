/*
 * Keeps the latest samples in a ring and writes them out as JSON or CSV. Add matches each reading
 * to a column by its id and stores NaN where a value is lacking; ToJson and ToCsv walk the ring
 * from the oldest row through At and turn NaN into null or an empty field. Nothing here locks, so
 * a caller that adds and reads from different threads must keep those calls apart.
 */
#include "tools/tunerctl/serve/history.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace serve {

const char* KindName(ReadingKind kind) {
    switch (kind) {
    case ReadingKind::Temperature: return "temperature";
    case ReadingKind::Fan: return "fan";
    case ReadingKind::Voltage: return "voltage";
    }
    return "?";
}

const char* KindUnit(ReadingKind kind) {
    switch (kind) {
    case ReadingKind::Temperature: return "C";
    case ReadingKind::Fan: return "rpm";
    case ReadingKind::Voltage: return "V";
    }
    return "";
}

std::string IsoTime(int64_t time_ms) {
    time_t seconds = time_t(time_ms / 1000);
    struct tm utc {};
#if defined(_WIN32)
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(time_ms % 1000));
    return text;
}

void History::Add(int64_t time_ms, const std::vector<Reading>& readings) {
    if (columns_.empty())
        for (const Reading& r : readings) columns_.push_back({r.id, r.name, r.kind});
    Row row;
    row.time_ms = time_ms;
    // The row starts as all NaN, so a reading that failed or is not in this sample stays a gap
    // without further code. An id that has no column is dropped.
    row.values.assign(columns_.size(), std::numeric_limits<double>::quiet_NaN());
    for (const Reading& r : readings) {
        if (!r.ok) continue;
        for (size_t c = 0; c < columns_.size(); ++c)
            if (columns_[c].id == r.id) row.values[c] = r.value;
    }
    // While the ring fills, first_ stays 0 and the rows lie in order. With capacity 3, the fourth
    // row goes into slot 0 and first_ becomes 1, so At reads slots 1, 2, 0.
    if (rows_.size() < capacity_) {
        rows_.push_back(std::move(row));
        ++size_;
        return;
    }
    rows_[first_] = std::move(row);  // the oldest row makes room
    first_ = (first_ + 1) % capacity_;
}

nlohmann::json History::ToJson() const {
    nlohmann::json times = nlohmann::json::array();
    for (size_t i = 0; i < size_; ++i) times.push_back(At(i).time_ms);
    nlohmann::json readings = nlohmann::json::array();
    for (size_t c = 0; c < columns_.size(); ++c) {
        nlohmann::json values = nlohmann::json::array();
        // lo and hi mean nothing until any is set: the first value replaces both zeros, else a
        // rail at 12 would report a minimum of 0. With nothing but gaps, min and max are null.
        double lo = 0, hi = 0;
        bool any = false;
        for (size_t i = 0; i < size_; ++i) {
            double v = At(i).values[c];
            if (std::isnan(v)) {
                values.push_back(nullptr);
                continue;
            }
            values.push_back(v);
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
        }
        char id[12];
        std::snprintf(id, sizeof id, "%08X", columns_[c].id);
        nlohmann::json reading = {{"id", id},
                                  {"name", columns_[c].name},
                                  {"kind", KindName(columns_[c].kind)},
                                  {"unit", KindUnit(columns_[c].kind)},
                                  {"values", std::move(values)}};
        reading["min"] = any ? nlohmann::json(lo) : nlohmann::json(nullptr);
        reading["max"] = any ? nlohmann::json(hi) : nlohmann::json(nullptr);
        readings.push_back(std::move(reading));
    }
    return {{"times", std::move(times)}, {"readings", std::move(readings)}};
}

namespace {

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside the field is doubled: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string History::ToCsv() const {
    std::string csv = "time";
    for (const Column& c : columns_) csv += "," + CsvField(c.name + " (" + KindUnit(c.kind) + ")");
    csv += "\r\n";
    char number[32];
    for (size_t i = 0; i < size_; ++i) {
        const Row& row = At(i);
        csv += IsoTime(row.time_ms);
        for (double v : row.values) {
            // The comma goes out before the gap check, so a missing value leaves an empty field
            // and later values stay under their headings.
            csv += ',';
            if (std::isnan(v)) continue;
            std::snprintf(number, sizeof number, "%.10g", v);
            csv += number;
        }
        csv += "\r\n";
    }
    return csv;
}

}  // namespace serve
