// AVI files written with libavformat. The stream header carries the codec's own output
// format (FourCC, bit count, width, height); every frame is a key frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "cli_common.h"
#include "platform/types.h"

namespace tavrin {

struct AviWriter {
    std::unique_ptr<OutputFile> file;
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    std::int64_t frames = 0;
    std::int64_t bytes = 0;

    AviWriter() = default;
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;
};

// Starts an AVI for frames of the given format (the codec's output header). The raw
// YUV layouts are marked as ffmpeg's raw video so that other players show them.
void OpenAvi(AviWriter& w, const std::string& path, const tv::BITMAPINFOHEADER& format,
             AVRational frameRate);
void WriteAviFrame(AviWriter& w, const std::vector<std::uint8_t>& frame);
// Writes the index and renames the file into place.
void FinishAvi(AviWriter& w);

}  // namespace tavrin
