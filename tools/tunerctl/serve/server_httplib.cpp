// The native transport: cpp-httplib's server, its own thread pool and
// keep-alive, every request handed to the route table.
#include <httplib.h>

#include "tools/tunerctl/serve/server.h"

namespace serve {

namespace {

// Copies a route table answer into the library's response; both the normal handler and the error
// handler end here, so answers and refusals are carried over the same way.
void Put(const HttpResponse& from, httplib::Response& res) {
    res.status = from.status;
    for (const auto& h : from.headers) res.set_header(h.first, h.second);
    res.set_content(from.body, from.content_type);
}

class HttplibTransport : public Transport {
public:
    // Everything is set up here, before Bind and Run: limits, default headers, the refusal handler
    // and the two catch-all routes.
    HttplibTransport(const Routes& routes, const HttpLimits& limits) : routes_(routes) {
        httplib::Server& h = http_;
        h.set_payload_max_length(limits.max_body);
        h.set_read_timeout(limits.timeout_s);
        h.set_write_timeout(limits.timeout_s);
        h.set_keep_alive_timeout(limits.timeout_s);
        httplib::Headers defaults;
        for (size_t i = 0; i < kDefaultHeaderCount; ++i)
            defaults.emplace(kDefaultHeaders[i].first, kDefaultHeaders[i].second);
        h.set_default_headers(defaults);
        // A refusal of the library itself (no route, body too large, bad
        // request line) gets a reason too.
        h.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
            // The library also calls this handler for error statuses that the routes set
            // themselves; an answer that already has a body must keep it.
            if (!res.body.empty()) return;
            Put(Routes::Refusal(res.status, req.path), res);
        });
        auto answer = [this](const httplib::Request& req, httplib::Response& res) {
            HttpRequest r;
            r.method = req.method;
            r.path = req.path;
            // The path arrives without its query, so the query is cut from the raw target, as
            // sent: "/data.json?a=1" gives "a=1".
            size_t q = req.target.find('?');
            if (q != std::string::npos) r.query = req.target.substr(q + 1);
            r.headers.assign(req.headers.begin(), req.headers.end());
            r.body = req.body;
            r.remote_addr = req.remote_addr;
            Put(routes_.Answer(r), res);
        };
        // The library sends HEAD through the GET handlers too. Methods registered neither here nor
        // below find no route and end in the error handler.
        h.Get(".*", answer);
        h.Post(".*", answer);
    }

    int Bind(const std::string& address, int port) override {
        // The two library calls report differently: this one returns the chosen port or a negative
        // number, the other only success or failure.
        if (port == 0) return http_.bind_to_any_port(address);
        return http_.bind_to_port(address, port) ? port : -1;
    }
    void Run() override { http_.listen_after_bind(); }
    void Stop() override { http_.stop(); }

private:
    // Held by reference, so the routes must outlive the transport, and a port set on them after
    // construction is seen by later requests.
    const Routes& routes_;
    httplib::Server http_;
};

}  // namespace

std::unique_ptr<Transport> MakeTransport(const Routes& routes, const HttpLimits& limits) {
    return std::unique_ptr<Transport>(new HttplibTransport(routes, limits));
}

}  // namespace serve
