#include "tools/tunerctl/serve/server.h"

#include <cstdio>

#include <httplib.h>

#include "tools/common/numbers.h"
#include "tools/tunerctl/serve/metrics.h"
#include "tools/tunerctl/serve/web_assets.h"

namespace serve {

namespace {

constexpr char kJson[] = "application/json";
constexpr std::chrono::milliseconds kChangeTimeout{10000};

void Fail(httplib::Response& res, int status, const std::string& reason) {
    res.status = status;
    res.set_content(nlohmann::json{{"error", reason}, {"status", status}}.dump() + "\n", kJson);
}

void Json(httplib::Response& res, const nlohmann::json& body) {
    res.set_header("Cache-Control", "no-store");
    // Replace, not throw, on text that is not UTF-8 (names come from the plug-in).
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", kJson);
}

const std::string* Header(const httplib::Request& req, const char* name) {
    auto it = req.headers.find(name);
    return it == req.headers.end() ? nullptr : &it->second;
}

// The document of /data.json: the items and readings of the last sample.
nlohmann::json DataDocument(const Sample& s, bool allow_set) {
    return {{"time", IsoTime(s.time_ms)}, {"time_ms", s.time_ms},
            {"sample", s.number},         {"items_time", IsoTime(s.items_time_ms)},
            {"allow_set", allow_set},     {"items", s.items},
            {"readings", s.readings}};
}

const nlohmann::json* FindItem(const Sample& s, uint32_t id) {
    char hex[12];
    std::snprintf(hex, sizeof hex, "%08X", id);
    for (const nlohmann::json& item : s.items)
        if (item.is_object() && item.contains("id") && item["id"] == hex) return &item;
    return nullptr;
}

// {"id": "03060013" or a number, "value": ..., "operation": "store"|"apply"|"both"}
bool ParseChange(const std::string& body, SetRequest* out, std::string* error) {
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

}  // namespace

Server::Server(Sampler* sampler, const ServerConfig& config, std::function<void(const std::string&)> log)
    : sampler_(sampler), config_(config), log_(std::move(log)), http_(new httplib::Server) {
    gate_.allow_set = config.allow_set;
    gate_.token = config.token;
    gate_.hostname = config.hostname;
    Route();
}

Server::~Server() = default;

bool Server::Bind(std::string* error) {
    int port = config_.port;
    if (port == 0) {
        port = http_->bind_to_any_port(config_.bind);
        if (port <= 0) port = -1;
    } else if (!http_->bind_to_port(config_.bind, port)) {
        port = -1;
    }
    if (port < 0) {
        *error = "cannot listen on " + config_.bind + ":" + std::to_string(config_.port) +
                 " (address not on this machine, or the port is in use)";
        return false;
    }
    gate_.port = port;
    return true;
}

std::string Server::Url() const {
    std::string host = config_.bind;
    if (host == "0.0.0.0") host = "127.0.0.1";
    if (host == "::") host = "::1";
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(gate_.port) + "/";
}

void Server::Run() { http_->listen_after_bind(); }

void Server::Stop() { http_->stop(); }

void Server::Route() {
    httplib::Server& h = *http_;
    h.set_payload_max_length(config_.max_body);
    h.set_read_timeout(5);
    h.set_write_timeout(5);
    h.set_keep_alive_timeout(5);
    h.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                           {"X-Frame-Options", "DENY"},
                           {"Referrer-Policy", "no-referrer"},
                           {"Content-Security-Policy",
                            "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
                            "connect-src 'self'; frame-ancestors 'none'"}});
    // A refusal of the library itself (no route, body too large, bad
    // request line) gets a reason too.
    h.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return;
        switch (res.status) {
        case 404: Fail(res, 404, "no such page: " + req.path); break;
        case 413: Fail(res, 413, "the request body is too large"); break;
        case 400: Fail(res, 400, "malformed request"); break;
        default: Fail(res, res.status, "request refused (HTTP " + std::to_string(res.status) + ")");
        }
    });

    for (size_t i = 0; i < kWebAssetCount; ++i) {
        const WebAsset& a = kWebAssets[i];
        std::string path = a.path;
        auto serve_asset = [a](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-cache");
            res.set_content(reinterpret_cast<const char*>(a.data), a.size, a.type);
        };
        h.Get("/" + path, serve_asset);
        if (path == "index.html") h.Get("/", serve_asset);
    }

    h.Get("/data.json", [this](const httplib::Request&, httplib::Response& res) {
        Json(res, DataDocument(*sampler_->Last(), gate_.allow_set));
    });
    h.Get("/history.json",
          [this](const httplib::Request&, httplib::Response& res) { Json(res, sampler_->HistoryJson()); });
    h.Get("/history.csv", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Disposition", "attachment; filename=\"readings.csv\"");
        res.set_content(sampler_->HistoryCsv(), "text/csv; charset=utf-8");
    });
    h.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(MetricsText(*sampler_->Last()), kMetricsContentType);
    });
    h.Get(R"(/api/items/([^/]*))", [this](const httplib::Request& req, httplib::Response& res) {
        uint32_t id = 0;
        std::string typed = req.matches[1];
        if (!tools::ParseNumber(typed, &id, tools::Base::kHex))
            return Fail(res, 400, "an item Id is hexadecimal (0x optional), got '" + typed + "'");
        std::shared_ptr<const Sample> s = sampler_->Last();
        const nlohmann::json* item = FindItem(*s, id);
        char hex[12];
        std::snprintf(hex, sizeof hex, "%08X", id);
        if (!item) return Fail(res, 404, std::string("no item ") + hex + " is registered");
        Json(res, {{"time", IsoTime(s->items_time_ms)}, {"item", *item}});
    });

    h.Post("/api/set", [this](const httplib::Request& req, httplib::Response& res) {
        ChangeHeaders headers{Header(req, "Content-Type"), Header(req, "Origin"), Header(req, "Host"),
                              Header(req, kTokenHeader)};
        std::string from = req.remote_addr;
        std::string refused = RefuseChange(gate_, headers);
        if (!refused.empty()) {
            log_("change from " + from + " refused: " + refused);
            return Fail(res, 403, refused);
        }
        SetRequest change;
        std::string error;
        if (!ParseChange(req.body, &change, &error)) {
            log_("change from " + from + " refused: " + error);
            return Fail(res, 400, error);
        }
        SetOutcome outcome = sampler_->Set(change, kChangeTimeout);
        char id[12];
        std::snprintf(id, sizeof id, "%08X", change.id);
        log_("change from " + from + ": set " + id + " " + change.value.dump() + " " + change.operation + ": " +
             (outcome.reason.empty() ? std::to_string(outcome.http_status) : outcome.reason));
        if (outcome.http_status != 200) return Fail(res, outcome.http_status, outcome.reason);
        Json(res, {{"done", outcome.reason}, {"result", outcome.result}});
    });
}

}  // namespace serve
