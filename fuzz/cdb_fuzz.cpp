// Fuzzes the reader of SDCC's debug file (".cdb"), the linker's ".noi" and RGBDS's ".map", and the
// source map's look-ups over what they kept. The first byte splits the input between the files.
#include "debugger/sourcemap.h"
#include "debuggerfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t split = std::min<size_t>(size - 1, data[0] * 4);
    yub::tdebuginfo info;
    info.loadcdb(fuzz::text(data + 1 + split, size - 1 - split));
    info.loadnoi(fuzz::text(data + 1, split));
    info.loadrgbdsmap(fuzz::text(data + 1, split)); // the same text as RGBDS's map
    for (const yub::tsection& sec : info.sections()) {
        const yub::tsection* found = info.sectionat(sec.bank, sec.start);
        fuzz::require(!found || (found->start <= sec.start && sec.start <= found->end));
    }
    fuzz::require(info.errors().size() <= yub::tdebuginfo::maxerrors);
    for (const yub::tsourcepos& file : info.files()) {
        for (int line = 1; line < 40; line += 3) {
            // A line's address has a record of its own: some line is always found there.
            for (const auto& a : info.addressesof(file.file, line))
                fuzz::require(info.lineat(a.bank, a.address).has_value());
            fuzz::require(info.codeline(file.file, line) == 0 || info.codeline(file.file, line) >= line);
        }
    }
    for (const yub::tcvariable* v : info.globals()) {
        fuzz::require(!v->name.empty());
        v->type.text();
        if (v->type.kind == yub::tctype::structure) info.findstruct(v->type.name);
    }
    for (uint32_t a = 0; a < 0x10000; a += 0x7F) {
        const yub::tcfunction* f = info.functionat(-1, uint16_t(a));
        if (f) fuzz::require(f->start <= a && a <= f->end);
        for (const yub::tcvariable* v : info.localsat(-1, uint16_t(a))) v->type.text();
    }
    return 0;
}
