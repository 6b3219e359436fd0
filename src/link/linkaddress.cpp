#include "link/linkaddress.h"
#include <algorithm>
#include <cctype>

namespace yub {

namespace {

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(uint8_t(s[a]))) ++a;
    while (b > a && std::isspace(uint8_t(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

bool alldigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void checkport(const std::string& port) {
    if (!alldigits(port) || port.size() > 5 || std::stoul(port) > 65535)
        throw tlinkaddresserror("bad port \"" + port.substr(0, 16) +
                                "\": a number from 0 to 65535 is needed");
}

// Host and port of a text that is not a bare port. A bare IPv6 address ("::1", "fe80::1") has more
// than one colon and no brackets: all of it is the host.
tlinkaddress splithostport(const std::string& text) {
    tlinkaddress a;
    a.port = linkdefaultport;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) throw tlinkaddresserror("missing \"]\" after the IPv6 address");
        a.host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') throw tlinkaddresserror("\":\" and a port are expected after \"]\"");
            a.port = rest.substr(1);
        }
        return a;
    }
    const size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        a.host = text.substr(0, colon);
        a.port = text.substr(colon + 1);
    } else {
        a.host = text;
    }
    return a;
}

// A host is a name or an address: letters, digits, ".", "-", "_", ":" (IPv6) and "%" (an IPv6
// zone). Anything else (a blank, a bracket, a control byte) would reach the resolver as garbage and
// could not be written back as the user typed it.
void checkhost(const std::string& host) {
    const bool good = std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(uint8_t(c)) || c == '.' || c == '-' || c == '_' || c == ':' || c == '%';
    });
    if (!good)
        throw tlinkaddresserror("bad host \"" + host.substr(0, 32) + "\": a name or an address is needed");
}

} // namespace

tlinkaddress parselistenaddress(const std::string& typed) {
    const std::string text = trim(typed);
    if (text.empty()) return {"", linkdefaultport};
    if (alldigits(text)) {
        checkport(text);
        return {"", text};
    }
    tlinkaddress a = splithostport(text);
    if (a.port.empty()) throw tlinkaddresserror("enter a port after \":\"");
    checkport(a.port);
    checkhost(a.host);
    return a;
}

tlinkaddress parseconnectaddress(const std::string& typed) {
    const std::string text = trim(typed);
    tlinkaddress a = splithostport(text);
    if (a.host.empty() || a.port.empty()) throw tlinkaddresserror("enter an address");
    checkport(a.port);
    checkhost(a.host);
    if (a.port == "0") throw tlinkaddresserror("bad port \"0\": a number from 1 to 65535 is needed");
    return a;
}

std::string linkaddresstext(const tlinkaddress& a) {
    const bool v6 = a.host.find(':') != std::string::npos;
    return (v6 ? "[" + a.host + "]" : a.host) + ":" + a.port;
}

} // namespace yub
