/*
 * Sorts each line of a metrics text by whole-line patterns into HELP, TYPE, other comment or
 * sample, and files the results as families and samples. A sample's labels are peeled off one pair
 * at a time before its number is converted. The first bad line ends the parse, and *out keeps what
 * was read before it. FindMetric then searches the samples that a parse collected.
 */
#include "text_format.h"

#include <cstdlib>
#include <regex>
#include <sstream>

namespace serve_test {

namespace {

const std::regex kName("[a-zA-Z_:][a-zA-Z0-9_:]*");
const std::regex kHelp(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) (.*))");
const std::regex kType(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped))");
// The label group is greedy and the value holds no space, so a '}' or a space inside a quoted
// label value stays with the labels.
const std::regex kSample(R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})? ([^ ]+))");
const std::regex kLabel(R"re(([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\[\\"n])*)"(,|$))re");

// Needs text that kLabel has matched: there a character follows every backslash, so ++i stays
// inside the string.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        char c = text[++i];
        out += c == 'n' ? '\n' : c;
    }
    return out;
}

bool ParseValue(const std::string& text, double* out) {
    if (text == "+Inf" || text == "-Inf" || text == "NaN") return true;
    char* end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use: 12x leaves end on the x and is refused.
    return !text.empty() && end && *end == '\0';
}

}  // namespace

// Adds to *out without clearing it, so a repeated TYPE from an earlier text read into the same
// Metrics fails.
bool ParseMetrics(const std::string& text, Metrics* out, std::string* error) {
    if (text.empty() || text.back() != '\n') {
        *error = "the text does not end with a line feed";
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    std::smatch m;
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(number) + " (" + line + "): " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        if (std::regex_match(line, m, kHelp)) {
            MetricFamily& f = out->families[m[1]];
            if (!f.help.empty()) return fail("a second HELP");
            f.help = m[2];
        } else if (std::regex_match(line, m, kType)) {
            MetricFamily& f = out->families[m[1]];
            if (!f.type.empty()) return fail("a second TYPE");
            f.type = m[2];
        } else if (!line.empty() && line[0] == '#') {
            continue;  // a comment
        } else if (std::regex_match(line, m, kSample)) {
            MetricSample s;
            s.name = m[1];
            auto f = out->families.find(s.name);
            if (f == out->families.end() || f->second.type.empty()) return fail("a sample before its TYPE");
            std::string labels = m[3];
            std::smatch l;
            while (!labels.empty()) {
                // regex_search would skip over junk to find a later pair; requiring position 0
                // refuses it.
                if (!std::regex_search(labels, l, kLabel) || l.position(0) != 0) return fail("a malformed label");
                s.labels[l[1]] = Unescape(l[2]);
                labels = l.suffix();
            }
            if (!ParseValue(m[4], &s.value)) return fail("a value that is not a number");
            out->samples.push_back(s);
        } else {
            return fail("neither a comment nor a sample");
        }
    }
    return true;
}

// The first match in text order wins, whatever other labels it has; *out is untouched when none is
// found.
bool FindMetric(const Metrics& m, const std::string& name, const std::string& label, const std::string& value,
                double* out) {
    for (const MetricSample& s : m.samples) {
        auto it = s.labels.find(label);
        if (s.name == name && it != s.labels.end() && it->second == value) {
            *out = s.value;
            return true;
        }
    }
    return false;
}

}  // namespace serve_test
