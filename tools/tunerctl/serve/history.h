// The readings of the last minutes, one row per sample, in a ring of fixed
// size: memory stays the same however long the server runs.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/tunerctl/serve/board_link.h"

namespace serve {

class History {
public:
    explicit History(size_t rows) : capacity_(rows ? rows : 1) {}

    // Adds one sample's readings. The first sample fixes the columns; a
    // later sample is matched to them by item Id (a reading it lacks is a gap).
    void Add(int64_t time_ms, const std::vector<Reading>& readings);

    size_t Rows() const { return size_; }
    size_t Capacity() const { return capacity_; }

    // {"times": [ms...], "readings": [{"id","name","kind","unit","values":[...],"min","max"}]}
    // oldest first; a gap is null.
    nlohmann::json ToJson() const;
    // time,CPU (C),...: one line per sample, oldest first, times in ISO 8601 UTC.
    std::string ToCsv() const;

private:
    struct Column {
        uint32_t id;
        std::string name;
        ReadingKind kind;
    };
    struct Row {
        int64_t time_ms = 0;
        std::vector<double> values;  // NaN: no value
    };
    const Row& At(size_t i) const { return rows_[(first_ + i) % capacity_]; }

    size_t capacity_;
    std::vector<Column> columns_;
    std::vector<Row> rows_;  // the ring; grows to capacity_ once
    size_t first_ = 0, size_ = 0;
};

// 2026-12-26T05:03:54.123Z
std::string IsoTime(int64_t time_ms);

}  // namespace serve
