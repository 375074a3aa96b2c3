// SPDX-License-Identifier: MIT
// The audio and subtitle streams of a source carried into an output file beside its
// video (subtitles copied where the container holds them, else named as left out): packets
// copied as they are where the output container holds their codec, otherwise decoded
// and written as 16-bit PCM. Times follow the video: the source time of the first
// picture kept becomes 0, and audio before it or past the end of the kept video is left out.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "audio_encode.h"
#include "media_reader.h"

namespace tavrin {

struct AudioTrack {
    int source = -1;          // stream index in the source
    AVStream* out = nullptr;  // its stream in the output
    AVRational sourceTimeBase{0, 1};
    AVCodecContext* decoder = nullptr;  // set when re-encoded
    std::shared_ptr<AudioEncoder> encoder;  // set when re-encoded to other than 16-bit PCM
    std::int64_t packets = 0;
};

struct AudioCarrier {
    std::vector<AudioTrack> tracks;
    AVFormatContext* output = nullptr;
    std::mutex* lock = nullptr;  // guards `output`, shared with the video's writer
    std::string outputName;
    bool withAudio = true;  // false under -an: subtitles only
    bool started = false;
    double origin = 0;              // source seconds that become 0 in the output
    double end = -1;                // source seconds where the output ends (< 0: no end)
    std::deque<PacketPtr> waiting;  // read before Start

    AudioCarrier() = default;
    ~AudioCarrier();
    AudioCarrier(const AudioCarrier&) = delete;
    AudioCarrier& operator=(const AudioCarrier&) = delete;
};

// Adds an output stream to `output` (whose header is not yet written) for every audio
// stream of the source (unless withAudio is false), and says once for each that must
// be converted; then one for every subtitle stream the container holds, and says which
// are left out. Fails, before any frame is written, for audio the container can hold
// in no codec this build encodes.
void AddAudioStreams(AudioCarrier& a, const AVFormatContext* source, AVFormatContext* output,
                     std::mutex* lock, const std::string& outputName);
// Whether a packet of this source stream is carried.
bool CarriesStream(const AudioCarrier& a, int sourceStream);
// A packet read from the source (any stream; those not carried are dropped). Kept
// until StartAudio.
void CarryAudioPacket(AudioCarrier& a, AVPacket* pkt);
// Sets the time origin once the first picture's time is known, and writes what waited.
void StartAudio(AudioCarrier& a, double origin, double end);
// Writes what the PCM decoders still hold. Before the output's trailer.
void FinishAudio(AudioCarrier& a);

// The name of an audio codec as ffprobe gives it ("aac", "pcm_s16le").
std::string AudioCodecName(const AVCodecParameters* par);

}  // namespace tavrin
