// SPDX-License-Identifier: MIT
// Pictures made to pass the TRQ4 and YUY2 output stage's corner check. A decoder that
// keeps the check on (every Video for Windows player) draws nothing for a picture whose
// four corners are strongly coloured. The test reads, at each corner, the four luma
// samples of the picture's first or last line and the one chroma sample of the 4x2 block
// they lie in; a frame passes when at least 16 of its 32 scores (a Cb and a Cr band test
// per luma sample) pass. The encoder changes only pixels inside those four 4x2 blocks.
#pragma once

#include <cstdint>

#include "pixels.h"

namespace tavrin {

// The bitmap handed to the codec, as the corner fit changes it in place.
struct CornerInput {
    std::uint8_t* dib;  // bottom-up rows of `stride` bytes
    std::size_t stride;
    int bitCount;                  // 8, 16, 24 or 32
    const Palette* palette;        // 8 bits only
    const NearestColour* nearest;  // 8 bits only
};

// Which chroma the fit prefers to move: the cheapest by the estimate, or Cb or Cr only
// where that is enough. What a change costs once coded depends on the codec (a DPCM
// coder may answer a small change with a large step), so the encoder tries each and
// keeps the one whose decoded picture is closest to the source.
// kSeen prefers the samples that came out inside their bands in an earlier try.
enum class CornerChoice { kCheapest, kCb, kCr, kSeen };

// How far inside the test's bands (in chroma levels) the fit aims, per corner (top
// left, top right, bottom left, bottom right of the picture) and chroma (Cb, Cr), and
// which samples the last fit moved.
struct CornerMargins {
    int margin[4][2] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
    bool fixed[4][2] = {};
    bool seenInside[4][2] = {};  // a moved sample that came out inside its bands
};

// The corners a fit may move (bit k: corner k, numbered as in CornerMargins). The others
// stay as they are and count with the scores they have in `coded`, the picture as the
// codec decoded it (a 24-bit bottom-up bitmap of the coded size), or in the source where
// that is null.
struct CornerScope {
    unsigned movable = 15u;
    const std::uint8_t* coded = nullptr;
};
// The two corners of the picture's last line pair: they hold 16 scores, enough on their
// own, and a codec that predicts each line from the one above codes every other line as
// it did before when only they change.
constexpr unsigned kBottomCorners = 12u;

// Changes the corner blocks of `in` (width x height: the coded size; the input's
// bottom-left pixels are the coded ones) so that the coded picture should pass the
// corner check: the chroma of the fewest blocks the scope moves goes just inside the
// test's bands, by its margin. Returns false when nothing needs to change at these
// margins, or when the movable corners cannot make the picture pass.
bool FitCorners(int width, int height, const CornerInput& in, CornerMargins& margins,
                CornerChoice choice, const CornerScope& scope = {});

// After a fit: from the codec's decoding of it (a 24-bit bottom-up bitmap of width x
// height), doubles the margin of each moved sample that came out outside its bands; for
// a frame the corner check refused, of every sample when none seems to.
void WidenMargins(const std::uint8_t* decoded, int width, int height, bool refused,
                  CornerMargins& margins);

// The last resort: the corner blocks (bit k: corner k, as in CornerMargins) neutral grey
// at each pixel's own luma, which passes every band.
void TurnCornersGrey(int width, int height, const CornerInput& in, unsigned corners = 15u);

// Sum of squared differences of R, G and B between a decoded 24-bit bitmap of width x
// height and the same area of `source`.
double PictureError(const std::uint8_t* decoded, int width, int height, const CornerInput& source);
// The same for one row: `decoded` a 24-bit row, `source` a row of the source's format.
std::int64_t RowError(const std::uint8_t* decoded, const std::uint8_t* source, int width,
                      const CornerInput& format);
// The same over the pixels first..end-1 of the rows.
std::int64_t RowErrorSpan(const std::uint8_t* decoded, const std::uint8_t* source, int first,
                          int end, const CornerInput& format);

}  // namespace tavrin
