#include "driver/ffmpegrecorder.h"
#include "video/screenshot.h"
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace yub {

namespace fs = std::filesystem;

namespace {

std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// What each container is made of. The pictures are enlarged by whole pixels: the console's tiny
// picture would otherwise be blurred by players (and by the colour subsampling of H.264 and VP9).
struct tcontainer {
    const char* muxer;
    std::vector<const char*> videocodecs; // the first one this FFmpeg has
    AVPixelFormat pixels;
    const char* audiocodec; // none: no sound
    int scale;
};

const tcontainer* containerof(const std::string& name) {
    static const std::map<std::string, tcontainer> containers = {
        {"mp4", {"mp4", {"libx264", "mpeg4"}, AV_PIX_FMT_YUV420P, "aac", 4}},
        {"webm", {"webm", {"libvpx-vp9", "libvpx"}, AV_PIX_FMT_YUV420P, "libopus", 4}},
        {"gif", {"gif", {"gif"}, AV_PIX_FMT_PAL8, nullptr, 2}},
        {"apng", {"apng", {"apng"}, AV_PIX_FMT_RGB24, nullptr, 2}},
    };
    const auto it = containers.find(name);
    return it == containers.end() ? nullptr : &it->second;
}

class tffmpegrecorder : public tvideorecorder {
  public:
    ~tffmpegrecorder() override { close(); }

    std::string open(const fs::path& file, const tvideoformat& f) {
        const tcontainer* c = containerof(f.container);
        if (!c) return "unknown recording format " + f.container;
        if (f.width <= 0 || f.height <= 0 || f.rate == 0 || f.scale == 0)
            return "recording: bad frame size or rate";
        std::error_code ec;
        if (fs::exists(file, ec)) return "recording: " + file.string() + " is there already";
        format = f;
        container = c;
        width = f.width * c->scale, height = f.height * c->scale;
        int r = avformat_alloc_output_context2(&oc, nullptr, c->muxer, file.c_str());
        if (r < 0 || !oc)
            return "recording: " + std::string(c->muxer) + " files cannot be written: " + averror(r);
        if (std::string e = openvideo(); !e.empty()) return e;
        if (c->audiocodec && f.samplerate > 0)
            if (std::string e = openaudio(); !e.empty()) return e;
        r = avio_open(&oc->pb, file.c_str(), AVIO_FLAG_WRITE);
        if (r < 0) return "cannot create " + file.string() + ": " + averror(r);
        files_.push_back(file);
        AVDictionary* muxopts = nullptr;
        if (f.container == "apng" || f.container == "gif") av_dict_set(&muxopts, "loop", "0", 0);
        if (f.container == "apng") av_dict_set(&muxopts, "plays", "0", 0);
        r = avformat_write_header(oc, &muxopts);
        av_dict_free(&muxopts);
        if (r < 0) return "recording: the file's header cannot be written: " + averror(r);
        opened = true;
        worker = std::thread([this] { run(); });
        return {};
    }

    void addframe(const trgbimage& picture) override {
        if (!opened || framesgiven++ % step != 0) return;
        tjob j;
        j.picture = picture;
        push(std::move(j));
    }

    void addaudio(const uint8_t* samples, size_t bytes) override {
        if (!opened || !audio || bytes == 0) return;
        tjob j;
        j.audio = true;
        j.samples.assign(samples, samples + bytes);
        push(std::move(j));
    }

    std::string error() override {
        std::lock_guard lock(mutex);
        return error_;
    }

    std::string close() override {
        if (opened) {
            {
                std::lock_guard lock(mutex);
                stopping = true;
                wake.notify_one();
            }
            worker.join();
            finish();
            opened = false;
        }
        release();
        return error();
    }

    uint64_t byteswritten() const override { return written.load(); }
    const std::vector<fs::path>& files() const override { return files_; }

  private:
    struct tjob {
        bool audio = false;
        trgbimage picture;
        std::vector<uint8_t> samples;
    };

    std::string openvideo() {
        const AVCodec* codec = nullptr;
        for (const char* name : container->videocodecs)
            if ((codec = avcodec_find_encoder_by_name(name))) break;
        if (!codec) return "recording: this FFmpeg has no encoder for " + format.container + " pictures";
        vstream = avformat_new_stream(oc, nullptr);
        vctx = avcodec_alloc_context3(codec);
        if (!vstream || !vctx) return "recording: out of memory";
        vctx->width = width, vctx->height = height;
        // The animations count their frame times in small numbers: APNG's delays are 16-bit
        // fractions, and GIF's hundredths of a second cannot show 60 frames a second (viewers
        // slow delays under two hundredths down to a tenth), so a GIF takes every second frame.
        step = format.container == "gif" ? 2 : 1;
        const double seconds = double(format.scale) * step / format.rate;
        vctx->time_base = container->pixels == AV_PIX_FMT_YUV420P
                              ? AVRational{int(format.scale), int(format.rate)}
                              : av_d2q(seconds, 65535);
        vctx->framerate = av_inv_q(vctx->time_base);
        vctx->pix_fmt = container->pixels;
        vctx->gop_size = 300;
        if (oc->oformat->flags & AVFMT_GLOBALHEADER) vctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* opts = nullptr;
        const std::string name = codec->name;
        if (name == "libx264") {
            av_dict_set(&opts, "preset", "veryfast", 0);
            av_dict_set(&opts, "crf", "16", 0);
        } else if (name.rfind("libvpx", 0) == 0) {
            av_dict_set(&opts, "deadline", "realtime", 0);
            av_dict_set(&opts, "cpu-used", "8", 0);
            av_dict_set(&opts, "crf", "20", 0);
            av_dict_set(&opts, "b", "0", 0);
            av_dict_set(&opts, "row-mt", "1", 0);
        } else if (name == "mpeg4") {
            av_dict_set(&opts, "qscale", "2", 0);
            vctx->flags |= AV_CODEC_FLAG_QSCALE;
        }
        const int r = avcodec_open2(vctx, codec, &opts);
        av_dict_free(&opts);
        if (r < 0) return "recording: the " + name + " encoder does not start: " + averror(r);
        avcodec_parameters_from_context(vstream->codecpar, vctx);
        vstream->time_base = vctx->time_base;
        vframe = av_frame_alloc();
        vframe->format = vctx->pix_fmt, vframe->width = width, vframe->height = height;
        if (av_frame_get_buffer(vframe, 0) < 0) return "recording: out of memory";
        if (vctx->pix_fmt != AV_PIX_FMT_PAL8 && vctx->pix_fmt != AV_PIX_FMT_RGB24) {
            scaler = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, vctx->pix_fmt, SWS_POINT,
                                    nullptr, nullptr, nullptr);
            if (!scaler) return "recording: the picture cannot be converted";
            rgb = av_frame_alloc();
            rgb->format = AV_PIX_FMT_RGB24, rgb->width = width, rgb->height = height;
            if (av_frame_get_buffer(rgb, 0) < 0) return "recording: out of memory";
        }
        return {};
    }

    std::string openaudio() {
        const AVCodec* codec = avcodec_find_encoder_by_name(container->audiocodec);
        if (!codec) return "recording: this FFmpeg has no " + std::string(container->audiocodec) + " encoder";
        astream = avformat_new_stream(oc, nullptr);
        actx = avcodec_alloc_context3(codec);
        if (!astream || !actx) return "recording: out of memory";
        // The encoder's own rate when it takes only some (Opus: 48 kHz); the sound is resampled.
        int rate = int(format.samplerate);
        if (codec->supported_samplerates) {
            int best = codec->supported_samplerates[0];
            for (const int* s = codec->supported_samplerates; *s; ++s)
                if (*s == rate) best = *s;
            rate = best;
        }
        actx->sample_rate = rate;
        actx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&actx->ch_layout, format.channels);
        actx->bit_rate = 160000;
        actx->time_base = AVRational{1, rate};
        if (oc->oformat->flags & AVFMT_GLOBALHEADER) actx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int r = avcodec_open2(actx, codec, nullptr);
        if (r < 0) return "recording: the sound encoder does not start: " + averror(r);
        avcodec_parameters_from_context(astream->codecpar, actx);
        astream->time_base = actx->time_base;
        AVChannelLayout in;
        av_channel_layout_default(&in, format.channels);
        r = swr_alloc_set_opts2(&resampler, &actx->ch_layout, actx->sample_fmt, rate, &in,
                                format.bytespersample == 1 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16,
                                int(format.samplerate), 0, nullptr);
        if (r < 0 || swr_init(resampler) < 0) return "recording: the sound cannot be converted";
        fifo = av_audio_fifo_alloc(actx->sample_fmt, format.channels, 4096);
        aframe = av_frame_alloc();
        framesize = actx->frame_size > 0 ? actx->frame_size : 1024;
        aframe->nb_samples = framesize;
        aframe->format = actx->sample_fmt;
        aframe->sample_rate = rate;
        av_channel_layout_copy(&aframe->ch_layout, &actx->ch_layout);
        if (!fifo || av_frame_get_buffer(aframe, 0) < 0) return "recording: out of memory";
        audio = true;
        return {};
    }

    void push(tjob&& j) {
        std::unique_lock lock(mutex);
        if (!error_.empty()) return;
        // A full queue holds the emulation back rather than dropping frames from the recording.
        drained.wait(lock, [this] { return queue.size() < 64; });
        queue.push_back(std::move(j));
        wake.notify_one();
    }

    void fail(const std::string& e) {
        std::lock_guard lock(mutex);
        if (error_.empty()) error_ = e;
    }

    void run() {
        for (;;) {
            tjob j;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                if (queue.empty()) return;
                j = std::move(queue.front());
                queue.pop_front();
                drained.notify_all();
                if (!error_.empty()) continue;
            }
            if (j.audio)
                sound(j.samples);
            else
                picture(j.picture);
            if (oc->pb) written = uint64_t(std::max<int64_t>(avio_tell(oc->pb), 0));
        }
    }

    // The picture, enlarged and centred (or cut) to the recording's size, into the frame.
    void picture(const trgbimage& p) {
        if (av_frame_make_writable(vframe) < 0) return fail("recording: out of memory");
        const int s = container->scale;
        auto source = [&](int x, int y) -> const uint8_t* {
            const int sx = x / s - (format.width - p.width) / 2, sy = y / s - (format.height - p.height) / 2;
            if (sx < 0 || sy < 0 || sx >= p.width || sy >= p.height) return nullptr;
            return &p.rgb[(size_t(sy) * size_t(p.width) + size_t(sx)) * 3];
        };
        static const uint8_t black[3] = {0, 0, 0};
        if (vctx->pix_fmt == AV_PIX_FMT_PAL8) {
            // A palette of the frame's own colours (a console picture has few); past 256 the
            // nearest of those already taken.
            auto* palette = reinterpret_cast<uint32_t*>(vframe->data[1]);
            std::map<uint32_t, uint8_t> index;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const uint8_t* c = source(x, y);
                    if (!c) c = black;
                    const uint32_t v = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
                    auto it = index.find(v);
                    if (it == index.end()) {
                        if (index.size() < 256) {
                            palette[index.size()] = 0xFF000000u | v;
                            it = index.emplace(v, uint8_t(index.size())).first;
                        } else {
                            it = std::min_element(
                                index.begin(), index.end(), [&](const auto& a, const auto& b) {
                                    auto d = [&](uint32_t w) {
                                        const int dr = int(w >> 16) - c[0], dg = int(w >> 8 & 255) - c[1],
                                                  db = int(w & 255) - c[2];
                                        return dr * dr + dg * dg + db * db;
                                    };
                                    return d(a.first) < d(b.first);
                                });
                        }
                    }
                    vframe->data[0][y * vframe->linesize[0] + x] = it->second;
                }
        } else {
            AVFrame* into = rgb ? rgb : vframe;
            if (rgb && av_frame_make_writable(rgb) < 0) return fail("recording: out of memory");
            for (int y = 0; y < height; ++y) {
                uint8_t* line = into->data[0] + y * into->linesize[0];
                for (int x = 0; x < width; ++x) {
                    const uint8_t* c = source(x, y);
                    std::memcpy(line + 3 * x, c ? c : black, 3);
                }
            }
            if (rgb) sws_scale(scaler, rgb->data, rgb->linesize, 0, height, vframe->data, vframe->linesize);
        }
        vframe->pts = videopts++;
        encode(vctx, vstream, vframe);
    }

    void sound(const std::vector<uint8_t>& samples) {
        const int block = format.channels * format.bytespersample;
        const int in = int(samples.size()) / block;
        const uint8_t* src[1] = {samples.data()};
        const int room = swr_get_out_samples(resampler, in);
        uint8_t** out = nullptr;
        if (av_samples_alloc_array_and_samples(&out, nullptr, format.channels, std::max(room, 1),
                                               actx->sample_fmt, 0) < 0)
            return fail("recording: out of memory");
        const int got = swr_convert(resampler, out, room, src, in);
        if (got > 0) av_audio_fifo_write(fifo, reinterpret_cast<void**>(out), got);
        av_freep(&out[0]);
        av_freep(&out);
        drainfifo(false);
    }

    void drainfifo(bool last) {
        while (av_audio_fifo_size(fifo) >= framesize || (last && av_audio_fifo_size(fifo) > 0)) {
            if (av_frame_make_writable(aframe) < 0) return fail("recording: out of memory");
            const int n = std::min(av_audio_fifo_size(fifo), framesize);
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(aframe->data), n);
            // The last piece filled with silence: the encoder takes whole frames only.
            if (n < framesize)
                av_samples_set_silence(aframe->data, n, framesize - n, format.channels, actx->sample_fmt);
            aframe->pts = audiopts;
            audiopts += framesize;
            encode(actx, astream, aframe);
        }
    }

    void encode(AVCodecContext* ctx, AVStream* stream, AVFrame* frame) {
        int r = avcodec_send_frame(ctx, frame);
        if (r < 0 && r != AVERROR_EOF) return fail("recording: encoding failed: " + averror(r));
        AVPacket* packet = av_packet_alloc();
        while ((r = avcodec_receive_packet(ctx, packet)) == 0) {
            av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int w = av_interleaved_write_frame(oc, packet);
            if (w < 0) {
                fail("recording: write failed: " + averror(w));
                break;
            }
        }
        av_packet_free(&packet);
    }

    void finish() {
        if (audio) {
            drainfifo(true);
            encode(actx, astream, nullptr);
        }
        encode(vctx, vstream, nullptr);
        if (const int r = av_write_trailer(oc); r < 0)
            fail("recording: the file cannot be finished: " + averror(r));
        if (oc->pb) written = uint64_t(std::max<int64_t>(avio_tell(oc->pb), 0));
        // A recording without a frame leaves no file behind.
        if (videopts == 0 && !files_.empty()) {
            avio_closep(&oc->pb);
            std::error_code ec;
            fs::remove(files_.back(), ec);
            files_.pop_back();
        }
    }

    void release() {
        if (oc && oc->pb) avio_closep(&oc->pb);
        avcodec_free_context(&vctx);
        avcodec_free_context(&actx);
        av_frame_free(&vframe);
        av_frame_free(&rgb);
        av_frame_free(&aframe);
        if (fifo) av_audio_fifo_free(fifo), fifo = nullptr;
        swr_free(&resampler);
        if (scaler) sws_freeContext(scaler), scaler = nullptr;
        if (oc) avformat_free_context(oc), oc = nullptr;
    }

    tvideoformat format;
    const tcontainer* container = nullptr;
    int width = 0, height = 0;
    AVFormatContext* oc = nullptr;
    AVCodecContext *vctx = nullptr, *actx = nullptr;
    AVStream *vstream = nullptr, *astream = nullptr;
    AVFrame *vframe = nullptr, *rgb = nullptr, *aframe = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    int framesize = 1024;
    int step = 1; // every step-th picture is recorded
    uint64_t framesgiven = 0;
    int64_t videopts = 0, audiopts = 0;
    bool audio = false, opened = false;
    std::vector<fs::path> files_;
    std::atomic<uint64_t> written{0};

    std::mutex mutex;
    std::condition_variable wake, drained;
    std::deque<tjob> queue;
    bool stopping = false;
    std::string error_;
    std::thread worker;
};

} // namespace

} // namespace yub

extern "C" __attribute__((visibility("default"))) yub::tvideorecorder*
yub_openrecorder(const std::filesystem::path& file, const yub::tvideoformat& format, std::string& error) {
    // The library's chatter (encoder statistics) stays off the terminal; its errors come back as
    // the recorder's messages.
    av_log_set_level(AV_LOG_ERROR);
    auto r = std::make_unique<yub::tffmpegrecorder>();
    error = r->open(file, format);
    if (error.empty()) return r.release();
    r->close();
    // A file the failed start created is not a recording.
    std::error_code ec;
    if (!r->files().empty()) std::filesystem::remove(r->files().back(), ec);
    return nullptr;
}

namespace yub {} // namespace yub
