// SPDX-License-Identifier: MIT
// Audio the output container cannot hold as it is, re-encoded into a codec it holds:
// 16-bit PCM where the container takes it (AVI, Matroska, NUT, MOV), else AAC (MP4) or
// Opus, then Vorbis (WebM), with the encoders this build of ffmpeg's libraries has; a
// container that lists no codecs takes its own default (MP2 in MPEG-TS).
#pragma once

#include <cstdint>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct SwrContext;
struct AVAudioFifo;

namespace tavrin {

// The codec a container takes for re-encoded audio; AV_CODEC_ID_NONE when it holds
// none of them (or this build has no encoder for those it holds).
AVCodecID ReencodedAudioCodec(const AVOutputFormat* container);
// "16-bit PCM", "AAC", "Opus", "Vorbis".
const char* ReencodedAudioName(AVCodecID codec);

// An encoder of decoded audio into one codec: samples are converted (format, rate,
// channel layout) and cut into the encoder's frame size.
struct AudioEncoder {
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    std::int64_t next = -1;  // pts of the next frame, in samples (< 0: not yet started)

    AudioEncoder() = default;
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;
};

// Opens the encoder for the decoder's audio and fills `out` (the output stream's
// parameters and time base). Fails with a one-line message.
void OpenAudioEncoder(AudioEncoder& e, AVCodecID codec, const AVCodecContext* decoder,
                      const AVOutputFormat* container, AVStream* out);
// Adds a decoded frame (the first one starts at `startSample` of the output, in the
// encoder's sample rate) and hands every coded packet to `write`, its times in
// {1, sample rate}. A null frame flushes the converter and the encoder.
void EncodeAudio(AudioEncoder& e, const AVFrame* frame, std::int64_t startSample,
                 const std::function<void(AVPacket*)>& write);

}  // namespace tavrin
