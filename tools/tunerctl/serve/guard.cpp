/*
 * Decides from a request's headers, and from the gate the server was started with, whether a
 * change may go on. RefuseChange runs its checks in order and returns the reason of the first that
 * fails; it leaves the Content-Type and Host values to the two public functions above it, which
 * rest on small text helpers. Nothing here keeps state between calls.
 */
#include "tools/tunerctl/serve/guard.h"

#include <cctype>

#include "tools/tunerctl/serve/token.h"

namespace serve {

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = text.find_last_not_of(" \t");
    return text.substr(a, b - a + 1);
}

bool IsIpv4(const std::string& text) {
    int parts = 0;
    size_t i = 0;
    while (i <= text.size()) {
        size_t dot = text.find('.', i);
        std::string part = text.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
        // The digit check comes before std::stoi, which would throw on other text. "1.2.3." fails
        // here on its empty last part, "1.2.3.4.5" on the count below.
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(part) > 255)
            return false;
        ++parts;
        if (dot == std::string::npos) break;
        i = dot + 1;
    }
    return parts == 4;
}

bool IsBracketedIpv6(const std::string& text) {
    return text.size() > 2 && text.front() == '[' && text.back() == ']' &&
           text.find_first_not_of("0123456789abcdefABCDEF:.", 1) == text.size() - 1;
}

}  // namespace

bool IsJsonContentType(const std::string& value) {
    return Lower(Trim(value.substr(0, value.find(';')))) == "application/json";
}

bool IsOwnHost(const std::string& host, int port, const std::string& hostname) {
    size_t colon = host.rfind(':');
    // An empty host has no colon, so front() is not reached. In "[::1]" the last colon lies inside
    // the brackets: there is no port, and the host is refused.
    if (colon == std::string::npos || (host.front() == '[' && colon < host.rfind(']'))) return false;
    std::string name = Lower(host.substr(0, colon)), port_text = host.substr(colon + 1);
    if (port_text != std::to_string(port)) return false;
    return IsIpv4(name) || IsBracketedIpv6(name) || name == "localhost" ||
           (!hostname.empty() && name == Lower(hostname));
}

std::string RefuseChange(const ChangeGate& gate, const ChangeHeaders& h) {
    if (!gate.allow_set) return "the server is read-only; start it with --allow-set to allow changes";
    if (!h.content_type || !IsJsonContentType(*h.content_type))
        return "a change must be sent with Content-Type: application/json";
    if (!h.host || !IsOwnHost(*h.host, gate.port, gate.hostname)) return "the Host header does not name this server";
    if (!h.origin) return "a change must carry the Origin of the server's own page";
    if (Lower(*h.origin) != "http://" + Lower(*h.host))
        return "Origin " + *h.origin + " is not the server's own page (http://" + *h.host + ")";
    if (!h.token)
        return std::string("a change needs the token printed when the server started, in the ") + kTokenHeader +
               " header";
    if (!SameToken(*h.token, gate.token)) return "wrong token";
    return "";
}

}  // namespace serve
