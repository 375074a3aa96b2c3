// SPDX-License-Identifier: MIT
// The frame format of a video stream, read from the stream headers of an AVI or a
// Matroska file. GStreamer's demuxers hand an unknown FourCC on with no width, height or
// depth, VLC's AVI demuxer drops the sign of a stream's height, and a TRQ4 frame carries
// none of them: the plugins read them where the file keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tv::plugin {

struct VideoStreamFormat {
    std::uint32_t compression = 0;  // the stream format's FourCC
    int width = 0;
    int height = 0;  // as stored: negative for a top-down stream
    int bitCount = 0;
    std::uint32_t rate = 0, scale = 0;  // frames per second = rate / scale (0: unknown)
    std::uint32_t length = 0;           // frames the stream header announces (0: unknown)
    // The shape of a pixel, from an AVI's video properties header (its frame aspect
    // ratio) or Matroska's display size; 0/0 when the file gives none.
    std::uint32_t parN = 0, parD = 0;
};

// Finds the `videoIndex`-th video stream (0 = the first) of the AVI or Matroska file at
// `path`. Reads only the file's headers (at most a few megabytes from its start) and
// checks every size it meets; returns an empty string or what is wrong.
std::string ReadVideoStreamFormat(const char* path, int videoIndex, VideoStreamFormat& out);

// The same on the first bytes of a file held in memory: an AVI file, or a Matroska file
// whose Tracks element lies within them, ahead of its first Cluster (told apart by their
// first bytes), or either kind of file alone.
std::string ParseVideoStreamFormat(const std::uint8_t* data, std::size_t size, int videoIndex,
                                   VideoStreamFormat& out);
std::string ParseAviVideoFormat(const std::uint8_t* data, std::size_t size, int videoIndex,
                                VideoStreamFormat& out);
std::string ParseMatroskaVideoFormat(const std::uint8_t* data, std::size_t size, int videoIndex,
                                     VideoStreamFormat& out);

}  // namespace tv::plugin
