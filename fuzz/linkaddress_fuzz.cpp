// Fuzzes the link addresses a user types: listen and connect texts. An address that parses is
// written back as the user would type it, and that text parses to the same address again.
#include "link/linkaddress.h"
#include <cstdlib>
#include <string>

namespace {
template <class P> void roundtrip(P parse, const std::string& text) {
    yub::tlinkaddress a;
    try {
        a = parse(text);
    } catch (const yub::tlinkaddresserror&) {
        return; // refused with a message
    }
    if (a.port.empty()) std::abort();
    if (a.host.empty()) return; // every local address: written as the port alone
    try {
        if (!(parse(yub::linkaddresstext(a)) == a)) std::abort();
    } catch (const yub::tlinkaddresserror&) {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    roundtrip(yub::parselistenaddress, text);
    roundtrip(yub::parseconnectaddress, text);
    return 0;
}
