// A TRQ4 decompression sequence as a player's decoder plugin needs it: the codec opened
// through DriverProc (by way of host/), the corner check set as the plugin asks, and the
// frames of one stream decoded into top-down pictures of the player's own memory. The
// GStreamer element and the VLC module share it; neither sees a platform record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

class Trq4Session {
public:
    Trq4Session();
    ~Trq4Session();
    Trq4Session(const Trq4Session&) = delete;
    Trq4Session& operator=(const Trq4Session&) = delete;

    // Begins decoding frames of width x height to RGB of `depth` bits (8, 16, 24 or 32;
    // the frames themselves do not depend on it). With the corner check off every
    // picture is drawn. Returns an empty string, or why the codec refuses the format.
    std::string Begin(int width, int height, int depth, bool cornerCheck);
    void End();
    bool begun() const;

    // Decodes one frame into `picture` (top row first, rows `stride` bytes apart, each
    // at least RowBytes(layout)). Returns an empty string, or what is wrong with a
    // damaged frame (the picture is then left as it was). With the corner check on, a
    // picture the codec leaves undrawn shows the frame before it (black before the
    // first), as on a player that decodes into one buffer.
    std::string Decode(const std::uint8_t* frame, std::size_t size, std::uint8_t* picture,
                       std::size_t stride, PixelLayout layout);

    int width() const;
    int height() const;
    int depth() const;
    std::size_t RowBytes(PixelLayout layout) const;
    // The colours of 8-bit pictures as 0x00RRGGBB (empty for other depths).
    const std::uint32_t* palette() const;
    int paletteSize() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace tv::plugin
