// The paged output model, the output group, the null output and the output registry.
#include "sound/soundoutput.h"
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <thread>

namespace yub {

namespace {

// The lengths must match first, because the three-iterator form of equal reads b as far as a goes.
// The casts keep characters above 127 from reaching tolower as negative values, which is
// undefined.
bool sameci(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

} // namespace

// The prefix is matched without regard to case, so "tsoundoutputSDL" gives "SDL"; a class name
// without it is returned whole.
std::string Tsoundoutput::getname() const {
    const std::string name = classname();
    const std::string prefix = "tsoundoutput";
    if (name.size() >= prefix.size() && sameci(name.substr(0, prefix.size()), prefix))
        return name.substr(prefix.size());
    return name;
}

void Tsoundoutput::writepage(const uint8_t*) { ++pageswritten; }

// Cuts input of any length into whole pages and keeps the remainder for the next call. With
// 1024-frame pages and 1000 frames already held, 100 new frames fill the page with 24, send it,
// and leave 76 waiting.
int Tsoundoutput::writex(const uint8_t* samples, int frames) {
    if (pagesize <= 0) throw tsounderror("writex pagesize is zero");
    const int fb = framebytes();
    if (pagebuffer.size() < size_t(pagesize) * fb) pagebuffer.resize(size_t(pagesize) * fb);
    int done = 0;
    while (done < frames) {
        const int a = std::min(frames - done, pagesize - pagefill);
        // The fill level normally stays below the page size; if it does not, this stops the loop
        // from spinning forever without progress.
        if (a <= 0) throw tsounderror("tsoundoutput.writex a > 0 failed");
        std::memcpy(pagebuffer.data() + size_t(pagefill) * fb, samples + size_t(done) * fb, size_t(a) * fb);
        pagefill += a;
        done += a;
        if (pagefill >= pagesize) {
            // Emptied before the page is handed over, so a writepage that throws does not leave a
            // full page behind.
            pagefill = 0;
            writepage(pagebuffer.data());
        }
    }
    return frames;
}

// Ignored while running, since the buffers and timing of a started output are derived from the
// page size.
void Tsoundoutput::setpagesize(int frames) {
    if (!running) pagesize = frames;
}

void Tsoundoutput::setpagecount(int pages) {
    if (!running) pagecount = pages;
}

// Shutdown is virtual, so a device that fails halfway through init gives back what it had acquired
// before the exception leaves.
void Tsoundoutput::fail(const std::string& message) {
    shutdown();
    throw tsounderror(message);
}

bool Tsoundoutput::init() {
    if (running) shutdown();
    // A nonzero samplerate wins and is rounded into samplerateint; the integer is the source only
    // when samplerate is 0.
    if (samplerateint == 0 || samplerate != 0)
        samplerateint = int(std::lround(samplerate));
    else
        samplerate = samplerateint;
    // Drops a partial page left over from an earlier run.
    pagefill = 0;
    running = true;
    return true;
}

// Inside pagedone the deletion is left to notifypagedone, which still uses the object after the
// callback returns. Otherwise the object is gone when this returns, so it must have been allocated
// with new.
void Tsoundoutput::release() {
    pagedone = {};
    freepending = true;
    if (!innotify) delete this;
}

// After a false return the caller must not touch any member. A call nested inside pagedone does
// not run the callback again.
bool Tsoundoutput::notifypagedone() {
    if (!pagedone || innotify) return !freepending;
    innotify = true;
    pagedone(this);
    innotify = false;
    if (freepending) {
        delete this;
        return false;
    }
    return true;
}

void Tsoundoutput::waitnotice(std::chrono::microseconds timeout) { std::this_thread::sleep_for(timeout); }

// ---- group ----

tsoundoutputgroup::~tsoundoutputgroup() {
    for (auto* m : members) delete m;
}

// Order of adding matters: the first timed member becomes master and later timed ones never
// replace it. Its callback receives the master, not the group, as its argument.
void tsoundoutputgroup::add(Tsoundoutput* member) {
    members.push_back(member);
    if (!master && member->istimed()) {
        master = member;
        master->pagedone = pagedone;
    }
}

// The master comes first and is marked with a star, for example "group->SDL*,null".
std::string tsoundoutputgroup::getdescription() const {
    std::string s = getname();
    if (members.empty()) return s;
    s += "->";
    bool first = true;
    if (master) {
        s += master->getdescription() + "*";
        first = false;
    }
    for (auto* m : members) {
        if (m == master) continue;
        if (!first) s += ",";
        s += m->getdescription();
        first = false;
    }
    return s;
}

bool tsoundoutputgroup::init() {
    if (members.empty()) fail("no items in group");
    // Runs before the copying below, so that members receive the two sample rates already
    // reconciled.
    Tsoundoutput::init();
    for (auto* m : members) {
        m->samplerate = samplerate;
        m->samplerateint = samplerateint;
        m->bytespersample = bytespersample;
        m->channels = channels;
        m->pagesize = pagesize;
        m->pagecount = pagecount;
        m->timing = timing;
    }
    // Copied again because the owner may have set the callback after the master was added.
    if (master) master->pagedone = pagedone;
    try {
        // Reverse order starts a master that was added first after all the others. If one fails,
        // the whole group is shut down before the exception goes on.
        for (auto it = members.rbegin(); it != members.rend(); ++it) (*it)->init();
    } catch (...) {
        shutdown();
        throw;
    }
    return true;
}

void tsoundoutputgroup::shutdown() {
    for (auto* m : members) m->shutdown();
    Tsoundoutput::shutdown();
}

void tsoundoutputgroup::writepage(const uint8_t* page) {
    for (auto it = members.rbegin(); it != members.rend(); ++it) (*it)->writepage(page);
    ++pageswritten;
}

// Members get the data directly and do their own paging, so the group's page buffer stays unused.
// The result is the largest count accepted; a member that took fewer frames is not offered the
// rest again.
int tsoundoutputgroup::writex(const uint8_t* samples, int frames) {
    int most = 0;
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        most = std::max(most, (*it)->writex(samples, frames));
    return most;
}

void tsoundoutputgroup::dispatchnotices() {
    if (master) master->dispatchnotices();
}

void tsoundoutputgroup::waitnotice(std::chrono::microseconds timeout) {
    if (master)
        master->waitnotice(timeout);
    else
        Tsoundoutput::waitnotice(timeout);
}

// ---- null ----

bool tsoundoutputnull::init() {
    Tsoundoutput::init();
    start = std::chrono::steady_clock::now();
    // 1024 frames at 11025 Hz make about 92.9 ms. A rate of 0 gives a zero period, which
    // dispatchnotices treats as no timing.
    period = std::chrono::duration<double>(samplerate > 0 ? pagesize / samplerate : 0);
    nextpage = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    return true;
}

// Wall-clock time since init, whatever has been written.
double tsoundoutputnull::playedtime() {
    if (!running) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void tsoundoutputnull::dispatchnotices() {
    if (!running || notiming || period.count() <= 0) return;
    const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    // Sends one notice for each period that has passed, so a late call catches up: with 92.9 ms
    // pages, a deadline missed by 300 ms yields four.
    while (std::chrono::steady_clock::now() >= nextpage) {
        // Stepping from the old deadline instead of the current time keeps delays from adding up,
        // and it must precede the callback, which may destroy this object.
        nextpage += step;
        if (!notifypagedone()) return;
    }
}

void tsoundoutputnull::waitnotice(std::chrono::microseconds timeout) {
    // The page timer ticks every 2 ms.
    std::this_thread::sleep_for(std::min<std::chrono::microseconds>(timeout, std::chrono::milliseconds(2)));
}

// ---- registry ----

std::vector<tsoundoutputclass>& soundoutputclasses() {
    static std::vector<tsoundoutputclass> classes = {
        {"null", []() -> Tsoundoutput* { return new tsoundoutputnull; }}};
    return classes;
}

void registersoundoutput(const std::string& name, Tsoundoutput* (*create)()) {
    auto& classes = soundoutputclasses();
    for (auto& c : classes)
        if (sameci(c.name, name)) {
            // Registering a known name again swaps its factory and keeps its place in the order.
            c.create = create;
            return;
        }
    // Sound-card outputs come before the null output, as the fallback order wants.
    classes.insert(classes.end() - 1, {name, create});
}

// The pointer refers into the registry's vector, so a later registration can invalidate it.
const tsoundoutputclass* findsoundoutput(const std::string& name) {
    for (auto& c : soundoutputclasses())
        if (sameci(c.name, name)) return &c;
    return nullptr;
}

} // namespace yub
