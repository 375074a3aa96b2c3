// SPDX-License-Identifier: MIT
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

bool IsYcbcr(const OutputFormat& output) { return output.compression != 0; }

// The depth recorded in the source header: the RGB depth decoded to, 24 for the YCbCr
// outputs (whose planes do not depend on it).
WORD SourceDepth(const OutputFormat& output) {
    return WORD(IsYcbcr(output) ? 24 : output.bitCount);
}

// The destination header of `output` for pictures of width x height, top-down (the
// YCbCr destinations are top-down whatever the sign). A TRQ4 frame's width is a
// multiple of 4 and its height even, so the planes' sizes need no rounding.
BITMAPINFOHEADER DestinationHeader(const OutputFormat& output, int width, int height) {
    BITMAPINFOHEADER h = host::RgbHeader(width, -height, WORD(output.bitCount));
    h.biCompression = output.compression;
    const DWORD luma = DWORD(width) * DWORD(height);
    if (output.compression == kPlanes411.compression) h.biSizeImage = luma + luma / 4;
    if (output.compression == kPlanes420.compression) h.biSizeImage = luma + luma / 2;
    return h;
}

// Turns the instance's YCbCr destinations on for a YCbCr output.
LRESULT AllowOutput(const host::Codec& codec, const OutputFormat& output) {
    if (!IsYcbcr(output)) return ICERR_OK;
    return codec.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON);
}

// Rows of `bytes` from one plane to another, each row written `repeat` times.
void CopyRows(const std::uint8_t* from, std::size_t fromStride, std::uint8_t* to,
              std::size_t toStride, std::size_t bytes, int rows, int repeat) {
    for (int y = 0; y < rows; ++y, from += fromStride) {
        for (int r = 0; r < repeat; ++r, to += toStride) std::memcpy(to, from, bytes);
    }
}

// The chroma rows of a T4PL picture decoded at `planes`, each of the h/2 packed rows of
// w/4 samples spread to the two rows of its block in the 4:1:1 planes, in place. Cr
// first: its rows go past the end of the packed planes (PlanesInPlace), then Cb's from
// the last row up, so that no packed row is overwritten before it is read.
void SpreadChromaInPlace(const Planes& planes, int width, int height) {
    const std::size_t cw = std::size_t(width) / 4;
    const int rows = height / 2;
    const std::uint8_t* cb = planes.data[0] + std::size_t(width) * std::size_t(height);
    const std::uint8_t* cr = cb + cw * std::size_t(rows);
    CopyRows(cr, cw, planes.data[2], planes.stride[2], cw, rows, 2);
    for (int y = rows - 1; y >= 0; --y) {
        std::uint8_t* to = planes.data[1] + std::size_t(2 * y) * planes.stride[1];
        std::memcpy(to + planes.stride[1], cb + std::size_t(y) * cw, cw);
        std::memmove(to, cb + std::size_t(y) * cw, cw);
    }
}

// What the codec's frames of `width` look like, learnt from the driver on grey pictures
// of two and four rows compressed by an instance of their own: a frame's size grows by
// the same number of bytes with each line pair, so the sizes of both modes at any height
// follow without making a frame of the stream's size. The two-row frame of the
// 4-bit mode is decoded too: the codec accepts some formats it draws nothing for, and a
// picture that keeps both fillings of its destination was not drawn.
struct WidthProbe {
    std::uint64_t first[2] = {0, 0};     // bytes of a two-row frame, per mode
    std::uint64_t perPair[2] = {0, 0};   // bytes each further line pair adds
    bool drawn = false;
};

LRESULT ProbeWidth(const host::Driver& driver, int width, const OutputFormat& output,
                   WidthProbe& probe) {
    host::Codec codec(driver, kTrq4);
    if (!codec.ok()) return codec.openError();
    const LRESULT allowed = AllowOutput(codec, output);
    if (allowed != ICERR_OK) return allowed;
    std::vector<std::uint8_t> two;
    for (int mode = 0; mode < 2; ++mode) {
        std::uint64_t size[2];
        for (int pairs = 1; pairs <= 2; ++pairs) {
            const BITMAPINFOHEADER rgb = host::RgbHeader(width, 2 * pairs, 24);
            const std::vector<std::uint8_t> grey(rgb.biSizeImage, 0x80);
            host::Format format;
            std::vector<std::uint8_t> frame;
            const LRESULT r = codec.Compress(rgb, grey.data(), format, frame, mode ? 10000 : 0);
            if (r != ICERR_OK) return r;
            size[pairs - 1] = frame.size();
            if (mode == 1 && pairs == 1) two = frame;
        }
        if (size[1] <= size[0]) return ICERR_BADFORMAT;
        probe.first[mode] = size[0];
        probe.perPair[mode] = size[1] - size[0];
    }
    BITMAPINFOHEADER src{};
    src.biSize = 40;
    src.biWidth = width;
    src.biHeight = 2;
    src.biPlanes = 1;
    src.biBitCount = SourceDepth(output);
    src.biCompression = kTrq4;
    src.biSizeImage = DWORD(two.size());
    BITMAPINFOHEADER dst = DestinationHeader(output, width, 2);
    codec.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF);
    std::vector<std::uint8_t> picture(dst.biSizeImage);
    for (std::uint8_t fill : {std::uint8_t(0x5A), std::uint8_t(0xA5)}) {
        std::fill(picture.begin(), picture.end(), fill);
        const LRESULT r = codec.Decompress(src, two.data(), dst, picture.data());
        if (r != ICERR_OK) return r;
        if (!AllBytes(picture, fill)) probe.drawn = true;
    }
    return ICERR_OK;
}

}  // namespace

struct Trq4Session::State {
    host::Driver driver;
    std::unique_ptr<host::Codec> codec;
    BITMAPINFOHEADER src{};
    BITMAPINFOHEADER dst{};              // top-down
    bool ycbcr = false;                  // dst is one of the YCbCr destinations
    bool cornerCheck = false;
    std::vector<std::uint8_t> picture;   // top-down, kept between frames when not decoding in place
    std::size_t frameSize[2] = {0, 0};   // exact frame sizes of the two modes
    std::vector<std::uint32_t> palette;
    bool ready = false;                  // Begin succeeded
    bool begun = false;                  // the codec's sequence began (at the first frame)
    std::string failure;                 // why the sequence could not begin
};

Trq4Session::Trq4Session() : s_(std::make_unique<State>()) {}

Trq4Session::~Trq4Session() { End(); }

void Trq4Session::End() {
    if (s_->begun) s_->codec->DecompressEnd();
    s_->codec.reset();
    s_->picture = {};
    s_->palette.clear();
    s_->ready = s_->begun = s_->ycbcr = false;
    s_->failure.clear();
}

bool Trq4Session::begun() const { return s_->ready; }
bool Trq4Session::failed() const { return !s_->failure.empty(); }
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

std::size_t Trq4Session::DirectStride() const {
    const State& s = *s_;
    if (!s.ready || s.cornerCheck || s.ycbcr) return 0;
    return DibStride(s.dst.biWidth, s.dst.biBitCount);
}

std::string Trq4Session::Begin(int width, int height, const OutputFormat& output,
                               bool cornerCheck) {
    End();
    State& s = *s_;
    const int depth = output.bitCount;
    const bool ycbcr = IsYcbcr(output);
    const std::string what =
        std::to_string(width) + "x" + std::to_string(height) + " frames to " +
        (ycbcr ? host::FourCCString(output.compression) + " planes"
               : std::to_string(depth) + "-bit RGB");
    if (!s.driver.loaded()) return "the Tavrin driver did not load";
    const bool knownOutput =
        ycbcr ? (output.compression == kPlanes411.compression && depth == kPlanes411.bitCount) ||
                    (output.compression == kPlanes420.compression && depth == kPlanes420.bitCount)
              : depth == 8 || depth == 16 || depth == 24 || depth == 32;
    if (width < 4 || width % 4 != 0 || height < 2 || height % 2 != 0 || width > 16384 ||
        height > 16384 || !knownOutput) {
        return "a TRQ4 stream of " + what + " is not a format the codec decodes";
    }
    s.codec = std::make_unique<host::Codec>(s.driver, kTrq4);
    if (!s.codec->ok())
        return "the TRQ4 codec did not open (" + host::ResultText(s.codec->openError()) + ")";
    const LRESULT corner =
        s.codec->Send(ICM_TAVRIN_CORNER_CHECK,
                      cornerCheck ? ICM_TAVRIN_CORNER_CHECK_ON : ICM_TAVRIN_CORNER_CHECK_OFF);
    if (corner != ICERR_OK)
        return "the TRQ4 codec has no corner switch (" + host::ResultText(corner) + ")";
    s.cornerCheck = cornerCheck;
    const LRESULT allowed = AllowOutput(*s.codec, output);
    if (allowed != ICERR_OK)
        return "the TRQ4 codec has no YCbCr switch (" + host::ResultText(allowed) + ")";
    s.ycbcr = ycbcr;

    s.src = BITMAPINFOHEADER{};
    s.src.biSize = 40;
    s.src.biWidth = width;
    s.src.biHeight = height;
    s.src.biPlanes = 1;
    s.src.biBitCount = SourceDepth(output);
    s.src.biCompression = kTrq4;
    s.dst = DestinationHeader(output, width, height);
    LRESULT r = s.codec->DecompressQuery(&s.src, &s.dst);
    if (r != ICERR_OK)
        return "the TRQ4 codec refuses to decode " + what + " (" + host::ResultText(r) + ")";

    WidthProbe probe;
    r = ProbeWidth(s.driver, width, output, probe);
    if (r != ICERR_OK) return "the TRQ4 codec refuses " + what + " (" + host::ResultText(r) + ")";
    if (!probe.drawn) {
        return "the TRQ4 codec draws nothing for " + std::to_string(width) + "x" +
               std::to_string(height) + " frames";
    }
    for (int mode = 0; mode < 2; ++mode) {
        const std::uint64_t size =
            probe.first[mode] + std::uint64_t(height / 2 - 1) * probe.perPair[mode];
        if (size > 0x7FFFFFFFu) return "the TRQ4 frames of " + what + " do not fit 31 bits";
        s.frameSize[mode] = std::size_t(size);
    }
    s.src.biSizeImage = DWORD(s.frameSize[1]);

    if (!ycbcr && depth == 8) {
        host::Format pal(s.dst, 256);
        BITMAPINFOHEADER src = s.src;
        r = s.codec->Send(ICM_DECOMPRESS_GET_PALETTE, &src, pal.bytes.data());
        const DWORD used = pal.header()->biClrUsed;
        if (r != ICERR_OK || used == 0 || used > 256)
            return "the TRQ4 codec gave no palette for 8-bit pictures";
        s.palette.clear();
        for (DWORD i = 0; i < used; ++i) {
            const RGBQUAD& c = pal.colours()[i];
            s.palette.push_back(std::uint32_t(c.rgbRed) << 16 | std::uint32_t(c.rgbGreen) << 8 |
                                c.rgbBlue);
        }
    }
    s.ready = true;
    return {};
}

std::string Trq4Session::CheckFrame(const std::uint8_t* frame, std::size_t size) const {
    const State& s = *s_;
    if (!s.ready) return "no TRQ4 stream format was set";
    if (size < 4)
        return "the frame holds " + std::to_string(size) + " bytes, less than its mode word";
    const unsigned mode = frame[0];
    if (mode > 1)
        return "the frame's mode " + std::to_string(mode) + " is not a TRQ4 mode (0 or 1)";
    if (size < s.frameSize[mode]) {
        return "the frame holds " + std::to_string(size) + " bytes where a " +
               std::to_string(s.src.biWidth) + "x" + std::to_string(s.src.biHeight) +
               " frame needs " + std::to_string(s.frameSize[mode]);
    }
    return {};
}

std::string Trq4Session::Prepare(const std::uint8_t* frame, std::size_t size) {
    State& s = *s_;
    if (!s.failure.empty()) return s.failure;
    std::string error = CheckFrame(frame, size);
    if (!error.empty()) return error;
    // The codec's buffers are obtained with the first frame that proves the stream's size.
    if (!s.begun) {
        const LRESULT r = s.codec->DecompressBegin(&s.src, &s.dst);
        if (r != ICERR_OK) {
            s.failure = "the TRQ4 codec cannot begin decoding " + std::to_string(s.src.biWidth) +
                        "x" + std::to_string(s.src.biHeight) + " frames (" +
                        host::ResultText(r) + ")";
            return s.failure;
        }
        s.begun = true;
    }
    s.src.biSizeImage = DWORD(size);
    return {};
}

std::string Trq4Session::DecodeInto(const std::uint8_t* frame, std::uint8_t* bits) {
    State& s = *s_;
    const LRESULT r = s.codec->Decompress(s.src, frame, s.dst, bits);
    if (r != ICERR_OK) return "the TRQ4 codec refused the frame (" + host::ResultText(r) + ")";
    return {};
}

// The session's own picture, kept between frames; black before the first is drawn.
std::uint8_t* Trq4Session::OwnPicture() {
    State& s = *s_;
    if (s.picture.empty()) {
        const std::size_t luma = std::size_t(s.dst.biWidth) * std::size_t(s.src.biHeight);
        s.picture.assign(s.dst.biSizeImage, 0);
        if (s.ycbcr) {
            std::fill(s.picture.begin(), s.picture.begin() + std::ptrdiff_t(luma), 16);
            std::fill(s.picture.begin() + std::ptrdiff_t(luma), s.picture.end(), 128);
        }
    }
    return s.picture.data();
}

bool Trq4Session::PlanesInPlace(const Planes& p) const {
    const State& s = *s_;
    if (!s.ready || s.cornerCheck || !s.ycbcr) return false;
    const std::size_t w = std::size_t(s.src.biWidth), h = std::size_t(s.src.biHeight);
    const auto at = [&p](int i) { return reinterpret_cast<std::uintptr_t>(p.data[i]); };
    if (p.stride[0] != w || at(1) != at(0) + w * h) return false;
    if (s.dst.biCompression == kPlanes420.compression) {
        // Exactly the driver's layout: packed rows, U then V.
        return p.stride[1] == w / 2 && p.stride[2] == w / 2 && at(2) == at(1) + (w / 2) * (h / 2);
    }
    // The packed T4PL planes fit before V, and the 4:1:1 U plane's rows end before it.
    return p.stride[1] >= w / 4 && p.stride[2] >= w / 4 && at(2) >= at(1) + (w / 4) * h &&
           at(2) >= at(1) + p.stride[1] * h;
}

std::string Trq4Session::DecodePlanes(const std::uint8_t* frame, std::size_t size,
                                      const Planes& picture) {
    State& s = *s_;
    if (s.ready && !s.ycbcr) return "the session decodes to RGB, not to planes";
    std::string error = Prepare(frame, size);
    if (!error.empty()) return error;
    const int w = s.src.biWidth, h = s.src.biHeight;
    const bool is411 = s.dst.biCompression == kPlanes411.compression;
    if (PlanesInPlace(picture)) {
        error = DecodeInto(frame, picture.data[0]);
        if (error.empty() && is411) SpreadChromaInPlace(picture, w, h);
        return error;
    }
    std::uint8_t* own = OwnPicture();
    error = DecodeInto(frame, own);
    if (!error.empty()) return error;
    const std::size_t luma = std::size_t(w) * std::size_t(h);
    CopyRows(own, std::size_t(w), picture.data[0], picture.stride[0], std::size_t(w), h, 1);
    // 4:1:1: h/2 rows of w/4, each used twice; 4:2:0: h/2 rows of w/2.
    const std::size_t cw = std::size_t(w) / (is411 ? 4 : 2);
    const std::uint8_t* chroma = own + luma;
    for (int i = 1; i <= 2; ++i, chroma += cw * std::size_t(h / 2))
        CopyRows(chroma, cw, picture.data[i], picture.stride[i], cw, h / 2, is411 ? 2 : 1);
    return {};
}

std::string Trq4Session::Decode(const std::uint8_t* frame, std::size_t size, std::uint8_t* picture,
                                std::size_t stride, PixelLayout layout) {
    State& s = *s_;
    if (s.ycbcr) return "the session decodes to planes, not to RGB";
    const int depth = s.src.biBitCount;
    if (s.ready && layout != PixelLayout::Codec && depth != 8 && depth != 24) {
        return "no 24-bit layout for " + std::to_string(depth) + "-bit pictures";
    }
    std::string error = Prepare(frame, size);
    if (!error.empty()) return error;
    const std::size_t dibStride = DibStride(s.dst.biWidth, s.dst.biBitCount);
    if (layout == PixelLayout::Codec && stride == DirectStride()) return DecodeInto(frame, picture);
    error = DecodeInto(frame, OwnPicture());
    if (!error.empty()) return error;

    const int h = s.src.biHeight;
    const std::size_t rowBytes = RowBytes(layout);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* from = s.picture.data() + std::size_t(y) * dibStride;
        std::uint8_t* to = picture + std::size_t(y) * stride;
        if (layout == PixelLayout::Codec || (layout == PixelLayout::Bgr24 && depth == 24)) {
            std::memcpy(to, from, rowBytes);
            continue;
        }
        // B,G,R from the palette or the row; R,G,B the other way round.
        const int b = layout == PixelLayout::Bgr24 ? 0 : 2;
        for (int x = 0; x < s.src.biWidth; ++x, to += 3) {
            std::uint32_t c;  // 0x00RRGGBB
            if (depth == 8) {
                c = from[x] < s.palette.size() ? s.palette[from[x]] : 0;
            } else {
                const std::uint8_t* p = from + 3 * x;
                c = std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
            }
            to[b] = std::uint8_t(c);
            to[1] = std::uint8_t(c >> 8);
            to[2 - b] = std::uint8_t(c >> 16);
        }
    }
    return {};
}

}  // namespace tv::plugin
