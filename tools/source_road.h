// SPDX-License-Identifier: MIT
// Where the pictures of an encode's source come from: ffmpeg's decoders, or, for frames
// of the Tavrin codecs (TRQ4, and the raw layouts where ffmpeg's reading of them would
// differ from the codec's), the codec's own decoder through DriverProc with the corner
// check off, so that every picture is drawn. Either way the source hands out AVFrames,
// and which pixels it hands out is chosen here, once, for the whole stream.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec_link.h"
#include "media_reader.h"

namespace tavrin {

// The frame format of a stream as its header gives it, under the tag the tool reads it
// by (`capitals` is set for a TRQ4 spelled in capitals); the bit count a writer left out
// is the codec's own.
tv::BITMAPINFOHEADER StreamHeaderOf(const AVCodecParameters* par, bool* capitals);

enum class SourceRoad {
    kFfmpeg,  // ffmpeg's decoder: pictures in the pixel format it decodes to
    kDriver,  // a Tavrin codec's decoder: bottom-up RGB bitmaps of the depth it decodes to
};

// The road of a stream's pictures, with the setup of the Tavrin decoder on the driver
// road: TRQ4 always (ffmpeg's libraries have no decoder for it), a raw layout when
// ffmpeg has no decoder for it or would lay its frames out otherwise (YVU9 of a height
// that is not a multiple of 4). Any other stream takes ffmpeg's road. With a `planes`
// layout the driver road decodes into YCbCr planes, that layout where the codec gives it,
// else the codec's own (NativeLayout), and hands out YCbCr frames (YcbcrLayoutFormat)
// instead of RGB bitmaps; 0 keeps RGB.
struct SourcePlan {
    SourceRoad road = SourceRoad::kFfmpeg;
    DecoderSetup setup;  // kDriver only
};
SourcePlan PlanSourceRoad(const tv::host::Driver& driver, const Demuxer& d, tv::FOURCC planes = 0);
// The rule alone, from the stream's parameters: raw layouts take the driver's road only
// in sizes the codecs write (widths a multiple of 4, even heights), since ffmpeg gives
// the same tags to its own raw pictures of any size (a Y4M's yuv420p is I420).
SourceRoad RoadOf(const AVCodecParameters* par);

// The decoder of the source's pictures along its road.
struct PictureSource {
    SourceRoad road = SourceRoad::kFfmpeg;
    VideoDecoder ffmpeg;
    std::unique_ptr<FrameDecoder> driver;
    std::int64_t frames = 0;      // packets decoded on the driver road
    std::int64_t badPackets = 0;  // packets that could not be decoded (either road)

    PictureSource() = default;
    PictureSource(const PictureSource&) = delete;
    PictureSource& operator=(const PictureSource&) = delete;
};
void OpenPictureSource(PictureSource& s, const tv::host::Driver& driver, const SourcePlan& plan,
                       const Demuxer& d, int threads);
// Fails when the stream's codec draws nothing for frames of its format (TRQ4 has no row
// decoder for some widths); asked once a first frame of that size has been read.
void CheckCodecDraws(const tv::host::Driver& driver, const DecoderSetup& setup);
// The next picture; null at the end. A frame cut short or refused by the codec is
// counted in badPackets and skipped, as ffmpeg's decoders skip what they cannot rebuild.
FramePtr NextPicture(PictureSource& s, Demuxer& d);

// The field order of an interlaced source, from its stream header or else its first
// picture; AV_FIELD_PROGRESSIVE or AV_FIELD_UNKNOWN for the rest.
AVFieldOrder SourceFieldOrder(const Demuxer& d, const AVFrame* first);
// "top field first", "bottom field first" (or the coded order and display order apart).
const char* FieldOrderText(AVFieldOrder order);

// A decoded bitmap (bottom-up, of the destination format; `palette` for 8 bits) as an
// AVFrame that owns a copy of it, for the conversions that take ffmpeg's pictures.
FramePtr FrameFromDib(const std::vector<std::uint8_t>& dib, const tv::BITMAPINFOHEADER& format,
                      const Palette& palette);

}  // namespace tavrin
