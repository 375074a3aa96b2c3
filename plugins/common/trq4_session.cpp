/*
 * Runs one TRQ4 stream through a codec instance and hands each picture over top row first. Begin
 * checks the format, opens the codec, learns the frame size of each mode by compressing a grey
 * picture, and proves with a trial decode that something is drawn. Decode checks a frame against
 * those sizes, decodes it into a bitmap kept in State, and copies that bitmap out flipped and, if
 * asked, with its bytes reordered. Decode works only between a successful Begin and End. State
 * holds one set of headers and one bitmap, so calls on a session must not overlap.
 */
#include "trq4_session.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "tavrin/messages.h"

namespace tv::plugin {

namespace {

constexpr FOURCC kTrq4 = MakeFourCC('t', 'r', 'q', '4');

// With the widths Begin accepts, multiples of 4, a row fills whole 32-bit words at each depth, so
// the rounding adds nothing: 4 pixels of 24 bits are 96 bits, 3 words, 12 bytes.
std::size_t DibStride(int width, int depth) {
    return ((std::size_t(width) * std::size_t(depth) + 31) / 32) * 4;
}

bool AllBytes(const std::vector<std::uint8_t>& v, std::uint8_t value) {
    for (std::uint8_t b : v)
        if (b != value) return false;
    return true;
}

}  // namespace

struct Trq4Session::State {
    // Must stay declared before codec: members are destroyed in reverse order, and closing the
    // codec sends a message through the driver.
    host::Driver driver;
    std::unique_ptr<host::Codec> codec;
    BITMAPINFOHEADER src{};
    BITMAPINFOHEADER dst{};
    std::vector<std::uint8_t> dib;      // bottom-up, as the codec writes; kept between frames
    std::size_t frameSize[2] = {0, 0};  // exact frame sizes of the two modes
    std::vector<std::uint32_t> palette;
    bool begun = false;
};

Trq4Session::Trq4Session() : s_(std::make_unique<State>()) {}

Trq4Session::~Trq4Session() { End(); }

// Ends the sequence before the codec is closed. begun is true only while codec is set, so repeated
// calls, or one after a failed Begin, are harmless. The headers stay, so width() and height()
// still answer with the last format.
void Trq4Session::End() {
    if (s_->begun) s_->codec->DecompressEnd();
    s_->codec.reset();
    s_->begun = false;
}

bool Trq4Session::begun() const { return s_->begun; }
int Trq4Session::width() const { return s_->src.biWidth; }
int Trq4Session::height() const { return s_->src.biHeight; }
int Trq4Session::depth() const { return s_->src.biBitCount; }
const std::uint32_t* Trq4Session::palette() const { return s_->palette.data(); }
int Trq4Session::paletteSize() const { return int(s_->palette.size()); }

std::size_t Trq4Session::RowBytes(PixelLayout layout) const {
    const std::size_t w = std::size_t(s_->src.biWidth);
    // The two 24-bit layouts take three bytes a pixel even when the codec decodes 8-bit indices.
    if (layout != PixelLayout::Codec) return w * 3;
    return (w * s_->src.biBitCount + 7) / 8;
}

// Drops any earlier sequence first, so a failed call leaves the session without one. Failures
// before begun is set may leave the codec open; the next Begin or End closes it.
std::string Trq4Session::Begin(int width, int height, int depth, bool cornerCheck) {
    End();
    State& s = *s_;
    const std::string what = std::to_string(width) + "x" + std::to_string(height) + " frames to " +
                             std::to_string(depth) + "-bit RGB";
    if (!s.driver.loaded()) return "the Tavrin driver did not load";
    // The upper limits also keep sizes within 32 bits: 16384 x 16384 at 32 bits is 1073741824
    // bytes, which fits a DWORD.
    if (width < 4 || width % 4 != 0 || height < 2 || height % 2 != 0 || width > 16384 ||
        height > 16384 || (depth != 8 && depth != 16 && depth != 24 && depth != 32)) {
        return "a TRQ4 stream of " + what + " is not a format the codec decodes";
    }
    s.codec = std::make_unique<host::Codec>(s.driver, kTrq4);
    if (!s.codec->ok())
        return "the TRQ4 codec did not open (" + host::ResultText(s.codec->openError()) + ")";
    // The setting belongs to this instance and not to the encoder opened below.
    const LRESULT corner =
        s.codec->Send(ICM_TAVRIN_CORNER_CHECK,
                      cornerCheck ? ICM_TAVRIN_CORNER_CHECK_ON : ICM_TAVRIN_CORNER_CHECK_OFF);
    if (corner != ICERR_OK)
        return "the TRQ4 codec has no corner switch (" + host::ResultText(corner) + ")";

    // Both modes' frame sizes and a frame to try, from a mid-grey picture compressed by a
    // second instance: the frames do not depend on the RGB depth they were made from.
    std::vector<std::uint8_t> probe[2];
    {
        host::Codec encoder(s.driver, kTrq4);
        const BITMAPINFOHEADER rgb = host::RgbHeader(width, height, 24);
        const std::vector<std::uint8_t> grey(rgb.biSizeImage, 0x80);
        for (int mode = 0; mode < 2; ++mode) {
            host::Format format;
            const LRESULT r =
                encoder.Compress(rgb, grey.data(), format, probe[mode], mode ? 10000 : 0);
            if (r != ICERR_OK)
                return "the TRQ4 codec refuses " + what + " (" + host::ResultText(r) + ")";
            s.frameSize[mode] = probe[mode].size();
        }
    }

    s.src = BITMAPINFOHEADER{};
    s.src.biSize = 40;
    s.src.biWidth = width;
    s.src.biHeight = height;
    s.src.biPlanes = 1;
    s.src.biBitCount = WORD(depth);
    s.src.biCompression = kTrq4;
    s.src.biSizeImage = DWORD(s.frameSize[1]);
    s.dst = host::RgbHeader(width, height, WORD(depth));
    LRESULT r = s.codec->DecompressQuery(&s.src, &s.dst);
    // begun is set only after this succeeds, so that End never ends a sequence the codec refused.
    if (r == ICERR_OK) r = s.codec->DecompressBegin(&s.src, &s.dst);
    if (r != ICERR_OK)
        return "the TRQ4 codec refuses to decode " + what + " (" + host::ResultText(r) + ")";
    s.begun = true;

    if (depth == 8) {
        host::Format pal(s.dst, 256);
        // A copy, so that the message cannot change the header used for decoding.
        BITMAPINFOHEADER src = s.src;
        r = s.codec->Send(ICM_DECOMPRESS_GET_PALETTE, &src, pal.bytes.data());
        const DWORD used = pal.header()->biClrUsed;
        // The table has 256 entries, so a larger count would make the loop below read past it.
        if (r != ICERR_OK || used == 0 || used > 256) {
            End();
            return "the TRQ4 codec gave no palette for 8-bit pictures";
        }
        s.palette.clear();
        for (DWORD i = 0; i < used; ++i) {
            const RGBQUAD& c = pal.colours()[i];
            // Packs red 0x12, green 0x34 and blue 0x56 as 0x123456.
            s.palette.push_back(std::uint32_t(c.rgbRed) << 16 | std::uint32_t(c.rgbGreen) << 8 |
                                c.rgbBlue);
        }
    }

    // The codec accepts some formats it draws nothing for; a picture that keeps both
    // fillings of the destination was not drawn.
    s.dib.assign(DibStride(width, depth) * std::size_t(height), 0);
    bool drawn = false;
    // One filling is not enough: a picture drawn wholly in bytes of 0x5A would look untouched. It
    // cannot equal both values, so a drawn picture shows in at least one pass.
    for (std::uint8_t fill : {std::uint8_t(0x5A), std::uint8_t(0xA5)}) {
        std::fill(s.dib.begin(), s.dib.end(), fill);
        s.src.biSizeImage = DWORD(probe[1].size());
        r = s.codec->Decompress(s.src, probe[1].data(), s.dst, s.dib.data());
        if (r == ICERR_OK && !AllBytes(s.dib, fill)) drawn = true;
    }
    // Wipes the trial picture, which would otherwise appear if the stream's first frame is left
    // undrawn.
    std::fill(s.dib.begin(), s.dib.end(), 0);
    if (!drawn) {
        End();
        return "the TRQ4 codec draws nothing for " + std::to_string(width) + "x" +
               std::to_string(height) + " frames";
    }
    return {};
}

// All checks come before the first write to picture, so each error return leaves it as it was.
std::string Trq4Session::Decode(const std::uint8_t* frame, std::size_t size, std::uint8_t* picture,
                                std::size_t stride, PixelLayout layout) {
    State& s = *s_;
    if (!s.begun) return "no TRQ4 stream format was set";
    const int depth = s.src.biBitCount;
    if (layout != PixelLayout::Codec && depth != 8 && depth != 24) {
        return "no 24-bit layout for " + std::to_string(depth) + "-bit pictures";
    }
    // Must precede the read of frame[0], which an empty frame does not have.
    if (size < 4)
        return "the frame holds " + std::to_string(size) + " bytes, less than its mode word";
    const unsigned mode = frame[0];
    if (mode > 1)
        return "the frame's mode " + std::to_string(mode) + " is not a TRQ4 mode (0 or 1)";
    // Only short frames are refused. Longer ones pass, with their full length in biSizeImage.
    if (size < s.frameSize[mode]) {
        return "the frame holds " + std::to_string(size) + " bytes where a " +
               std::to_string(s.src.biWidth) + "x" + std::to_string(s.src.biHeight) +
               " frame needs " + std::to_string(s.frameSize[mode]);
    }
    s.src.biSizeImage = DWORD(size);
    // Decodes into the kept bitmap, not into picture. When the codec answers ICERR_OK without
    // drawing, the rows copied below are still those of the frame before.
    const LRESULT r = s.codec->Decompress(s.src, frame, s.dst, s.dib.data());
    if (r != ICERR_OK) return "the TRQ4 codec refused the frame (" + host::ResultText(r) + ")";

    // The codec's bitmap runs from the bottom row up; players' pictures from the top.
    const int h = s.src.biHeight;
    const std::size_t dibStride = DibStride(s.src.biWidth, s.src.biBitCount);
    const std::size_t rowBytes = RowBytes(layout);
    for (int y = 0; y < h; ++y) {
        // For a height of 4, row 0 of the picture comes from row 3 of the bitmap.
        const std::uint8_t* from = s.dib.data() + std::size_t(h - 1 - y) * dibStride;
        std::uint8_t* to = picture + std::size_t(y) * stride;
        // These pixels are already in the order wanted, so whole rows are copied. Bytes between
        // rowBytes and stride are not written.
        if (layout == PixelLayout::Codec || (layout == PixelLayout::Bgr24 && depth == 24)) {
            std::memcpy(to, from, rowBytes);
            continue;
        }
        // B,G,R from the palette or the row; R,G,B the other way round.
        const int b = layout == PixelLayout::Bgr24 ? 0 : 2;
        for (int x = 0; x < s.src.biWidth; ++x, to += 3) {
            std::uint32_t c;  // 0x00RRGGBB
            if (depth == 8) {
                // An index past the codec's palette gives black instead of a read beyond the
                // vector.
                c = from[x] < s.palette.size() ? s.palette[from[x]] : 0;
            } else {
                // Only 24-bit frames wanted as Rgb24 get here: 16 and 32 bits were refused above,
                // and Bgr24 was copied whole.
                const std::uint8_t* p = from + 3 * x;
                c = std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
            }
            // With c = 0x123456 and b = 2 the bytes written are 12 34 56, red first; with b = 0
            // they are 56 34 12.
            to[b] = std::uint8_t(c);
            to[1] = std::uint8_t(c >> 8);
            to[2 - b] = std::uint8_t(c >> 16);
        }
    }
    return {};
}

}  // namespace tv::plugin
