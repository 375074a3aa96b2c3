// SPDX-License-Identifier: MIT
#include "source_road.h"

#include <algorithm>
#include <cstring>

#include "cli_common.h"
#include "platform/bitmap.h"
#include "ycbcr_planes.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace tavrin {

namespace {

// The bit count a stream's header should have given, for writers that leave it out.
int KnownBitCount(tv::FOURCC tag) {
    // Bits per pixel averaged over the planes: I420 has 8 for luma and 2 for each quarter-size
    // chroma plane, YVU9 has 8 and twice a half. Any other tag falls through to 24.
    if (tag == tv::kTagI420) return 12;
    if (tag == tv::kTagYuy2) return 16;
    if (tag == tv::kTagYvu9) return 9;
    return 24;
}

// The pixel format of ffmpeg's that lays out a BI_RGB bitmap of this depth.
AVPixelFormat DibPixelFormat(int bitCount) {
    switch (bitCount) {
        case 8:
            return AV_PIX_FMT_PAL8;
        case 16:
            return AV_PIX_FMT_RGB555LE;
        case 32:
            return AV_PIX_FMT_BGR0;
        default:
            return AV_PIX_FMT_BGR24;
    }
}

// An AVFrame over a bitmap held in `buffer` (taken over): its first row is the bitmap's
// last, and its stride negative.
FramePtr FrameOverDib(AVBufferRef* buffer, const tv::BITMAPINFOHEADER& format,
                      const Palette& palette) {
    FramePtr frame(av_frame_alloc());
    if (!frame) {
        // The frame does not hold the buffer yet, so it has to be released by hand. Once it is in
        // buf[0], it goes with the frame.
        av_buffer_unref(&buffer);
        Fail("out of memory");
    }
    frame->buf[0] = buffer;
    const int height = format.biHeight < 0 ? -format.biHeight : format.biHeight;
    const int stride = int(DibStride(format.biWidth, format.biBitCount));
    frame->width = format.biWidth;
    frame->height = height;
    frame->format = DibPixelFormat(format.biBitCount);
    // A negative height marks a bitmap stored top row first, which is walked forwards. Otherwise
    // the top row is the last in memory: for 320x240 at 24 bits the stride is 960, so data starts
    // at 239 * 960 = 229440 and each row down steps back 960 bytes.
    if (format.biHeight < 0) {
        frame->data[0] = buffer->data;
        frame->linesize[0] = stride;
    } else {
        frame->data[0] = buffer->data + std::size_t(height - 1) * std::size_t(stride);
        frame->linesize[0] = -stride;
    }
    if (format.biBitCount == 8) {
        // Allocated zeroed, so entries past the end of a short palette stay 0. The ones filled in
        // below are 32-bit words with alpha on top, then red, green and blue, as PAL8 expects.
        frame->buf[1] = av_buffer_allocz(AVPALETTE_SIZE);
        if (!frame->buf[1]) Fail("out of memory");
        auto* entries = reinterpret_cast<std::uint32_t*>(frame->buf[1]->data);
        for (std::size_t i = 0; i < palette.size() && i < 256; ++i) {
            const tv::RGBQUAD& c = palette[i];
            entries[i] = 0xFF000000u | std::uint32_t(c.rgbRed) << 16 |
                         std::uint32_t(c.rgbGreen) << 8 | c.rgbBlue;
        }
        frame->data[1] = frame->buf[1]->data;
        frame->linesize[1] = 4;
    }
    return frame;
}

// Returns a zeroed bitmap buffer with kSwsSlack bytes beyond the pixels. The reference is the
// caller's, to hand to FrameOverDib or to release.
AVBufferRef* DibBuffer(const tv::BITMAPINFOHEADER& format) {
    const int height = format.biHeight < 0 ? -format.biHeight : format.biHeight;
    AVBufferRef* buffer =
        av_buffer_allocz(DibSize(format.biWidth, height, format.biBitCount) + kSwsSlack);
    if (!buffer) Fail("out of memory");
    return buffer;
}

// Whether ffmpeg's reading of a raw stream is the codec's: it has a decoder for it and
// its pixel format's frames are the codec's size.
bool FfmpegReadsRawAlike(const AVCodecParameters* par, const tv::BITMAPINFOHEADER& src) {
    if (!avcodec_find_decoder(par->codec_id) || par->format < 0) return false;
    // Alignment 1 asks for the size without row padding. ffmpeg rounds subsampled chroma rows up,
    // so yuv410p at 320x242 takes 77440 + 2 * 80 * 61 = 87200 bytes; where the codec expects
    // another length, the two do not agree on the layout.
    const int size = av_image_get_buffer_size(AVPixelFormat(par->format), src.biWidth,
                                              src.biHeight < 0 ? -src.biHeight : src.biHeight, 1);
    return size > 0 && std::size_t(size) == ExpectedFrameSize(src, nullptr, 0);
}

FramePtr DriverPicture(PictureSource& s, Demuxer& d) {
    FrameDecoder& dec = *s.driver;
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) Fail("out of memory");
    // Runs until one packet gives a picture. A refused packet is counted and passed over, so null
    // means that ReadPacket had no more to give.
    while (ReadPacket(d, pkt.get())) {
        // Counted before decoding, so refused packets take a number too and the number in a
        // message is the packet's place in the stream, from 0.
        const std::int64_t number = s.frames++;
        AVBufferRef* buffer = nullptr;
        const tv::BITMAPINFOHEADER& dst = *dec.dst.header();
        try {
            // The length first: a header that claims a huge picture over small frames
            // costs no picture of its size.
            CheckFrameLength(dec.src, pkt->data, std::size_t(pkt->size), number);
            if (dec.setup->ycbcr) {
                buffer = av_buffer_allocz(DestinationBytes(dst));
                if (!buffer) Fail("out of memory");
            } else {
                buffer = DibBuffer(dst);
            }
            DecompressFrame(dec, pkt->data, std::size_t(pkt->size), buffer->data, number);
        } catch (const Failure&) {
            // The buffer is still null when the length check was what failed, which
            // av_buffer_unref accepts. The packet is emptied because the next turn of the loop
            // reads into it again.
            av_buffer_unref(&buffer);
            av_packet_unref(pkt.get());
            ++s.badPackets;
            continue;
        }
        FramePtr frame;
        if (dec.setup->ycbcr) {
            // This copies the planes into a frame of its own, so the buffer is released right
            // after. FrameOverDib instead keeps the buffer, and releasing it on that branch would
            // free pixels in use.
            frame = YcbcrLayoutToFrame(buffer->data, dst.biCompression, dst.biWidth, dst.biHeight);
            av_buffer_unref(&buffer);
        } else {
            frame = FrameOverDib(buffer, dst, dec.setup->palette);
        }
        frame->pts = pkt->pts;
        // Filled in here because no ffmpeg decoder runs on this road; a packet without a pts falls
        // back on its dts.
        frame->best_effort_timestamp = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
#if LIBAVUTIL_VERSION_MAJOR >= 58
        frame->duration = pkt->duration;
#else
        frame->pkt_duration = pkt->duration;
#endif
        return frame;
    }
    return nullptr;
}

}  // namespace

tv::BITMAPINFOHEADER StreamHeaderOf(const AVCodecParameters* par, bool* capitals) {
    const tv::FOURCC tag = ReadableTag(par->codec_tag, capitals);
    const int bits =
        par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : KnownBitCount(tag);
    // The sign of a negative height is dropped here, so the tests on size in RoadOf and
    // PlanSourceRoad see a positive number.
    return StreamFrameHeader(tag, par->width, par->height < 0 ? -par->height : par->height, bits);
}

SourceRoad RoadOf(const AVCodecParameters* par) {
    bool capitals = false;
    const tv::BITMAPINFOHEADER src = StreamHeaderOf(par, &capitals);
    const CodecChoice* codec = nullptr;
    for (const auto& c : CodecChoices())
        if (c.tag == src.biCompression) codec = &c;
    if (!codec) return SourceRoad::kFfmpeg;
    if (!codec->raw) return SourceRoad::kDriver;
    // The raw layouts: only sizes the codecs write (ffmpeg gives its own raw pictures,
    // a Y4M's, the same tags), and only where ffmpeg would read them otherwise.
    if (src.biWidth % 4 != 0 || src.biHeight % 2 != 0 || FfmpegReadsRawAlike(par, src))
        return SourceRoad::kFfmpeg;
    return SourceRoad::kDriver;
}

SourcePlan PlanSourceRoad(const tv::host::Driver& driver, const Demuxer& d, tv::FOURCC planes) {
    SourcePlan plan;
    const AVCodecParameters* par = d.Stream()->codecpar;
    // Decided before the driver is looked at, so a stream on ffmpeg's road can be read even when
    // the driver did not load. Its plan keeps the default setup.
    if (RoadOf(par) == SourceRoad::kFfmpeg) return plan;
    bool capitals = false;
    const tv::BITMAPINFOHEADER src = StreamHeaderOf(par, &capitals);
    if (!driver.loaded()) Fail("the driver did not load");
    if (capitals) Note("the stream's FourCC is TRQ4 in capitals; its frames are read as trq4");
    plan.road = SourceRoad::kDriver;
    plan.setup = PrepareDecoder(driver, src);
    // YVU9's planes make a frame only at sizes that are multiples of 4.
    const bool whole = src.biWidth % 4 == 0 && src.biHeight % 4 == 0;
    // The requested layout is tried first, unless it is YVU9 at a size that has no frame. If it
    // cannot be had, the stream's native layout is tried: asking for YVU9 planes of a 320x242 YVU9
    // stream ends up requesting I420.
    if (planes != 0 &&
        ((planes == tv::kTagYvu9 && !whole) || !UseYcbcrLayout(driver, plan.setup, planes))) {
        const tv::FOURCC layout = NativeLayout(src.biCompression, src.biWidth, src.biHeight);
        if (layout != 0) UseYcbcrLayout(driver, plan.setup, layout);
    }
    return plan;
}

void OpenPictureSource(PictureSource& s, const tv::host::Driver& driver, const SourcePlan& plan,
                       const Demuxer& d, int threads) {
    s.road = plan.road;
    // Only the decoder of the chosen road is opened, and NextPicture picks by the same `road`, so
    // this has to run before the first picture is asked for.
    if (plan.road == SourceRoad::kFfmpeg) {
        OpenVideoDecoder(s.ffmpeg, d, threads);
        return;
    }
    s.driver = std::make_unique<FrameDecoder>(driver, plan.setup);
    SetCornerCheck(s.driver->codec, false);  // every picture drawn, whatever its corners
}

void CheckCodecDraws(const tv::host::Driver& driver, const DecoderSetup& setup) {
    if (CodecDrawsFormat(driver, setup.src)) return;
    Fail("the " + CodecName(setup.codec->handler) + " codec cannot decode frames " +
         std::to_string(setup.src.biWidth) + "x" + std::to_string(setup.src.biHeight) +
         " (it draws nothing for them)");
}

FramePtr NextPicture(PictureSource& s, Demuxer& d) {
    if (s.road == SourceRoad::kDriver) return DriverPicture(s, d);
    FramePtr picture = ReadPicture(s.ffmpeg, d);
    // Copied rather than added, so that callers find the count in one field on both roads.
    // `frames` does not move on this road.
    s.badPackets = s.ffmpeg.badPackets;
    return picture;
}

AVFieldOrder SourceFieldOrder(const Demuxer& d, const AVFrame* first) {
    const AVFieldOrder order = d.Stream()->codecpar->field_order;
    // A header that says progressive does not settle the matter: the first picture's flags may
    // still show interlacing. Without a first picture the header's value is returned as it is.
    if (order != AV_FIELD_UNKNOWN && order != AV_FIELD_PROGRESSIVE) return order;
#if LIBAVUTIL_VERSION_MAJOR >= 59
    const bool interlaced = first && (first->flags & AV_FRAME_FLAG_INTERLACED);
    const bool topFirst = first && (first->flags & AV_FRAME_FLAG_TOP_FIELD_FIRST);
#else
    const bool interlaced = first && first->interlaced_frame;
    const bool topFirst = first && first->top_field_first;
#endif
    // The picture's flags tell only which field is shown first, so this path gives TT or BB and
    // not the mixed orders.
    if (interlaced) return topFirst ? AV_FIELD_TT : AV_FIELD_BB;
    return order;
}

const char* FieldOrderText(AVFieldOrder order) {
    switch (order) {
        case AV_FIELD_TT:
            return "top field first";
        case AV_FIELD_BB:
            return "bottom field first";
        case AV_FIELD_TB:
            return "top field coded first, bottom shown first";
        case AV_FIELD_BT:
            return "bottom field coded first, top shown first";
        // An unknown order is also worded as progressive.
        default:
            return "progressive";
    }
}

FramePtr FrameFromDib(const std::vector<std::uint8_t>& dib, const tv::BITMAPINFOHEADER& format,
                      const Palette& palette) {
    AVBufferRef* buffer = DibBuffer(format);
    // The smaller of the two sizes bounds the copy; when `dib` is short, the rest of the picture
    // keeps the zeros from DibBuffer.
    std::memcpy(buffer->data, dib.data(), std::min(dib.size(), std::size_t(buffer->size)));
    return FrameOverDib(buffer, format, palette);
}

}  // namespace tavrin
