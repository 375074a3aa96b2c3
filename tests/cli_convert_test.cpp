// SPDX-License-Identifier: MIT
// The pieces of the tavrin command's conversions that need no file: the decoded bitmaps
// of the driver's road as ffmpeg's pictures, a stream header from ffmpeg's parameters,
// the audio codec a container takes when it cannot hold the source's, the input rate
// option, and the names and counts its messages give.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio_encode.h"
#include "cli_test_util.h"
#include "codec_link.h"
#include "frame_timing.h"
#include "platform/bitmap.h"
#include "source_road.h"

namespace tavrin {
namespace {

using testing::CommandLine;
using testing::FailureOf;

// A 4x2 bottom-up bitmap whose rows differ: the picture's top row is the bitmap's last.
TEST(CliConvert, DriverBitmapsBecomeTopDownPictures) {
    // Only the 8-bit case looks colours up here: its top row starts with index 1, so 200, 100, 50
    // is expected.
    const Palette palette = {{10, 20, 30, 0}, {200, 100, 50, 0}};  // B, G, R
    // `bottom` and `top` are raw bytes in the bitmap's own pixel format, while b, g and r are what
    // the picture must show after conversion.
    struct Case {
        int bits;
        std::vector<std::uint8_t> bottom, top;  // the first pixel of each row
        std::uint8_t b, g, r;                   // the top-left pixel, as BGR
    } const cases[] = {
        {24, {1, 2, 3}, {40, 50, 60}, 40, 50, 60},
        {32, {1, 2, 3, 0}, {70, 80, 90, 0}, 70, 80, 90},
        {16, {0x00, 0x00}, {0x1F, 0x00}, 0xFF, 0, 0},  // 5-5-5: blue in the low bits
        {8, {0}, {1}, 200, 100, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const tv::BITMAPINFOHEADER format = tv::host::RgbHeader(4, 2, c.bits);
        const std::size_t stride = DibStride(4, c.bits);
        std::vector<std::uint8_t> dib(DibSize(4, 2, c.bits), 0);
        // Row 0 in memory is the bottom of the picture and the next stride is its top. At 24 bits
        // a row takes 4 * 3 = 12 bytes, so the top-left pixel sits at offset 12. Pixels not
        // written here stay zero.
        std::memcpy(dib.data(), c.bottom.data(), c.bottom.size());
        std::memcpy(dib.data() + stride, c.top.data(), c.top.size());
        FramePtr frame = FrameFromDib(dib, format, palette);
        ASSERT_EQ(frame->width, 4);
        ASSERT_EQ(frame->height, 2);
        PictureConverter converter;
        Bgr24Picture picture;
        ConvertToBgr(converter, frame.get(), picture);
        const std::uint8_t* p = picture.Row(0);
        // The tolerance of 8 allows for rounding in the colour conversion, yet still catches
        // swapped rows or channels: at 24 bits the rows' blues are 1 and 40, and blue and red of
        // the top pixel are 20 apart.
        EXPECT_NEAR(p[0], c.b, 8);
        EXPECT_NEAR(p[1], c.g, 8);
        EXPECT_NEAR(p[2], c.r, 8);
    }
}

// Covers what the header fills in or normalises: a missing bit count is taken from the codec, a
// negative height loses its sign, and a tag spelled in capitals comes back as the codec's own tag
// and is reported through the flag.
TEST(CliConvert, StreamHeaderFromParameters) {
    AVCodecParameters* par = avcodec_parameters_alloc();
    ASSERT_TRUE(par);
    par->codec_tag = tv::kTagYvu9;
    par->width = 64;
    par->height = -50;
    // Starts as the opposite of the expected result, so the check fails if the call leaves the
    // flag unwritten.
    bool capitals = true;
    tv::BITMAPINFOHEADER h = StreamHeaderOf(par, &capitals);
    EXPECT_FALSE(capitals);
    EXPECT_EQ(h.biCompression, tv::kTagYvu9);
    EXPECT_EQ(h.biBitCount, 9);  // left out by the writer: the codec's own
    EXPECT_EQ(h.biHeight, 50);
    par->codec_tag = tv::MakeFourCC('T', 'R', 'Q', '4');
    // A bit count that is present is kept. The parameters are reused, so width and height are
    // still those set above.
    par->bits_per_coded_sample = 16;
    h = StreamHeaderOf(par, &capitals);
    EXPECT_TRUE(capitals);
    EXPECT_EQ(h.biCompression, tv::kTagTrq4);
    EXPECT_EQ(h.biBitCount, 16);
    avcodec_parameters_free(&par);
}

// The road depends on more than the tag. The two YVU9 cases differ only in height: its chroma is
// subsampled by four, and 48 rows divide evenly where 50 do not. For I420 an odd size changes
// nothing, and a stream ffmpeg has no decoder for goes to the driver.
TEST(CliConvert, SourceRoadOfAStream) {
    struct {
        const char* what;
        tv::FOURCC tag;
        AVCodecID codec;
        AVPixelFormat format;
        int width, height;
        SourceRoad road;
    } const cases[] = {
        {"TRQ4", tv::kTagTrq4, AV_CODEC_ID_NONE, AV_PIX_FMT_NONE, 64, 48, SourceRoad::kDriver},
        {"I420 as ffmpeg reads it", tv::kTagI420, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUV420P, 64, 48,
         SourceRoad::kFfmpeg},
        {"a Y4M's odd-sized yuv420p", tv::kTagI420, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUV420P, 343,
         251, SourceRoad::kFfmpeg},
        {"YVU9 of 50 rows", tv::kTagYvu9, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUV410P, 64, 50,
         SourceRoad::kDriver},
        {"YVU9 of 48 rows", tv::kTagYvu9, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUV410P, 64, 48,
         SourceRoad::kFfmpeg},
        {"YUY2 without a decoder", tv::kTagYuy2, AV_CODEC_ID_NONE, AV_PIX_FMT_NONE, 64, 48,
         SourceRoad::kDriver},
        {"H.264", tv::MakeFourCC('H', '2', '6', '4'), AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 64, 48,
         SourceRoad::kFfmpeg},
    };
    for (const auto& c : cases) {
        // Fresh parameters for each case, so no field carries over from the one before.
        AVCodecParameters* par = avcodec_parameters_alloc();
        ASSERT_TRUE(par);
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_tag = c.tag;
        par->codec_id = c.codec;
        par->format = c.format;
        par->width = c.width;
        par->height = c.height;
        EXPECT_EQ(RoadOf(par), c.road) << c.what;
        avcodec_parameters_free(&par);
    }
}

// The codec follows from the container alone. AV_CODEC_ID_NONE is the answer for a container that
// takes no sound, as yuv4mpegpipe does.
TEST(CliConvert, AudioCodecForContainersThatCannotHoldTheSources) {
    // Whether an Opus encoder exists depends on how the ffmpeg libraries were built, so the WebM
    // expectation follows the same lookup and falls back to Vorbis.
    const bool opus = avcodec_find_encoder(AV_CODEC_ID_OPUS) != nullptr;
    struct {
        const char* container;
        AVCodecID codec;
    } const cases[] = {
        {"avi", AV_CODEC_ID_PCM_S16LE},
        {"matroska", AV_CODEC_ID_PCM_S16LE},
        {"mp4", AV_CODEC_ID_AAC},
        {"webm", opus ? AV_CODEC_ID_OPUS : AV_CODEC_ID_VORBIS},
        {"yuv4mpegpipe", AV_CODEC_ID_NONE},
    };
    for (const auto& c : cases) {
        const AVOutputFormat* f = av_guess_format(c.container, nullptr, nullptr);
        // av_guess_format returns null when the build lacks the muxer; the test stops here rather
        // than pass null on.
        ASSERT_TRUE(f) << c.container;
        EXPECT_EQ(ReencodedAudioCodec(f), c.codec) << c.container;
    }
    EXPECT_STREQ(ReencodedAudioName(AV_CODEC_ID_AAC), "AAC");
}

// The option list is given here directly, since only some commands need this option. The rate must
// stay an exact fraction: 30000/1001 is about 29.97, and rounding it to a decimal would let long
// videos drift.
TEST(CliConvert, FramerateOption) {
    CommandLine line({"in_%03d.png", "out.avi", "-framerate", "30000/1001"});
    const Args args = ParseArgs(line.argc(), line.argv.data(), 2, {"framerate"}, {});
    ASSERT_TRUE(args.Has("framerate"));
    const AVRational r = ParseRate("framerate", args.Get("framerate", ""));
    EXPECT_EQ(r.num, 30000);
    EXPECT_EQ(r.den, 1001);
    const Failure f = FailureOf([] { ParseRate("framerate", "fast"); });
    EXPECT_EQ(f.exitCode, kExitUsage);
    // Only the option's name is looked for, so the rest of the wording may change without breaking
    // the test.
    EXPECT_NE(f.message.find("-framerate"), std::string::npos) << f.message;
}

// CodecName takes stream tags and handler codes alike, and gives a code that is none of the
// driver's codecs as its four characters. Plural uses the singular for 1 only, so zero reads "0
// frames".
TEST(CliConvert, NamesAndCounts) {
    EXPECT_EQ(CodecName(tv::kHandlerTrq4), "TRQ4");
    EXPECT_EQ(CodecName(tv::kHandlerYuy2), "YUY2");
    EXPECT_EQ(CodecName(tv::kTagI420), "I420");
    EXPECT_EQ(CodecName(tv::kHandlerYvu9), "YVU9");
    EXPECT_EQ(CodecName(tv::MakeFourCC('H', '2', '6', '4')), "H264");
    EXPECT_EQ(Plural(1, "frame", "frames"), "1 frame");
    EXPECT_EQ(Plural(0, "frame", "frames"), "0 frames");
    EXPECT_EQ(Plural(2, "frame", "frames"), "2 frames");
    EXPECT_STREQ(FieldOrderText(AV_FIELD_BB), "bottom field first");
}

}  // namespace
}  // namespace tavrin
