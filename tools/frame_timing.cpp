// SPDX-License-Identifier: MIT
#include "frame_timing.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavutil/parseutils.h>
}

namespace tavrin {

// Turns the time options into a window and maps pictures with uneven timestamps onto a constant
// output rate. Options are parsed first, then the input is moved to the window's start and
// timestamps are converted to seconds. The ConstantRate functions share one running count of
// frames written: FramesUntil settles a picture once the next one's time is known, and FramesAtEnd
// settles the last.
const char* const kTimeWindowOptions[4] = {"ss", "t", "frames", "r"};

namespace {

// Seconds as ffmpeg takes them: "12.5", "1:02.5", "0:01:02".
double ParseSeconds(const std::string& name, const std::string& text) {
    // Each further part multiplies the total so far by 60: "1:02.5" gives 1 * 60 + 2.5 = 62.5.
    // Parts are not held below 60, so "1:90" is 150 seconds.
    double total = 0;
    std::size_t at = 0;
    int parts = 0;
    bool ok = !text.empty();
    // The test includes the end of the text so that a trailing colon yields an empty part, which
    // is refused.
    while (ok && at <= text.size()) {
        const std::size_t colon = text.find(':', at);
        const std::string part =
            text.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        char* end = nullptr;
        // strtod reports overflow through errno but does not clear it on success, so an old value
        // must be reset first.
        errno = 0;
        const double v = std::strtod(part.c_str(), &end);
        if (part.empty() || *end != '\0' || errno != 0 || v < 0 || !std::isfinite(v)) ok = false;
        total = total * 60 + v;
        ++parts;
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    if (!ok || parts > 3) {
        UsageFail("-" + name + " wants a time in seconds (e.g. 12.5 or 1:02.5), not '" + text + "'");
    }
    return total;
}

}  // namespace

AVRational ParseRate(const std::string& name, const std::string& text) {
    AVRational r{0, 1};
    if (av_parse_video_rate(&r, text.c_str()) < 0 || r.num <= 0 || r.den <= 0 || av_q2d(r) > 1000) {
        UsageFail("-" + name + " wants a frame rate up to 1000 (e.g. 25, 29.97 or 30000/1001), not '" +
                  text + "'");
    }
    return r;
}

TimeWindow ReadTimeWindow(const Args& args) {
    TimeWindow w;
    if (args.Has("ss")) w.start = ParseSeconds("ss", args.Get("ss", ""));
    if (args.Has("t")) {
        w.length = ParseSeconds("t", args.Get("t", ""));
        if (w.length <= 0) UsageFail("-t wants a time above 0");
    }
    // -1 stands for no frame limit; WindowEnd acts on counts above 0.
    w.frames = args.GetInt("frames", -1, 1, 1L << 40);
    if (args.Has("r")) w.rate = ParseRate("r", args.Get("r", ""));
    return w;
}

// Returns the earlier of the two ends, or -1 when neither is set. From 10 s, a length of 2 s ends
// at 12, but 25 frames of 0.04 s end at 11, so 11 is returned.
double WindowEnd(const TimeWindow& window, double firstTime, double frameSeconds) {
    double end = window.length > 0 ? firstTime + window.length : -1;
    if (window.frames > 0) {
        const double byFrames = firstTime + double(window.frames) * frameSeconds;
        end = end < 0 || byFrames < end ? byFrames : end;
    }
    return end;
}

// A rate the user gave wins, then FFmpeg's guess, then the stream's own rate if the guess is
// unusable or above 1000.
AVRational OutputFrameRate(const Demuxer& d, const TimeWindow& window) {
    if (window.rate.num > 0) return window.rate;
    AVRational r = av_guess_frame_rate(d.format, d.Stream(), nullptr);
    if (r.num <= 0 || r.den <= 0 || av_q2d(r) > 1000) r = StreamFrameRate(d);
    AVRational reduced{0, 1};
    av_reduce(&reduced.num, &reduced.den, r.num, r.den, 1 << 30);
    return reduced;
}

double FileStartSeconds(const Demuxer& d) {
    return d.format->start_time == AV_NOPTS_VALUE ? 0 : double(d.format->start_time) / AV_TIME_BASE;
}

void SeekToWindow(Demuxer& d, const TimeWindow& window) {
    if (window.start <= 0) return;
    // The window's start counts from the file's first timestamp, which need not be 0. With stream
    // index -1 the seek takes AV_TIME_BASE units.
    const std::int64_t at = std::int64_t((FileStartSeconds(d) + window.start) * AV_TIME_BASE);
    // A file that cannot seek is read from its start, and the pictures before are skipped.
    avformat_seek_file(d.format, -1, INT64_MIN, at, at, 0);
    d.fromStart = false;
}

double PictureSeconds(const Demuxer& d, const AVFrame* frame, double fallback) {
    std::int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = frame->pts;
    if (ts == AV_NOPTS_VALUE) return fallback;
    return double(ts) * av_q2d(d.Stream()->time_base);
}

double PictureDuration(const Demuxer& d, const AVFrame* frame, double fallback) {
#if LIBAVUTIL_VERSION_MAJOR >= 58
    const std::int64_t duration = frame->duration;
#else
    const std::int64_t duration = frame->pkt_duration;
#endif
    return duration > 0 ? double(duration) * av_q2d(d.Stream()->time_base) : fallback;
}

// Falls back to the decoding time when there is no presentation time; the two can differ where
// pictures are reordered.
double PacketSeconds(const Demuxer& d, const AVPacket* pkt, double fallback) {
    const std::int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts == AV_NOPTS_VALUE) return fallback;
    return double(ts) * av_q2d(d.Stream()->time_base);
}

namespace {

// Cuts n to what the limit leaves and counts it as written. With limit 100 and 98 written, a
// request for 5 yields 2. A negative limit means none.
int Take(ConstantRate& c, std::int64_t n) {
    if (c.limit >= 0 && c.written + n > c.limit) n = c.limit - c.written;
    if (n < 0) n = 0;
    c.written += n;
    return int(n);
}

// Gives out n frames of one picture (fewer under the limit); all but its first repeat it.
int TakeShown(ConstantRate& c, std::int64_t n) {
    const int taken = Take(c, n);
    if (taken > 1) c.repeated += taken - 1;
    return taken;
}

}  // namespace

// Call with the next picture's time to learn how often to write the current one. At 25 fps from
// origin 0, a next time of 0.12 s is slot 3; with 1 frame written, 2 are due. Counting from the
// origin keeps rounding errors from adding up.
int FramesUntil(ConstantRate& c, double next) {
    const std::int64_t slot = std::llround((next - c.origin) * av_q2d(c.rate));
    const std::int64_t n = slot - c.written;
    // The next picture falls in a slot already filled, so the current one is left out.
    if (n <= 0) {
        ++c.dropped;
        return 0;
    }
    return TakeShown(c, n);
}

int FramesAtEnd(ConstantRate& c, double end) {
    const std::int64_t slot = std::llround((end - c.origin) * av_q2d(c.rate));
    // The last picture gets at least one frame even if its slot is filled, unless the limit is
    // reached.
    const std::int64_t n = slot - c.written < 1 ? 1 : slot - c.written;
    return TakeShown(c, n);
}

bool LimitReached(const ConstantRate& c) { return c.limit >= 0 && c.written >= c.limit; }

// Whole rates print plainly, as "25"; others show the fraction and its value, as "30000/1001
// (29.97)".
std::string RateText(AVRational rate) {
    char buf[64];
    if (rate.den == 1)
        std::snprintf(buf, sizeof buf, "%d", rate.num);
    else
        std::snprintf(buf, sizeof buf, "%d/%d (%.4g)", rate.num, rate.den, av_q2d(rate));
    return buf;
}

}  // namespace tavrin
