// SPDX-License-Identifier: MIT
// RGB bitmaps as the codecs see them (bottom-up BI_RGB rows padded to 4 bytes, at 8, 16,
// 24 or 32 bits) and the conversions between them and plain top-down pictures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/types.h"

namespace tavrin {

// Bytes kept after every buffer that swscale reads or writes: its vector loops may step
// a little past the end of a row, and so past the end of the last one.
constexpr std::size_t kSwsSlack = 4096;

// A top-down picture of 3 bytes per pixel in B, G, R order, rows back to back.
struct Bgr24Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;  // Size() bytes, then kSwsSlack more

    std::size_t Size() const { return std::size_t(width) * std::size_t(height) * 3; }
    void Resize(int w, int h, std::uint8_t fill = 0) {
        width = w;
        height = h;
        bytes.assign(Size() + kSwsSlack, fill);
    }
    std::uint8_t* Row(int y) { return bytes.data() + std::size_t(y) * width * 3; }
    const std::uint8_t* Row(int y) const { return bytes.data() + std::size_t(y) * width * 3; }
};

// The colours of an 8-bit bitmap (B, G, R, reserved per entry).
using Palette = std::vector<tv::RGBQUAD>;

std::size_t DibStride(int width, int bitCount);
std::size_t DibSize(int width, int height, int bitCount);
// A buffer for such a bitmap with room after it for swscale (kSwsSlack).
inline void SizeDibBuffer(std::vector<std::uint8_t>& buffer, int width, int height, int bitCount) {
    const std::size_t n = DibSize(width, height, bitCount) + kSwsSlack;
    if (buffer.size() != n) buffer.assign(n, 0);
}

struct PaletteInYcc;

// Nearest palette entry of every 24-bit colour, memoised across calls and threads.
class NearestColour {
public:
    explicit NearestColour(const Palette& palette);
    std::uint8_t Index(std::uint8_t b, std::uint8_t g, std::uint8_t r) const;
    // The palette in the colour space its error diffusion runs in (made once).
    const PaletteInYcc& Cube() const;

private:
    Palette palette_;
    mutable std::once_flag cubeOnce_;
    mutable std::shared_ptr<const PaletteInYcc> cube_;
    mutable std::vector<std::uint8_t> memo_;  // 2^24 entries, 0xFF = not yet known
};

// Top-down BGR picture into a bottom-up bitmap of the given depth. 8-bit needs
// `nearest`: every pixel takes the palette colour nearest to it plus the error its
// neighbours left (Floyd-Steinberg error diffusion in YCbCr, the space the fixed palette
// is a cube in, rows walked in alternating directions), so that areas between the
// palette's colours keep their average colour instead of banding; each picture is
// dithered on its own, so the result depends on nothing but the picture.
// 16-bit is 5-5-5 with the low bits of each channel dropped.
void PictureToDib(const Bgr24Picture& pic, int bitCount, const NearestColour* nearest,
                  std::uint8_t* dib);

// The picture grown to width x height (no smaller than it is) by repeating its last
// column and its last row.
void ExtendPicture(Bgr24Picture& pic, int width, int height);

// Bottom-up bitmap of the given depth (and palette for 8 bits) into a top-down picture.
// A negative height means a top-down bitmap.
void DibToPicture(const std::uint8_t* dib, int width, int height, int bitCount,
                  const Palette* palette, Bgr24Picture& pic);

// Peak signal-to-noise ratio in dB over all three channels (99 for no error), from the
// sum of squared differences of two pictures of the same size.
double PsnrFromSquaredError(double squaredError, double samples);
double SquaredError(const Bgr24Picture& a, const Bgr24Picture& b);

}  // namespace tavrin
