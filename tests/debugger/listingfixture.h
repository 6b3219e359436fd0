// A listing over the fake machine, with the syntax and the symbols a test chooses.
#pragma once
#include "debugger/listing.h"
#include "fakeview.h"
#include <string>

namespace yubtest {

struct listingfixture {
    fakeview view;
    yub::tsymboltable symbols;
    yub::tdisasmtables tables;
    yub::tlisting listing{view, tables, &symbols};

    explicit listingfixture(yub::tdisasmoptions o = {}) : tables(o) {}

    // The line of an address after a fresh build.
    int lineat(uint16_t address) {
        listing.buildlines();
        return listing.lineof(address);
    }
    // rebuild false: the line table as it stands, for a test that keeps the lines' lengths.
    std::string text(uint16_t address, bool rebuild = true) {
        return listing.linetext(rebuild ? lineat(address) : listing.lineof(address));
    }
    // The instruction or data text of the line: after the 27 columns of address and bytes, before
    // the comments.
    std::string body(uint16_t address, bool rebuild = true) {
        const std::string t = text(address, rebuild);
        const size_t comment = t.find(" ;", 27);
        return std::string(
            trimright(t.substr(27, comment == std::string::npos ? std::string::npos : comment - 27)));
    }
    std::string comment(uint16_t address) {
        const std::string t = text(address);
        const size_t c = t.find(" ;", 27);
        if (c == std::string::npos) return "";
        const size_t end = t.find(" ;", c + 2);
        return trimright(t.substr(c + 2, end == std::string::npos ? std::string::npos : end - c - 2));
    }
    static std::string trimright(std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

} // namespace yubtest
