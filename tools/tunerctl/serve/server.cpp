/*
 * Joins the route table to the transport of the build: the constructor wires them together, Bind
 * gives the routes the port actually bound, and Url turns the bind address into one a browser can
 * open.
 */
#include "tools/tunerctl/serve/server.h"

namespace serve {

namespace {

ChangeGate GateOf(const ServerConfig& config) {
    ChangeGate gate;
    gate.allow_set = config.allow_set;
    gate.token = config.token;
    gate.hostname = config.hostname;
    return gate;
}

}  // namespace

Server::Server(Sampler* sampler, const ServerConfig& config, std::function<void(const std::string&)> log)
    : config_(config),
      routes_(sampler, GateOf(config), std::move(log)),
      transport_(MakeTransport(routes_, config.limits)) {}

Server::~Server() = default;

bool Server::Bind(std::string* error) {
    int port = transport_->Bind(config_.bind, config_.port);
    if (port <= 0) {
        *error = "cannot listen on " + config_.bind + ":" + std::to_string(config_.port) +
                 " (address not on this machine, or the port is in use)";
        return false;
    }
    // With a configured port of 0 the real number is known only now, so Url is useful only after
    // Bind.
    routes_.SetPort(port);
    return true;
}

std::string Server::Url() const {
    std::string host = config_.bind;
    if (host == "0.0.0.0") host = "127.0.0.1";
    if (host == "::") host = "::1";
    // An IPv6 address needs brackets before the port: "::" becomes "::1" above and "[::1]" here.
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(Port()) + "/";
}

}  // namespace serve
