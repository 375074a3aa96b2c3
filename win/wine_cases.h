// SPDX-License-Identifier: MIT
// The cases the native golden program writes and the Windows test program replays
// through the system's compression manager (plain C++17, no platform headers).
//
// For every frame case the expected directory holds
//   <name>.format  the compressed format ICM_COMPRESS_GET_FORMAT writes (header + table)
//   <name>.frame   the compressed frame (biSizeImage bytes)
//   <name>.rgb     the frame decompressed to the format ICM_DECOMPRESS_GET_FORMAT gives
//   <name>.palette for 8-bit TRQ4 frames, what ICM_DECOMPRESS_GET_PALETTE writes into
//                  that format's header followed by 256 zeroed entries
//   <name>.yuy2    for 24-bit cases, the frame decompressed by an instance with the
//                  YCbCr switch on and the corner check off into a top-down YUY2
//                  destination of the frame's size (Yuy2Bytes)
// and for every weave case
//   <name>.rgb     the double-height destination after three ICM_DECOMPRESSEX calls
//                  (frames of seeds seed, seed+1, seed+2; the third weaves the second
//                  and itself).
// Destination bitmaps start filled with kFill, so bytes a codec leaves alone compare too.
// The golden program fails when it cannot write every case; the Windows side skips a
// case whose files are missing.
#pragma once

#include <cstdint>
#include <string>

namespace tv::wincases {

constexpr std::uint8_t kFill = 0xCD;

struct FrameCase {
    const char* handler;  // lower case: "trq4", "i420", "yuy2", "yvu9"
    int width;
    int height;
    int bits;  // input depth
    std::uint32_t quality;
    std::uint32_t seed;
};

inline const FrameCase kFrameCases[] = {
    {"i420", 64, 48, 16, 10000, 1},   {"i420", 64, 48, 24, 10000, 2},
    {"i420", 64, 48, 32, 10000, 3},   {"yuy2", 64, 48, 16, 10000, 4},
    {"yuy2", 64, 48, 24, 10000, 5},   {"yuy2", 64, 48, 32, 10000, 6},
    {"yvu9", 64, 48, 16, 10000, 7},   {"yvu9", 64, 48, 24, 10000, 8},
    {"yvu9", 64, 48, 32, 10000, 9},   {"trq4", 160, 120, 8, 10000, 10},
    {"trq4", 160, 120, 8, 4999, 11},  {"trq4", 160, 120, 16, 10000, 12},
    {"trq4", 160, 120, 16, 4999, 13}, {"trq4", 160, 120, 24, 10000, 14},
    {"trq4", 160, 120, 24, 4999, 15}, {"trq4", 160, 120, 32, 10000, 16},
    {"trq4", 160, 120, 32, 4999, 17},
};

struct WeaveCase {
    int width;  // of the frames; the destination has twice the height
    int height;
    int bits;
    std::uint32_t quality;
    std::uint32_t seed;
};

inline const WeaveCase kWeaveCases[] = {
    {176, 72, 8, 10000, 20},
    {176, 72, 16, 4999, 23},
    {176, 72, 24, 10000, 26},
    {176, 72, 32, 10000, 29},
};

// The status callback: one frame compressed, the same frame compressed with a callback
// that asks to stop at its first progress call, and the frame decompressed; every call
// the codec makes is one line of <name>.txt: "<c|a|d> <message> <value>", then the
// results as "<c|a|d> result <code>".
inline const FrameCase kStatusCase = {"trq4", 160, 120, 24, 10000, 30};

// The bytes of a YUY2 destination of w x h pixels.
inline std::uint32_t Yuy2Bytes(int w, int h) { return 4 * std::uint32_t((w + 1) / 2) * std::uint32_t(h); }

inline std::string StatusName() { return "trq4-status"; }

inline std::string Name(const FrameCase& c) {
    return std::string(c.handler) + "-" + std::to_string(c.width) + "x" + std::to_string(c.height) +
           "-" + std::to_string(c.bits) + "bit-q" + std::to_string(c.quality);
}

inline std::string Name(const WeaveCase& c) {
    return "trq4-weave-" + std::to_string(c.width) + "x" + std::to_string(c.height) + "-" +
           std::to_string(c.bits) + "bit-q" + std::to_string(c.quality);
}

}  // namespace tv::wincases
