// SPDX-License-Identifier: MIT
// Decoded video written with ffmpeg's libraries: a Y4M file or stream, or any container
// and encoder they offer (lossless FFV1 by default where the container takes it).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "cli_common.h"
#include "media_reader.h"
#include "pixels.h"

namespace tavrin {

struct AudioCarrier;

struct MediaWriter {
    std::unique_ptr<OutputFile> file;
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    std::int64_t frames = 0;
    std::mutex lock;  // the muxer, shared with the audio written from the reading thread

    MediaWriter() = default;
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;
};

// What the output carries besides the pictures.
struct MediaExtras {
    AVRational sampleAspect{1, 1};
    // The pixel format the pictures come in (AV_PIX_FMT_NONE: RGB): without a --pix-fmt
    // the output takes it where it can, else the one closest to it.
    AVPixelFormat pictureFormat = AV_PIX_FMT_NONE;
    AVChromaLocation chromaLocation = AVCHROMA_LOC_UNSPECIFIED;
    AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;  // tagged where the container holds it
    AudioCarrier* audio = nullptr;  // the source's audio streams, added to the file
    const AVFormatContext* audioSource = nullptr;
};

// Opens `path` ("-": Y4M on standard output). `encoderName` and `pixelFormat` may be
// empty for the defaults. YCbCr outputs are tagged BT.601, limited range: what the
// codecs' planes hold, and what the conversion from their RGB writes.
void OpenMediaWriter(MediaWriter& w, const std::string& path, int width, int height,
                     AVRational frameRate, const std::string& encoderName,
                     const std::string& pixelFormat, int threads, const MediaExtras& extras = {});
void WriteMediaFrame(MediaWriter& w, AVFrame* frame);  // in w.pixelFormat
void FinishMediaWriter(MediaWriter& w);

// A frame of width x height in `format` with its buffers allocated.
FramePtr NewVideoFrame(int width, int height, AVPixelFormat format);

// Converts top-down BGR pictures to frames of another pixel format (one per worker).
struct FrameConverter {
    SwsContext* sws = nullptr;
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;
};
FramePtr ConvertFromBgr(FrameConverter& c, const Bgr24Picture& pic, AVPixelFormat format);
// The same straight from a bottom-up 24- or 32-bit bitmap.
FramePtr ConvertFromDib(FrameConverter& c, const std::uint8_t* dib, int width, int height,
                        int bitCount, AVPixelFormat format);

}  // namespace tavrin
