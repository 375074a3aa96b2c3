// SPDX-License-Identifier: MIT
// Which source pictures a constant-rate output shows: the part of the source asked for
// (-ss, -t, --frames), the output's frame rate (-r, or the one ffmpeg would choose), and
// how many output frames each picture fills so that the source's timing is kept.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "cli_common.h"
#include "media_reader.h"

namespace tavrin {

struct TimeWindow {
    double start = 0;          // -ss: source seconds (from the file's start) skipped
    double length = -1;        // -t: seconds kept (< 0: to the end)
    std::int64_t frames = -1;  // --frames: output frames kept (< 0: all)
    AVRational rate{0, 1};     // -r: output frame rate ({0, 1}: the source's)
};
// The value options of a TimeWindow, for ParseArgs: "ss", "t", "frames", "r".
extern const char* const kTimeWindowOptions[4];
TimeWindow ReadTimeWindow(const Args& args);
// A frame rate as ffmpeg takes one ("25", "29.97", "30000/1001", "ntsc"), for the option
// -NAME; a usage error for anything else or above 1000.
AVRational ParseRate(const std::string& name, const std::string& text);

// Source seconds where the output ends, for a first picture at `firstTime` and frames
// of `frameSeconds`: after -t, or after --frames frames, whichever comes first; < 0
// when neither is given.
double WindowEnd(const TimeWindow& window, double firstTime, double frameSeconds);

// The frame rate ffmpeg would give a constant-rate output of the stream (25 when the
// stream tells none), or -r.
AVRational OutputFrameRate(const Demuxer& d, const TimeWindow& window);

// Moves the demuxer to the key frame at or before `window.start` (nothing when 0).
void SeekToWindow(Demuxer& d, const TimeWindow& window);
// A picture's time in seconds from the start of the file; `fallback` when it has none.
double PictureSeconds(const Demuxer& d, const AVFrame* frame, double fallback);
// How long a picture shows, in seconds, as its packet says; `fallback` when it does not.
double PictureDuration(const Demuxer& d, const AVFrame* frame, double fallback);
double PacketSeconds(const Demuxer& d, const AVPacket* pkt, double fallback);
// The file's start time in seconds (0 when unknown).
double FileStartSeconds(const Demuxer& d);

// Output frames of a constant rate filled by pictures of any timing: a picture shows
// from its own time to the next picture's, in the frames whose times round into that span.
struct ConstantRate {
    AVRational rate{25, 1};
    double origin = 0;          // source seconds of output frame 0
    std::int64_t written = 0;   // output frames given out so far
    std::int64_t limit = -1;    // at most this many (< 0: no limit)
    std::int64_t repeated = 0;  // frames that show a picture again
    std::int64_t dropped = 0;   // pictures that fill no frame
};
// The number of output frames the previous picture fills, now that the next one starts
// at `next` source seconds (0: it is dropped).
int FramesUntil(ConstantRate& c, double next);
// The same for the last picture, which ends at `end`: at least one frame.
int FramesAtEnd(ConstantRate& c, double end);
bool LimitReached(const ConstantRate& c);
// "25", "30000/1001 (29.97)".
std::string RateText(AVRational rate);

}  // namespace tavrin
