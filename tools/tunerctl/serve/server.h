// The HTTP side of `tunerctl serve`: the route table (routes.h) behind a
// transport. Natively the transport is cpp-httplib (server_httplib.cpp); the
// Windows build has Boost.Beast (server_beast.cpp), as Debian's cpp-httplib
// is a library for this machine only. Everything answers from the sampler's
// last sample; only a change waits on the board.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tools/tunerctl/serve/guard.h"
#include "tools/tunerctl/serve/routes.h"
#include "tools/tunerctl/serve/sampler.h"

namespace serve {

struct ServerConfig {
    std::string bind = "127.0.0.1";
    int port = 8080;  // 0: a free port the system chooses
    bool allow_set = false;
    std::string token;     // needed for a change when allow_set
    HttpLimits limits;     // body size and timeouts
    std::string hostname;  // this machine's name, for the Host check
};

// Carries requests to the routes and their answers back.
class Transport {
public:
    virtual ~Transport() = default;
    // Listens on address:port (0: a free port); the bound port, or -1.
    virtual int Bind(const std::string& address, int port) = 0;
    // Serves until Stop (from any thread).
    virtual void Run() = 0;
    virtual void Stop() = 0;
};

// The transport of this build.
std::unique_ptr<Transport> MakeTransport(const Routes& routes, const HttpLimits& limits);

class Server {
public:
    // log receives one line per change or refused change (for the console).
    Server(Sampler* sampler, const ServerConfig& config, std::function<void(const std::string&)> log);
    ~Server();

    // Binds the address; false with *error. Port() is the bound port after.
    bool Bind(std::string* error);
    int Port() const { return routes_.Port(); }
    // "http://127.0.0.1:8080/"
    std::string Url() const;
    // Serves until Stop (from any thread).
    void Run() { transport_->Run(); }
    void Stop() { transport_->Stop(); }

private:
    ServerConfig config_;
    Routes routes_;
    std::unique_ptr<Transport> transport_;
};

}  // namespace serve
