// Destinations for PCM samples: the abstract paged output, the group that fans data out to
// several destinations, and the null output. Samples are collected into pages of a fixed number
// of sample frames; each full page goes to the device, and a timed device reports every page it
// has consumed through `pagedone`, so emulation can be paced by the sound card.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace yub {

// Failures that end an output operation carry the message shown to the user.
class tsounderror : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Tsoundoutput;

// A method reference: the function and the object it is called on.
struct tpagedone {
    void (*fn)(void* obj, Tsoundoutput* output) = nullptr;
    void* obj = nullptr;
    explicit operator bool() const { return fn != nullptr; }
    void operator()(Tsoundoutput* o) const { fn(obj, o); }
};

class Tsoundoutput {
  public:
    Tsoundoutput() = default;
    virtual ~Tsoundoutput() = default;
    Tsoundoutput(const Tsoundoutput&) = delete;
    Tsoundoutput& operator=(const Tsoundoutput&) = delete;

    // Virtual operations in their fixed slot order.
    virtual std::string getname() const;
    virtual std::string getdescription() const { return getname(); }
    virtual double playedtime() { return 0; }
    virtual bool istimed() const { return false; }
    virtual int getpagesize() const { return pagesize; }
    virtual void writepage(const uint8_t* page);
    virtual int writex(const uint8_t* samples, int frames);
    virtual void setpagesize(int frames);
    virtual void setpagecount(int pages);
    [[noreturn]] virtual void fail(const std::string& message);
    virtual bool init();
    virtual void shutdown() { running = false; }
    // Destroys the output, or marks it for destruction when called from inside its own pagedone.
    void release();

    // Delivers the page-consumed notices that arrived since the last call, on the calling
    // (emulation) thread. Devices that run their own thread queue their notices until then; this
    // stands in for the window messages through which notices reach the main loop.
    virtual void dispatchnotices() {}
    // Sleeps until a notice may be ready or the timeout passes.
    virtual void waitnotice(std::chrono::microseconds timeout);

    // The class name, for getname.
    virtual const char* classname() const { return "Tsoundoutput"; }

    int framebytes() const { return channels * bytespersample; }

    bool running = false;
    int pagesize = 1024;
    int pagebytes = 0;
    int pagecount = 2;
    int pageswritten = 0;
    double samplerate = 11025.0;
    int samplerateint = 0;
    int bytespersample = 1;
    int channels = 1;
    tpagedone pagedone;
    bool timing = false;
    bool innotify = false, freepending = false;
    std::vector<uint8_t> pagebuffer;
    int pagefill = 0;

  protected:
    // Calls pagedone, honouring a release made from inside the call. Returns false when the
    // output has destroyed itself.
    bool notifypagedone();
};

// Fans the same data out to several outputs; the first timed member paces the others.
class tsoundoutputgroup : public Tsoundoutput {
  public:
    ~tsoundoutputgroup() override;
    const char* classname() const override { return "tsoundoutputgroup"; }
    std::string getdescription() const override;
    double playedtime() override { return master ? master->playedtime() : 0; }
    bool istimed() const override { return master != nullptr; }
    int getpagesize() const override { return master ? master->getpagesize() : pagesize; }
    void writepage(const uint8_t* page) override;
    int writex(const uint8_t* samples, int frames) override;
    bool init() override;
    void shutdown() override;
    void dispatchnotices() override;
    void waitnotice(std::chrono::microseconds timeout) override;

    // Takes ownership of the member.
    void add(Tsoundoutput* member);
    const std::vector<Tsoundoutput*>& items() const { return members; }
    Tsoundoutput* master = nullptr;

  private:
    std::vector<Tsoundoutput*> members;
};

// No device: pages are reported as consumed at the real-time rate of the pages, so emulation can
// be paced without a sound card. With `notiming` it is untimed and reports nothing.
class tsoundoutputnull : public Tsoundoutput {
  public:
    const char* classname() const override { return "tsoundoutputnull"; }
    bool istimed() const override { return !notiming; }
    double playedtime() override;
    int writex(const uint8_t*, int frames) override { return frames; }
    void writepage(const uint8_t*) override { ++pageswritten; }
    bool init() override;
    void dispatchnotices() override;
    void waitnotice(std::chrono::microseconds timeout) override;

    bool notiming = false;

  private:
    std::chrono::steady_clock::time_point start, nextpage;
    std::chrono::duration<double> period{0};
};

// The registry of device outputs offered by the setting "SoundOut", in registration order.
struct tsoundoutputclass {
    std::string name;
    Tsoundoutput* (*create)();
};
std::vector<tsoundoutputclass>& soundoutputclasses();
void registersoundoutput(const std::string& name, Tsoundoutput* (*create)());
// The class registered under name (case-insensitive), or null.
const tsoundoutputclass* findsoundoutput(const std::string& name);

} // namespace yub
