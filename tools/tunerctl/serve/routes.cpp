/*
 * Turns a parsed HTTP request into a response, without touching a socket. Answer finds the row of
 * kRoutes for the method and path and calls its member function; the read pages are built from the
 * sampler's last sample or its history, the page's files from the kWebAssets table. Change is the
 * route that alters the board: it runs RefuseChange on the headers, then ParseChange on the body,
 * then hands the request to the sampler. The sampler is held by pointer and must outlive the
 * Routes object.
 */
#include "tools/tunerctl/serve/routes.h"

#include <cctype>
#include <cstdio>

#include "tools/common/numbers.h"
#include "tools/tunerctl/serve/metrics.h"
#include "tools/tunerctl/serve/web_assets.h"

namespace serve {

// The answers below do not add these themselves. With 'self' for scripts and styles a browser
// refuses inline ones, so the page needs them as files of its own; with nosniff it refuses a
// script whose content type is wrong, so kWebAssets must carry the right types.
const std::pair<const char*, const char*> kDefaultHeaders[] = {
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Content-Security-Policy",
     "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
     "connect-src 'self'; frame-ancestors 'none'"},
};
const size_t kDefaultHeaderCount = sizeof kDefaultHeaders / sizeof kDefaultHeaders[0];

namespace {

constexpr char kJson[] = "application/json";
constexpr std::chrono::milliseconds kChangeTimeout{10000};

HttpResponse Fail(int status, const std::string& reason) {
    HttpResponse res;
    res.status = status;
    res.content_type = kJson;
    res.body = nlohmann::json{{"error", reason}, {"status", status}}.dump() + "\n";
    return res;
}

HttpResponse Json(const nlohmann::json& body) {
    HttpResponse res;
    res.headers.emplace_back("Cache-Control", "no-store");
    res.content_type = kJson;
    // Replace, not throw, on text that is not UTF-8 (names come from the plug-in).
    res.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    return res;
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The document of /data.json: the items and readings of the last sample.
nlohmann::json DataDocument(const Sample& s, bool allow_set) {
    // Two times go out: "time" is that of the readings, "items_time" that of the items.
    return {{"time", IsoTime(s.time_ms)}, {"time_ms", s.time_ms},
            {"sample", s.number},         {"items_time", IsoTime(s.items_time_ms)},
            {"allow_set", allow_set},     {"items", s.items},
            {"readings", s.readings}};
}

std::string HexId(uint32_t id) {
    char hex[12];
    std::snprintf(hex, sizeof hex, "%08X", id);
    return hex;
}

// The result points into s, so the caller must hold the sample as long as it uses the item. Ids
// are compared as text, so an item matches only if its id is written as HexId writes it: at least
// eight digits, upper case.
const nlohmann::json* FindItem(const Sample& s, uint32_t id) {
    std::string hex = HexId(id);
    for (const nlohmann::json& item : s.items)
        if (item.is_object() && item.contains("id") && item["id"] == hex) return &item;
    return nullptr;
}

// {"id": "03060013" or a number, "value": ..., "operation": "store"|"apply"|"both"}
bool ParseChange(const std::string& body, SetRequest* out, std::string* error) {
    // With false as the third argument, malformed text yields a discarded value, not an exception.
    // When this function returns false, *out may already hold an id, so a caller may use it only
    // after true.
    nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded()) {
        *error = "malformed JSON";
        return false;
    }
    if (!j.is_object()) {
        *error = "a change is a JSON object {\"id\", \"value\", \"operation\"}";
        return false;
    }
    auto id = j.find("id");
    if (id == j.end() || !(id->is_string() || id->is_number_unsigned())) {
        *error = "\"id\" wants the item Id, as text in hexadecimal (\"03060013\")";
        return false;
    }
    // Text is read as hexadecimal, a number by its value: "03060013" and 50724883 name the same
    // item. Negative numbers and fractions are not unsigned and were refused above.
    if (id->is_string()) {
        if (!tools::ParseNumber(id->get<std::string>(), &out->id, tools::Base::kHex)) {
            *error = "\"id\" wants the item Id in hexadecimal, got \"" + id->get<std::string>() + "\"";
            return false;
        }
    } else if (id->get<uint64_t>() > 0xFFFFFFFFu) {
        *error = "\"id\" is more than 32 bits";
        return false;
    } else {
        out->id = uint32_t(id->get<uint64_t>());
    }
    auto value = j.find("value");
    if (value == j.end() || !(value->is_number() || value->is_string())) {
        *error = "\"value\" wants a number or a text, as 'tunerctl set' takes it";
        return false;
    }
    out->value = *value;
    out->operation = "both";
    auto op = j.find("operation");
    if (op != j.end()) {
        if (!op->is_string() || (*op != "store" && *op != "apply" && *op != "both")) {
            *error = "\"operation\" is one of \"store\", \"apply\", \"both\"";
            return false;
        }
        out->operation = op->get<std::string>();
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The first match wins when a header is repeated. The pointer is into this request and must not
// outlive it.
const std::string* HttpRequest::Header(const std::string& name) const {
    for (const auto& h : headers)
        if (SameName(h.first, name)) return &h.second;
    return nullptr;
}

std::string DecodePath(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        int hi = -1, lo = -1;
        // Both digits must lie inside the text: "%20" gives 2 * 16 + 0, a space, while "%2" and
        // "%zz" pass through as they are. The output is not decoded again, so "%2541" becomes
        // "%41".
        if (text[i] == '%' && i + 2 < text.size()) {
            hi = HexDigit(text[i + 1]);
            lo = HexDigit(text[i + 2]);
        }
        if (hi >= 0 && lo >= 0) {
            out.push_back(char(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// One row per page; the first row whose method and path match answers. A
// path ending in '/' is a prefix and hands the rest to its answer; the page's
// files are looked up by the last row.
const Routes::Route Routes::kRoutes[] = {
    {"GET", "/data.json", &Routes::Data},
    {"GET", "/history.json", &Routes::HistoryJson},
    {"GET", "/history.csv", &Routes::HistoryCsv},
    {"GET", "/metrics", &Routes::Metrics},
    {"GET", "/api/items/", &Routes::OneItem},
    {"POST", "/api/set", &Routes::Change},
    {"GET", "/", &Routes::Asset},
};

Routes::Routes(Sampler* sampler, const ChangeGate& gate, std::function<void(const std::string&)> log)
    : sampler_(sampler), gate_(gate), log_(std::move(log)) {}

HttpResponse Routes::Answer(const HttpRequest& req) const {
    // HEAD finds the same row as GET, and the body is filled in for it too. A known path with
    // another method is a 404: GET /api/set passes the POST row by, and the last row declines it
    // because "api/set" holds a slash.
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    for (const Route& r : kRoutes) {
        if (method != r.method) continue;
        std::string path = r.path;
        if (path.back() == '/') {
            if (req.path.compare(0, path.size(), path) != 0) continue;
            std::string rest = req.path.substr(path.size());
            // A prefix takes one more path segment, no deeper.
            if (rest.find('/') != std::string::npos) continue;
            return (this->*r.answer)(req, rest);
        }
        if (req.path == path) return (this->*r.answer)(req, "");
    }
    return Refusal(404, req.path);
}

HttpResponse Routes::Refusal(int status, const std::string& path) {
    switch (status) {
    case 404: return Fail(404, "no such page: " + path);
    case 413: return Fail(413, "the request body is too large");
    case 400: return Fail(400, "malformed request");
    default: return Fail(status, "request refused (HTTP " + std::to_string(status) + ")");
    }
}

HttpResponse Routes::Asset(const HttpRequest& req, const std::string& rest) const {
    // The name is compared with the table's entries, not opened as a path, so one that is not
    // listed ends in a 404. "/" itself arrives with an empty rest.
    std::string file = rest.empty() ? "index.html" : rest;
    for (size_t i = 0; i < kWebAssetCount; ++i) {
        const WebAsset& a = kWebAssets[i];
        if (file != a.path) continue;
        HttpResponse res;
        res.headers.emplace_back("Cache-Control", "no-cache");
        res.content_type = a.type;
        res.body.assign(reinterpret_cast<const char*>(a.data), a.size);
        return res;
    }
    return Refusal(404, req.path);
}

HttpResponse Routes::Data(const HttpRequest&, const std::string&) const {
    return Json(DataDocument(*sampler_->Last(), gate_.allow_set));
}

HttpResponse Routes::HistoryJson(const HttpRequest&, const std::string&) const { return Json(sampler_->HistoryJson()); }

HttpResponse Routes::HistoryCsv(const HttpRequest&, const std::string&) const {
    HttpResponse res;
    res.headers.emplace_back("Cache-Control", "no-store");
    res.headers.emplace_back("Content-Disposition", "attachment; filename=\"readings.csv\"");
    res.content_type = "text/csv; charset=utf-8";
    res.body = sampler_->HistoryCsv();
    return res;
}

HttpResponse Routes::Metrics(const HttpRequest&, const std::string&) const {
    HttpResponse res;
    res.content_type = kMetricsContentType;
    res.body = MetricsText(*sampler_->Last());
    return res;
}

HttpResponse Routes::OneItem(const HttpRequest&, const std::string& typed) const {
    uint32_t id = 0;
    if (!tools::ParseNumber(typed, &id, tools::Base::kHex))
        return Fail(400, "an item Id is hexadecimal (0x optional), got '" + typed + "'");
    // Held in a local because item points into the sample. A second call to Last might return a
    // newer one, whose time would not belong to this item.
    std::shared_ptr<const Sample> s = sampler_->Last();
    const nlohmann::json* item = FindItem(*s, id);
    if (!item) return Fail(404, "no item " + HexId(id) + " is registered");
    return Json({{"time", IsoTime(s->items_time_ms)}, {"item", *item}});
}

HttpResponse Routes::Change(const HttpRequest& req, const std::string&) const {
    // The order is that of the members of ChangeHeaders: all four have the same type, so a swap
    // would compile and check the wrong header.
    ChangeHeaders headers{req.Header("Content-Type"), req.Header("Origin"), req.Header("Host"),
                          req.Header(kTokenHeader)};
    const std::string& from = req.remote_addr;
    std::string refused = RefuseChange(gate_, headers);
    // The headers come first, so the body of a request refused here is not parsed. The reason goes
    // to both the log and the client, and the token that was sent does not appear in it.
    if (!refused.empty()) {
        log_("change from " + from + " refused: " + refused);
        return Fail(403, refused);
    }
    SetRequest change;
    std::string error;
    if (!ParseChange(req.body, &change, &error)) {
        log_("change from " + from + " refused: " + error);
        return Fail(400, error);
    }
    SetOutcome outcome = sampler_->Set(change, kChangeTimeout);
    // The reason carries the text of success as well as of failure: it is logged when present,
    // else the status code is, and with status 200 it becomes "done".
    log_("change from " + from + ": set " + HexId(change.id) + " " + change.value.dump() + " " + change.operation +
         ": " + (outcome.reason.empty() ? std::to_string(outcome.http_status) : outcome.reason));
    if (outcome.http_status != 200) return Fail(outcome.http_status, outcome.reason);
    return Json({{"done", outcome.reason}, {"result", outcome.result}});
}

}  // namespace serve
