#include "output/gfxregistry.h"
#include "output/filters.h"
#include <algorithm>
#include <strings.h>

namespace yub {

namespace {
template <class T> tgfxclass classof(int32_t priority) {
    return {T().outputname(), priority, [] { return std::unique_ptr<tgfxwrap>(new T()); }};
}
} // namespace

std::vector<tgfxclass>& gfxoutputs() {
    static std::vector<tgfxclass> list = {classof<tgfxwrapnull>(tgfxwrapnull::classpriority)};
    return list;
}

void registergfxoutput(tgfxclass cls) {
    auto& list = gfxoutputs();
    // The null output stays last, as in the options list.
    list.insert(list.end() - 1, std::move(cls));
}

const std::vector<tgfxclass>& gfxfilters() {
    static const std::vector<tgfxclass> list = {
        classof<tgfxwrapdoublerblocky>(-200),
        classof<tgfxwrapdoublerscanlines50>(-200),
        classof<tgfxwrapdoublerscanlines100>(-200),
        classof<tgfxwrapdoublerblurry>(-200),
        classof<tgfxwrapscale2x>(-200),
        classof<tgfxwraphq2x>(-200),
    };
    return list;
}

const tgfxclass* findgfxclass(const std::vector<tgfxclass>& list, const std::string& name) {
    for (auto& c : list)
        if (strcasecmp(c.name.c_str(), name.c_str()) == 0) return &c;
    return nullptr;
}

std::vector<const tgfxclass*> tgfxwraphelper::candidates() const {
    std::vector<const tgfxclass*> list;
    if (chosen) {
        list.push_back(chosen);
        const tgfxclass* f = findgfxclass(gfxoutputs(), fallbackname);
        if (fallback && f && f != chosen) list.push_back(f);
        return list;
    }
    for (auto& c : gfxoutputs())
        if (c.priority >= -199) list.push_back(&c);
    std::stable_sort(list.begin(), list.end(),
                     [](const tgfxclass* a, const tgfxclass* b) { return a->priority > b->priority; });
    return list;
}

std::unique_ptr<tgfxwrap> tgfxwraphelper::pass(const std::vector<const tgfxclass*>& list, bool full) {
    for (const tgfxclass* c : list) {
        std::unique_ptr<tgfxwrap> out = c->create();
        if (!out->supportsmode(full)) continue;
        out->wantedbpp = bpp;
        out->fullscreen = full;
        out->stretchfilter = stretchfilter;
        out->integerscale = integerscale;
        out->vsyncwanted = vsync;
        out->nosleep = nosleep;
        out->backbuffers = backbuffers;
        out->automatic = chosen == nullptr;
        out->refreshrate = refreshrate;
        out->setscreensize(windowwidth, windowheight);
        try {
            if (prepare) prepare(*out);
            out->init();
        } catch (const std::exception& e) {
            lasterror = e.what();
            continue;
        }
        return out;
    }
    return nullptr;
}

std::unique_ptr<tgfxwrap> tgfxwraphelper::select() {
    lasterror.clear();
    const auto list = candidates();
    if (auto out = pass(list, fullscreen)) return out;
    // Only a full-screen request is worth a second try, windowed.
    if (!retry) return nullptr;
    return pass(list, !fullscreen);
}

std::unique_ptr<tgfxwrap> buildgfxchain(std::unique_ptr<tgfxwrap> output, const std::string& doubler,
                                        bool blend, int vsyncmode) {
    std::unique_ptr<tgfxwrap> chain = std::move(output);
    if (const tgfxclass* f = doubler.empty() ? nullptr : findgfxclass(gfxfilters(), doubler)) {
        auto made = f->create();
        auto* proxy = static_cast<tgfxwrapproxy*>(made.get());
        proxy->target = std::move(chain);
        try {
            proxy->init();
            chain = std::move(made);
        } catch (const std::exception&) {
            chain = std::move(proxy->target);
            chain->setscreensize(chain->width / 2, chain->height / 2);
        }
    }
    if (blend) {
        auto af = std::make_unique<tgfxwrapantiflicker>();
        af->target = std::move(chain);
        try {
            af->init();
            chain = std::move(af);
        } catch (const std::exception&) {
            chain = std::move(af->target);
        }
    }
    if (chain->numpages() > 1 && (vsyncmode == 2 || vsyncmode == 3)) {
        auto fp = std::make_unique<tgfxwrapfakepages>();
        fp->pages = 1;
        fp->target = std::move(chain);
        fp->init();
        chain = std::move(fp);
    }
    return chain;
}

} // namespace yub
