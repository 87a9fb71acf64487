// The answers of `tunerctl serve`, apart from the HTTP library that carries
// them: a request as the transport parsed it goes in, a response comes out.
// Both transports (server_httplib.cpp natively, server_beast.cpp in the
// Windows build) hand every request to the one table of Routes::Answer and
// every request they refuse themselves (body too large, malformed) to
// Routes::Refusal, so the two answer alike.
//   GET  /              the monitoring page (web/index.html, app.js, style.css)
//   GET  /data.json     the last sample: items and readings, with its time
//   GET  /history.json  the readings of the last minutes, oldest first
//   GET  /history.csv   the same as CSV, for a download
//   GET  /api/items/ID  one item of the last sample
//   GET  /metrics       the readings in the Prometheus text format
//   POST /api/set       a change, when allowed (guard.h), as {"id", "value", "operation"}
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/tunerctl/serve/guard.h"
#include "tools/tunerctl/serve/sampler.h"

namespace serve {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;  // "GET", "POST", ... (HEAD is answered as GET)
    std::string path;    // percent-decoded, without the query
    std::string query;   // after '?', as sent
    HttpHeaders headers;
    std::string body;
    std::string remote_addr;  // the peer's address, for the console

    // The first header of this name (any case), null when absent.
    const std::string* Header(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    HttpHeaders headers;  // beside kDefaultHeaders
};

// The limits both transports hold a request to.
struct HttpLimits {
    size_t max_body = 4096;  // a change is a few dozen bytes; more is refused with 413
    int timeout_s = 5;       // reading a request, writing an answer, an idle kept-alive connection
};

// Sent with every answer, refusals included: the page is this server's own
// and loads nothing from anywhere else.
extern const std::pair<const char*, const char*> kDefaultHeaders[];
extern const size_t kDefaultHeaderCount;

class Routes {
public:
    // log receives one line per change or refused change (for the console).
    Routes(Sampler* sampler, const ChangeGate& gate, std::function<void(const std::string&)> log);

    // The port the transport bound, for the Host and Origin checks.
    void SetPort(int port) { gate_.port = port; }
    int Port() const { return gate_.port; }

    HttpResponse Answer(const HttpRequest& request) const;

    // The answer to a request the transport refused before it was read
    // whole: 413 (body too large), 400 (malformed), 404, or any other 4xx.
    static HttpResponse Refusal(int status, const std::string& path);

private:
    struct Route {
        const char* method;
        const char* path;  // exact, or a prefix when it ends in '/'
        HttpResponse (Routes::*answer)(const HttpRequest&, const std::string& rest) const;
    };
    static const Route kRoutes[];

    HttpResponse Asset(const HttpRequest& request, const std::string& rest) const;
    HttpResponse Data(const HttpRequest& request, const std::string& rest) const;
    HttpResponse HistoryJson(const HttpRequest& request, const std::string& rest) const;
    HttpResponse HistoryCsv(const HttpRequest& request, const std::string& rest) const;
    HttpResponse Metrics(const HttpRequest& request, const std::string& rest) const;
    HttpResponse OneItem(const HttpRequest& request, const std::string& rest) const;
    HttpResponse Change(const HttpRequest& request, const std::string& rest) const;

    Sampler* sampler_;
    ChangeGate gate_;
    std::function<void(const std::string&)> log_;
};

// A request path with "%2F" and the like decoded; '+' stays (a plus in a
// path) and so does a '%' not followed by two hexadecimal digits.
std::string DecodePath(const std::string& text);

}  // namespace serve
