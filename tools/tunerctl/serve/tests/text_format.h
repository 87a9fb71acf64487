// A strict reader of the Prometheus text exposition format, as far as the
// server writes it: "# HELP name text", "# TYPE name gauge|counter|...",
// and sample lines "name{label="value",...} number" (labels optional), every
// sample after its family's TYPE, one HELP and TYPE per family.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace serve_test {

struct MetricSample {
    std::string name;
    std::map<std::string, std::string> labels;  // unescaped values
    double value = 0;
};

struct MetricFamily {
    std::string help, type;
};

struct Metrics {
    std::map<std::string, MetricFamily> families;
    std::vector<MetricSample> samples;
};

// False with *error naming the first line that breaks the format.
bool ParseMetrics(const std::string& text, Metrics* out, std::string* error);

// The value of the sample name{label="value"}; false when there is none.
bool FindMetric(const Metrics& m, const std::string& name, const std::string& label, const std::string& value,
                double* out);

}  // namespace serve_test
