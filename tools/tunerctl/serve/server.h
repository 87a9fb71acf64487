// The HTTP side of `tunerctl serve` (cpp-httplib):
//   GET  /              the monitoring page (web/index.html, app.js, style.css)
//   GET  /data.json     the last sample: items and readings, with its time
//   GET  /history.json  the readings of the last minutes, oldest first
//   GET  /history.csv   the same as CSV, for a download
//   GET  /api/items/ID  one item of the last sample
//   GET  /metrics       the readings in the Prometheus text format
//   POST /api/set       a change, when allowed (guard.h), as {"id", "value", "operation"}
// Everything answers from the sampler's last sample; only a change waits on
// the board. A refused or bad request gets a 4xx and {"error": reason}.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tools/tunerctl/serve/guard.h"
#include "tools/tunerctl/serve/sampler.h"

namespace httplib {
class Server;
}

namespace serve {

struct ServerConfig {
    std::string bind = "127.0.0.1";
    int port = 8080;  // 0: a free port the system chooses
    bool allow_set = false;
    std::string token;       // needed for a change when allow_set
    size_t max_body = 4096;  // a change is a few dozen bytes
    std::string hostname;    // this machine's name, for the Host check
};

class Server {
public:
    // log receives one line per change or refused change (for the console).
    Server(Sampler* sampler, const ServerConfig& config, std::function<void(const std::string&)> log);
    ~Server();

    // Binds the address; false with *error. Port() is the bound port after.
    bool Bind(std::string* error);
    int Port() const { return gate_.port; }
    // "http://127.0.0.1:8080/"
    std::string Url() const;
    // Serves until Stop (from any thread).
    void Run();
    void Stop();

private:
    void Route();

    Sampler* sampler_;
    ServerConfig config_;
    ChangeGate gate_;
    std::function<void(const std::string&)> log_;
    std::unique_ptr<httplib::Server> http_;
};

}  // namespace serve
