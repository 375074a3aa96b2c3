// SPDX-License-Identifier: MIT
// The YCbCr layouts the driver decompresses into (and compresses from) with its YCbCr
// switch on, as ffmpeg frames: TRQ4's own planes (T4PL) as a lossless 4:1:1 picture,
// the raw codecs' stored layouts as their own pixel formats; and the exact BT.601
// limited-range conversion of such a picture to RGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "media_reader.h"
#include "pixels.h"
#include "platform/types.h"

namespace tavrin {

// The layout a stream's frames decode into without loss: TRQ4's own planes (T4PL), the
// stored layout of I420 and YUY2, YVU9's when the size is a multiple of 4 (else I420,
// its samples repeated); 0 for another tag.
tv::FOURCC NativeLayout(tv::FOURCC frameTag, int width, int height);

// The layout whose frames are in `format` (the reverse of YcbcrLayoutFormat; I420 for
// yuv420p); 0 for none.
tv::FOURCC LayoutOfFormat(AVPixelFormat format);

// Bytes of one picture of a YCbCr layout (T4PL, I420, YV12, YUY2, YVU9); 0 for another tag.
std::size_t YcbcrLayoutBytes(tv::FOURCC tag, int width, int height);

// The pixel format a layout's picture is handed on in without loss: T4PL as yuv411p
// (each of its chroma rows used for both lines of its 4x2 blocks), I420 and YV12 as
// yuv420p, YUY2 as yuv422p, YVU9 as yuv410p; AV_PIX_FMT_NONE for another tag.
AVPixelFormat YcbcrLayoutFormat(tv::FOURCC tag);

// One picture of a layout (YcbcrLayoutBytes of it at `planes`) as a frame of
// YcbcrLayoutFormat(tag), samples copied unchanged.
FramePtr YcbcrLayoutToFrame(const std::uint8_t* planes, tv::FOURCC tag, int width, int height);

// The layout a YCbCr source picture of `format` is handed to a codec in, its samples as
// they are: yuv420p (and nv12, nv21, repacked) as I420, yuv422p and yuyv422 as YUY2,
// yuv410p of a size that is a multiple of 4 as YVU9, yuv411p of a width that is a
// multiple of 4 and an even height as T4PL (each 4x2 block's chroma the rounded mean of
// its two rows', so TRQ4's planes come back as they were); 0 for any other (RGB, full
// range, other subsamplings and depths).
tv::FOURCC SourceLayout(AVPixelFormat format, int width, int height);

// A source picture (of a format SourceLayout takes) into that layout: `out` is resized
// to YcbcrLayoutBytes. `repack` turns nv12 and nv21 into yuv420p first.
void FrameToYcbcrLayout(const AVFrame* frame, tv::FOURCC layout, struct PlaneConverter& repack,
                        std::vector<std::uint8_t>& out);

// The four lines of a picture of a source layout (I420, YV12, YUY2, T4PL) of width x
// height (even, at least 4) that hold its corner blocks, lines 0, 1, height-2, height-1,
// as a picture of that layout of width x 4 (its chroma rows those of the two line
// pairs): a codec that codes each line pair on its own (YUY2) codes them as the whole
// picture's. False for YVU9 (a chroma sample spans two line pairs) and other shapes.
bool CopyPlanesStrip(const std::vector<std::uint8_t>& planes, tv::FOURCC layout, int width,
                     int height, std::vector<std::uint8_t>& strip);

// For pictures of a source layout (I420, YUY2, YVU9) of width x height: the chroma
// (`channels` bit 0: Cb, bit 1: Cr) of every pixel in the corner 4x2 blocks the output
// stage's corner check reads that `corners` names (bit k: corner k, 0 top left, 1 top
// right, 2 bottom left, 3 bottom right) taken the fraction `t` (0..1) of the way from
// its value in `original` towards neutral 128, rounded; everything else as in
// `original`. Returns the sum over those pixels of the squared change.
double PullCornerChroma(const std::vector<std::uint8_t>& original, tv::FOURCC layout, int width,
                        int height, unsigned corners, unsigned channels, double t,
                        std::vector<std::uint8_t>& out);

// The samples of the four corner blocks the corner check reads, corner by corner (the
// luma, Cb and Cr of each pixel): what the check and a corner pull read of the picture.
void CornerBlockSamples(const std::vector<std::uint8_t>& planes, tv::FOURCC layout, int width,
                        int height, std::vector<std::uint8_t>& samples);

// Per corner, the sum over its pixels of the squared distance of Cb and Cr from 128.
void CornerChromaDistances(const std::vector<std::uint8_t>& planes, tv::FOURCC layout, int width,
                           int height, double distance[4]);

// A planar 8-bit YCbCr frame (yuv420p, yuv422p, yuv411p, yuv410p, yuv440p, yuv444p) to
// RGB with BT.601's matrix at limited range (Y 16..235, Cb and Cr 16..240 around 128),
// each sample computed in floating point and rounded once. Chroma is taken at each
// pixel by linear interpolation between the chroma samples, each sited at the centre of
// the pixels it covers (the edges repeated).
void YcbcrFrameToBgr(const AVFrame* frame, Bgr24Picture& out);
// The same from one picture of a layout; T4PL's chroma is interpolated over its 4x2
// blocks as they are.
void YcbcrLayoutToBgr(const std::uint8_t* planes, tv::FOURCC tag, int width, int height,
                      Bgr24Picture& out);

// Frames of one planar YCbCr format to another, with swscale's accurate rounding and
// exact arithmetic, as BT.601 limited range on both sides (one per worker).
struct PlaneConverter {
    struct SwsContext* sws = nullptr;
    PlaneConverter() = default;
    ~PlaneConverter();
    PlaneConverter(const PlaneConverter&) = delete;
    PlaneConverter& operator=(const PlaneConverter&) = delete;
};
FramePtr ConvertPlanes(PlaneConverter& c, const AVFrame* frame, AVPixelFormat format);

}  // namespace tavrin
