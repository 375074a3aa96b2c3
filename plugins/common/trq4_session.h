// SPDX-License-Identifier: MIT
// A TRQ4 decompression sequence as a player's decoder plugin needs it: the codec opened
// through DriverProc (by way of host/), the corner check set as the plugin asks, and the
// frames of one stream decoded into top-down pictures of the player's own memory. The
// GStreamer element and the VLC module share it; neither sees a platform record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tavrin/messages.h"

namespace tv::plugin {

// How decoded pixels are laid out in the player's picture.
enum class PixelLayout {
    Codec,  // the codec's own pixels at the depth decoded: B,G,R bytes (24), B,G,R,0
            // (32), little-endian x-5-5-5 words (16), palette indices (8)
    Bgr24,  // 24-bit or 8-bit frames as B,G,R bytes (8-bit through the palette)
    Rgb24   // 24-bit or 8-bit frames as R,G,B bytes (8-bit through the palette)
};

// The codec's frame depths, in the order a plugin offers them when the stream's own
// depth is not wanted downstream.
inline constexpr int kOutputDepths[] = {24, 32, 16, 8};

// The destination format the driver is asked to decode into, always top-down: an RGB
// bitmap of one of kOutputDepths, or one of the YCbCr destinations the driver offers
// with its YCbCr switch on (a FourCC as biCompression).
struct OutputFormat {
    std::uint32_t compression = 0;  // 0: RGB
    int bitCount = 24;
};

inline OutputFormat RgbOutput(int depth) { return OutputFormat{0, depth}; }
// TRQ4's own planes, without loss: handed to the player as 4:1:1 planes (Y41B, I411),
// each 4x2 block's chroma sample used for both of its lines.
inline constexpr OutputFormat kPlanes411{TAVRIN_FOURCC_T4PL, 10};
// The driver's I420 destination: 4:2:0 planes, chroma widened by the codec's filter.
inline constexpr OutputFormat kPlanes420{0x30323449u /* I420 */, 12};

// A planar YCbCr picture of the player's: Y, then Cb (U) and Cr (V), top row first,
// each plane with rows `stride` bytes apart. Of a w x h picture the chroma planes hold
// (w/4) x h samples for kPlanes411 and (w/2) x (h/2) for kPlanes420.
struct Planes {
    std::uint8_t* data[3] = {nullptr, nullptr, nullptr};
    std::size_t stride[3] = {0, 0, 0};
};

class Trq4Session {
public:
    Trq4Session();
    ~Trq4Session();
    Trq4Session(const Trq4Session&) = delete;
    Trq4Session& operator=(const Trq4Session&) = delete;

    // Readies decoding frames of width x height into `output` (the frames themselves do
    // not depend on the RGB depth). Nothing of the frames' size is allocated or made
    // here: the sequence begins with the first frame whose length is right. With the
    // corner check off every picture is drawn. Returns an empty string, or why the codec
    // refuses the format.
    std::string Begin(int width, int height, const OutputFormat& output, bool cornerCheck);
    void End();
    bool begun() const;

    // What is wrong with a frame's mode word or length (empty when nothing is): the check
    // Decode makes first, for a player to make before it gets a picture for the frame.
    std::string CheckFrame(const std::uint8_t* frame, std::size_t size) const;

    // Decodes one frame of an RGB output into `picture` (top row first, rows `stride`
    // bytes apart, each at least RowBytes(layout)). Returns an empty string, or what is
    // wrong with a damaged frame (the picture is then left as it was). With the corner
    // check on, a picture the codec leaves undrawn shows the frame before it (black
    // before the first), as on a player that decodes into one buffer. A picture in the
    // codec's own layout whose stride is DirectStride() is written by the codec itself,
    // with no copy.
    std::string Decode(const std::uint8_t* frame, std::size_t size, std::uint8_t* picture,
                       std::size_t stride, PixelLayout layout);
    // Decodes one frame of a YCbCr output (kPlanes411, kPlanes420) into `picture`, as
    // Decode does. With the corner check off, planes that lie in one buffer as the
    // driver's destination does (PlanesInPlace) are written by the codec itself; the
    // 4:1:1 chroma is then spread to its full height in that buffer, with no copy of
    // the picture.
    std::string DecodePlanes(const std::uint8_t* frame, std::size_t size, const Planes& picture);
    // Whether DecodePlanes writes `picture` in place: the corner check is off, Y's rows
    // are packed with Cb right after them, and the rest holds the driver's planes
    // (4:2:0: exactly its layout; 4:1:1: its packed T4PL planes before Cr, Cb's rows of
    // at least w/4 samples ending before Cr).
    bool PlanesInPlace(const Planes& picture) const;
    // True once the sequence could not begin (the codec refused it or had not the memory
    // for its buffers at the first frame): no frame will decode; Decode says why.
    bool failed() const;

    int width() const;
    int height() const;
    int depth() const;
    std::size_t RowBytes(PixelLayout layout) const;
    // The stride at which pictures in the codec's own layout are decoded in place (0
    // when none is: with the corner check on, the previous picture must be kept).
    std::size_t DirectStride() const;
    // The colours of 8-bit pictures as 0x00RRGGBB (empty for other depths).
    const std::uint32_t* palette() const;
    int paletteSize() const;

private:
    // The checks of a frame, and the sequence begun with the first that passes.
    std::string Prepare(const std::uint8_t* frame, std::size_t size);
    std::string DecodeInto(const std::uint8_t* frame, std::uint8_t* bits);
    std::uint8_t* OwnPicture();

    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace tv::plugin
