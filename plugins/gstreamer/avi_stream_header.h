// The frame format of a video stream, read from the stream headers of an AVI file.
// GStreamer's AVI demuxer hands an unknown FourCC on with no width, height or depth, and
// a TRQ4 frame carries none of them: the element reads them where the file keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tv::plugin {

struct AviVideoFormat {
    std::uint32_t compression = 0;  // the stream format's FourCC
    int width = 0;
    int height = 0;  // as stored: negative for a top-down stream
    int bitCount = 0;
    std::uint32_t rate = 0, scale = 0;  // frames per second = rate / scale
    std::uint32_t length = 0;           // frames the stream header announces
};

// Finds the `videoIndex`-th video stream (0 = the first) of the AVI file at `path`.
// Reads only the file's header list and checks every size it meets; returns an empty
// string or what is wrong.
std::string ReadAviVideoFormat(const char* path, int videoIndex, AviVideoFormat& out);

// The same on the first bytes of a file held in memory.
std::string ParseAviVideoFormat(const std::uint8_t* data, std::size_t size, int videoIndex,
                                AviVideoFormat& out);

}  // namespace tv::plugin
