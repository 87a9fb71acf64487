// The checks a change through the server passes before it reaches the
// board, as plain functions of the request's headers:
//   - the server was started with --allow-set;
//   - Content-Type is application/json, so that a plain HTML form of another
//     site cannot post one without the browser asking first;
//   - Origin is the page's own: "http://" + the Host the request was sent to,
//     where Host names this server (an address, localhost or this machine's
//     name, with the server's port), so that a site whose name was made to
//     point at this machine is not taken for the page;
//   - the token printed at start, in the X-Tunerctl-Token header, compared in
//     constant time.
#pragma once

#include <string>

namespace serve {

constexpr char kTokenHeader[] = "X-Tunerctl-Token";

struct ChangeGate {
    bool allow_set = false;
    std::string token;     // the token printed at start
    int port = 0;          // the port the server listens on
    std::string hostname;  // this machine's name (may be empty)
};

struct ChangeHeaders {
    const std::string* content_type = nullptr;  // null: header absent
    const std::string* origin = nullptr;
    const std::string* host = nullptr;
    const std::string* token = nullptr;
};

// "" when the change may go on, else the reason it is refused (403).
std::string RefuseChange(const ChangeGate& gate, const ChangeHeaders& headers);

// Whether a Content-Type value is application/json (any case, with or
// without parameters such as charset).
bool IsJsonContentType(const std::string& value);
// Whether a Host header names this server: an IPv4 address, a bracketed IPv6
// address, localhost or hostname, followed by ":port".
bool IsOwnHost(const std::string& host, int port, const std::string& hostname);

}  // namespace serve
