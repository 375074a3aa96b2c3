// SPDX-License-Identifier: MIT
// The coded frames of a Tavrin codec written with libavformat: an AVI file, or a
// Matroska file that holds them as Video for Windows frames (V_MS/VFW/FOURCC). The
// stream header carries the codec's own output format (FourCC, bit count, width,
// height), the 8-bit palette and the sample aspect ratio; every frame is a key frame.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "cli_common.h"
#include "pixels.h"
#include "platform/types.h"

namespace tavrin {

struct AudioCarrier;

// What the stream carries besides the frame format.
struct CodedStreamExtras {
    AVRational sampleAspect{0, 1};     // {0, 1}: unknown (square pixels)
    const Palette* palette = nullptr;  // the colours of 8-bit frames
    // Colour tags of the YCbCr the frames hold, for containers that carry them.
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;  // of an interlaced source, for Matroska
    AudioCarrier* audio = nullptr;  // the source's audio streams, added to the file
    const AVFormatContext* audioSource = nullptr;
};

struct AviWriter {
    std::unique_ptr<OutputFile> file;
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    std::mutex lock;  // the muxer, shared with the audio written from the reading thread
    std::int64_t frames = 0;
    std::int64_t bytes = 0;
    // A regular file is written by the command's own calls: each frame straight from its
    // bytes in one write (ffmpeg's file protocol copies it through a 256 KB buffer).
    int fd = -1;
    std::int64_t position = 0;

    AviWriter() = default;
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;
};

// The container the name asks for: "avi" (also for a name without an extension) or
// "matroska". Fails with a usage error for any other extension, rather than write an
// AVI under a name that says something else.
std::string CodedContainerFor(const std::string& path);

// Starts a file for frames of the given format (the codec's output header). The raw
// YUV layouts are marked as ffmpeg's raw video so that other players show them.
void OpenAvi(AviWriter& w, const std::string& path, const tv::BITMAPINFOHEADER& format,
             AVRational frameRate, const CodedStreamExtras& extras = {});
// Writes one frame `repeat` times (the frames of a constant-rate stream that show it).
// The second form takes the frame's bytes over and writes them without a copy.
void WriteAviFrame(AviWriter& w, const std::vector<std::uint8_t>& frame, int repeat = 1);
void WriteAviFrame(AviWriter& w, std::vector<std::uint8_t>&& frame, int repeat = 1);
// Writes the index and renames the file into place.
void FinishAvi(AviWriter& w);

}  // namespace tavrin
