// The addresses a user types for the link cable: "PORT", "HOST", "HOST:PORT", "[IPV6]" and
// "[IPV6]:PORT", with the default port 8765.
#pragma once
#include <stdexcept>
#include <string>

namespace yub {

inline constexpr const char* linkdefaultport = "8765";

struct tlinkaddress {
    std::string host; // empty: every local address (listening only)
    std::string port;
    bool operator==(const tlinkaddress&) const = default;
};

struct tlinkaddresserror : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A listen address: digits alone are a port on every local address; anything else is a host, with
// a port after ":" (or "]:") or the default one. Throws tlinkaddresserror for a bad port.
tlinkaddress parselistenaddress(const std::string& text);
// A connect address: a host with an optional port. Throws tlinkaddresserror with "enter an
// address" when the host or port is empty, and for a bad port.
tlinkaddress parseconnectaddress(const std::string& text);

// The text a user would type for an address ("[::1]:9000", "example.org:8765").
std::string linkaddresstext(const tlinkaddress& a);

} // namespace yub
