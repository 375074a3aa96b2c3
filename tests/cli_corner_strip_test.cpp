// SPDX-License-Identifier: MIT
// Corner tries that cost what they change: a YUY2 frame's four corner lines coded,
// decoded and checked as a strip of their own, TRQ4's corner check from one decode over
// marks chosen from its top line pair, and picture errors counted row by row. Each is
// held against the whole frame through DriverProc on a table of pictures.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec_link.h"
#include "corner_fit.h"
#include "pixels.h"
#include "platform/bitmap.h"

namespace tavrin {
namespace {

using Rgb = std::array<int, 3>;
using Paint = Rgb (*)(int x, int y, int w, int h);

// Flat pictures ignore their coordinates but keep the Paint signature, so one table can hold them
// beside the position-dependent ones. Channels are in red, green, blue order.
Rgb Magenta(int, int, int, int) { return {255, 0, 255}; }
Rgb Green(int, int, int, int) { return {0, 255, 0}; }
Rgb Grey(int, int, int, int) { return {128, 128, 128}; }
// Purples that change from pixel to pixel, so that no block is uniform.
Rgb Hues(int x, int y, int, int) { return {255 - x % 4 * 10, (3 * y + x) % 20, 255 - y % 2 * 25}; }
// Coloured corners on a grey picture, grey corners on a coloured one.
Rgb CornersOnly(int x, int y, int w, int h) {
    // Each corner is 4 columns by 2 rows. In a picture 2 rows high the row test holds for every y,
    // so the left and right 4 columns are coloured over the full height.
    const bool corner = (x < 4 || x >= w - 4) && (y < 2 || y >= h - 2);
    return corner ? Rgb{255, 0, 255} : Rgb{120, 124, 128};
}
Rgb Noise(int x, int y, int, int) {
    // Unsigned products wrap instead of overflowing, so the same pixel gets the same value on each
    // run. At x = 1, y = 0 the hash is 0x0466F45D, and its three low bytes give red 93, green 244,
    // blue 102.
    const unsigned v = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u;
    return {int(v & 255), int((v >> 8) & 255), int((v >> 16) & 255)};
}

// The name only labels a failure through SCOPED_TRACE; the paint function makes the pixels.
struct Picture {
    const char* name;
    Paint paint;
};
// The two codec tests require at least one refused and one drawn frame from this table, so
// removing or recolouring an entry can fail them even when the codecs agree.
const Picture kPictures[] = {{"magenta", Magenta}, {"green", Green},         {"grey", Grey},
                             {"hues", Hues},       {"corners", CornersOnly}, {"noise", Noise}};

// A bottom-up bitmap of w x h at `depth`, row y of the picture from the top.
std::vector<std::uint8_t> MakeDib(int w, int h, int depth, Paint paint) {
    // Pixels are painted from the top at 24 bits first, and PictureToDib then does both the flip
    // and the change of depth, so the paint functions need to know neither.
    Bgr24Picture pic;
    pic.Resize(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgb c = paint(x, y, w, h);
            std::uint8_t* p = pic.Row(y) + 3 * x;
            // Rgb holds red first while the picture stores blue first, hence the reversed indices:
            // Hues at (1, 0) is {245, 1, 255} and is stored as 255, 1, 245.
            p[0] = std::uint8_t(c[2]), p[1] = std::uint8_t(c[1]), p[2] = std::uint8_t(c[0]);
        }
    }
    // The buffer is kSwsSlack bytes longer than the bitmap, so its size() is not the picture's
    // size; callers work from strides and row counts.
    std::vector<std::uint8_t> dib(DibSize(w, h, depth) + kSwsSlack);
    PictureToDib(pic, depth, nullptr, dib.data());
    return dib;
}

// Decoding goes to 24 bits whatever the source depth. Buffers start zeroed, so two of them that a
// decoder leaves partly unwritten still compare equal there.
std::vector<std::uint8_t> DecodeBuffer(int w, int h) {
    return std::vector<std::uint8_t>(DibSize(w, h, 24) + kSwsSlack, 0);
}

TEST(CliCornerStrip, Yuy2StripsCodeDecodeAndCheckAsTheWholeFrame) {
    tv::host::Driver driver;
    const CodecChoice& yuy2 = *FindCodec("yuy2");
    // At 48x4 the four corner lines are the entire frame, at 36x6 only two lines lie between the
    // pairs, and 36 is not a multiple of 8.
    const std::array<int, 2> sizes[] = {{32, 16}, {48, 4}, {64, 10}, {36, 6}};
    int answers[2] = {};  // refused, drawn: the table holds both
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        ASSERT_TRUE(StripsHold(yuy2, h));
        for (int depth : {16, 24, 32}) {
            const EncoderSetup whole = PrepareEncoder(driver, yuy2, w, h, depth, -1);
            const EncoderSetup strip = PrepareEncoder(driver, yuy2, w, kStripLines, depth, -1);
            // Each decoder takes its format from its own encoder's output header, so the strip is
            // decoded as a complete picture kStripLines high.
            const DecoderSetup wholeCheck = PrepareDecoder(driver, *whole.out.header());
            const DecoderSetup stripCheck = PrepareDecoder(driver, *strip.out.header());
            FrameEncoder wholeEncoder(driver, whole), stripEncoder(driver, strip);
            FrameDecoder wholeDecoder(driver, wholeCheck), stripDecoder(driver, stripCheck);
            for (const Picture& pic : kPictures) {
                SCOPED_TRACE(std::string(pic.name) + " " + std::to_string(w) + "x" +
                             std::to_string(h) + " at " + std::to_string(depth) + " bits");
                const std::vector<std::uint8_t> dib = MakeDib(w, h, depth, pic.paint);
                const std::size_t stride = DibStride(w, depth);
                std::vector<std::uint8_t> lines(kStripLines * stride + kSwsSlack);
                CopyStripRows(dib.data(), stride, h, lines.data());

                // Coding: the strip's frame is those lines of the whole frame.
                const std::vector<std::uint8_t> frame = CompressFrame(wholeEncoder, dib.data(), 0);
                const std::vector<std::uint8_t> stripFrame =
                    CompressFrame(stripEncoder, lines.data(), 0);
                // Sized from the strip's own frame, so the comparison below covers every byte the
                // strip encoder returned.
                std::vector<std::uint8_t> fromWhole(stripFrame.size());
                StripOfFrame(frame.data(), w, h, fromWhole.data());
                EXPECT_EQ(fromWhole, stripFrame);
                // And put back, it lands on those lines and nowhere else.
                std::vector<std::uint8_t> spliced(frame.size(), 0xA5);
                PutStripInFrame(stripFrame.data(), w, h, spliced.data());
                // YUY2 takes two bytes a pixel, so a coded line is 2 * w bytes: 64 at width 32.
                std::size_t same = 0, line = std::size_t(w) * 2;
                for (std::size_t i = 0; i < frame.size(); ++i)
                    same += spliced[i] == frame[i] ? 1 : 0;
                // A lower bound, since a byte in the lines between may happen to equal the 0xA5
                // fill and count as well.
                EXPECT_GE(same, kStripLines * line);
                // Here the corner lines are compared in place, which the count alone cannot show.
                // With h = 4 these rows are 0 to 3, the whole frame.
                for (int row : {0, 1, h - 2, h - 1})
                    EXPECT_EQ(0, std::memcmp(spliced.data() + std::size_t(row) * line,
                                             frame.data() + std::size_t(row) * line, line));

                // Checking and decoding: the same answer, the same decoded lines.
                std::vector<std::uint8_t> wholeOut = DecodeBuffer(w, h),
                                          stripOut = DecodeBuffer(w, kStripLines);
                const bool wholeDrawn = DecompressFrameChecked(wholeDecoder, frame.data(),
                                                               frame.size(), wholeOut.data(), 0);
                const bool stripDrawn = DecompressFrameChecked(
                    stripDecoder, stripFrame.data(), stripFrame.size(), stripOut.data(), 0);
                EXPECT_EQ(wholeDrawn, stripDrawn);
                ++answers[wholeDrawn ? 1 : 0];
                const std::size_t out = DibStride(w, 24);
                // StripRow gives the whole picture's row for strip line i. The rows are compared
                // whatever the verdict, so a refused frame must leave the same contents in both
                // buffers.
                for (int i = 0; i < kStripLines; ++i) {
                    EXPECT_EQ(0,
                              std::memcmp(stripOut.data() + std::size_t(i) * out,
                                          wholeOut.data() + std::size_t(StripRow(i, h)) * out, out))
                        << "strip line " << i;
                }
            }
        }
    }
    // Without both verdicts in the table, a check that answered the same for everything would
    // pass.
    EXPECT_GT(answers[0], 0);
    EXPECT_GT(answers[1], 0);
}

TEST(CliCornerStrip, Trq4FrameDrawnAnswersAsAPlayer) {
    tv::host::Driver driver;
    const CodecChoice& trq4 = *FindCodec("trq4");
    // At 96x2 the top line pair is the whole frame; the other heights put further lines below it.
    const std::array<int, 2> sizes[] = {{32, 16}, {352, 8}, {96, 2}, {640, 6}};
    int answers[2] = {};  // refused, drawn: the table holds both
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        for (long quality : {10000L, 2500L}) {
            for (int depth : {24, 32, 16}) {
                const EncoderSetup setup = PrepareEncoder(driver, trq4, w, h, depth, quality);
                tv::BITMAPINFOHEADER checkFormat = *setup.out.header();
                // The encoder's header follows the source depth, so the copy is set to 24 bits to
                // match the DibStride(w, 24) rows read below.
                checkFormat.biBitCount = 24;
                const DecoderSetup check = PrepareDecoder(driver, checkFormat);
                // A header of the same width but 2 lines high makes this decoder see the top line
                // pair as a complete frame.
                const DecoderSetup top =
                    PrepareDecoder(driver, StreamFrameHeader(tv::kTagTrq4, w, 2, 24));
                FrameEncoder encoder(driver, setup);
                // The player and fast decoders share one setup but are separate objects, so the
                // reference answer does not pass through the decoder being tested.
                FrameDecoder player(driver, check), fast(driver, check), topPair(driver, top);
                // Set before the first picture, so both Trq4FrameDrawn and the separate decode of
                // the pair use this decoder with its corner check off.
                SetCornerCheck(topPair.codec, false);
                for (const Picture& pic : kPictures) {
                    SCOPED_TRACE(std::string(pic.name) + " " + std::to_string(w) + "x" +
                                 std::to_string(h) + " quality " + std::to_string(quality) +
                                 " from " + std::to_string(depth) + " bits");
                    const std::vector<std::uint8_t> dib = MakeDib(w, h, depth, pic.paint);
                    const std::vector<std::uint8_t> frame = CompressFrame(encoder, dib.data(), 0);
                    std::vector<std::uint8_t> a = DecodeBuffer(w, h), b = DecodeBuffer(w, h);
                    const bool asPlayer =
                        DecompressFrameChecked(player, frame.data(), frame.size(), a.data(), 0);
                    EXPECT_EQ(Trq4FrameDrawn(fast, topPair, frame.data(), frame.size(), b.data(), 0),
                              asPlayer);
                    ++answers[asPlayer ? 1 : 0];
                    // The top line pair decodes on its own as it does in the whole frame.
                    std::vector<std::uint8_t> whole = DecodeBuffer(w, h), pair = DecodeBuffer(w, 2);
                    // No verdict is read here, so the rows of pictures the player refused are
                    // compared too.
                    DecompressEveryPicture(player, frame.data(), frame.size(), whole.data(), 0);
                    // The pair's data begins where the frame's does. The size passed is what the
                    // 2-line format expects, not the length of the whole frame.
                    DecompressEveryPicture(
                        topPair, frame.data(),
                        ExpectedFrameSize(topPair.src, frame.data(), frame.size()), pair.data(), 0);
                    const std::size_t out = DibStride(w, 24);
                    // Rows are stored bottom-up, so the top pair is the last two: for h = 8 it
                    // starts at row 6 of the whole picture, but at row 0 of the pair's own buffer.
                    EXPECT_EQ(0, std::memcmp(pair.data(), whole.data() + std::size_t(h - 2) * out,
                                             2 * out));
                }
            }
        }
    }
    EXPECT_GT(answers[0], 0);
    EXPECT_GT(answers[1], 0);
}

TEST(CliCornerStrip, RowErrorsAddUpToThePictureError) {
    const int w = 40, h = 6;
    for (int depth : {16, 24, 32}) {
        SCOPED_TRACE(depth);
        std::vector<std::uint8_t> source = MakeDib(w, h, depth, Noise);
        const std::vector<std::uint8_t> decoded = MakeDib(w, h, 24, Hues);
        // Both bitmaps are bottom-up, so one row index serves both, but their strides differ: at
        // width 40 a source row is 80, 120 or 160 bytes and a decoded row is 120.
        const CornerInput in{source.data(), DibStride(w, depth), depth, nullptr, nullptr};
        const std::size_t out = DibStride(w, 24);
        std::int64_t rows = 0, spans = 0;
        for (int row = 0; row < h; ++row) {
            const std::uint8_t* d = decoded.data() + std::size_t(row) * out;
            const std::uint8_t* s = source.data() + std::size_t(row) * in.stride;
            rows += RowError(d, s, w, in);
            // The spans cover 7, 26 and 7 pixels, 40 together. Their odd boundaries make spans
            // begin and end inside a pixel pair, and a pixel missed or counted twice would upset
            // the sum.
            spans += RowErrorSpan(d, s, 0, 7, in) + RowErrorSpan(d, s, 7, 33, in) +
                     RowErrorSpan(d, s, 33, w, in);
        }
        // The doubles are compared exactly, so PictureError has to be the plain sum of the rows,
        // with no averaging or rounding.
        EXPECT_EQ(double(rows), PictureError(decoded.data(), w, h, in));
        EXPECT_EQ(spans, rows);
        // Rules out agreement that comes only from every error being zero.
        EXPECT_GT(rows, 0);
    }
}

}  // namespace
}  // namespace tavrin
