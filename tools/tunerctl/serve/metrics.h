// The readings in the Prometheus text exposition format (version 0.0.4): one
// gauge family per kind of reading, named in its base unit, the reading's name
// as a label; a reading that gave no value has no sample line.
#pragma once

#include <string>

#include "tools/tunerctl/serve/sampler.h"

namespace serve {

constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

std::string MetricsText(const Sample& sample);

// A label value with backslash, double quote and line feed escaped.
std::string EscapeLabelValue(const std::string& text);

}  // namespace serve
