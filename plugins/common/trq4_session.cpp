#include "trq4_session.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "tavrin/messages.h"

namespace tv::plugin {

namespace {

constexpr FOURCC kTrq4 = MakeFourCC('t', 'r', 'q', '4');

std::size_t DibStride(int width, int depth) {
    return ((std::size_t(width) * std::size_t(depth) + 31) / 32) * 4;
}

bool AllBytes(const std::vector<std::uint8_t>& v, std::uint8_t value) {
    for (std::uint8_t b : v)
        if (b != value) return false;
    return true;
}

// The destination header of `output` for pictures of width x height, top-down.
BITMAPINFOHEADER DestinationHeader(const OutputFormat& output, int width, int height) {
    BITMAPINFOHEADER h = host::RgbHeader(width, -height, WORD(output.bitCount));
    h.biCompression = output.compression;
    return h;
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
    src.biBitCount = WORD(output.bitCount);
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
    s_->ready = s_->begun = false;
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
    if (layout != PixelLayout::Codec) return w * 3;
    return (w * s_->src.biBitCount + 7) / 8;
}

std::size_t Trq4Session::DirectStride() const {
    const State& s = *s_;
    if (!s.ready || s.cornerCheck) return 0;
    return DibStride(s.dst.biWidth, s.dst.biBitCount);
}

std::string Trq4Session::Begin(int width, int height, const OutputFormat& output,
                               bool cornerCheck) {
    End();
    State& s = *s_;
    const int depth = output.bitCount;
    const std::string what = std::to_string(width) + "x" + std::to_string(height) + " frames to " +
                             std::to_string(depth) + "-bit RGB";
    if (!s.driver.loaded()) return "the Tavrin driver did not load";
    if (width < 4 || width % 4 != 0 || height < 2 || height % 2 != 0 || width > 16384 ||
        height > 16384 || output.compression != 0 ||
        (depth != 8 && depth != 16 && depth != 24 && depth != 32)) {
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

    s.src = BITMAPINFOHEADER{};
    s.src.biSize = 40;
    s.src.biWidth = width;
    s.src.biHeight = height;
    s.src.biPlanes = 1;
    s.src.biBitCount = WORD(depth);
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

    if (depth == 8) {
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

std::string Trq4Session::Decode(const std::uint8_t* frame, std::size_t size, std::uint8_t* picture,
                                std::size_t stride, PixelLayout layout) {
    State& s = *s_;
    if (!s.failure.empty()) return s.failure;
    std::string error = CheckFrame(frame, size);
    if (!error.empty()) return error;
    const int depth = s.src.biBitCount;
    if (layout != PixelLayout::Codec && depth != 8 && depth != 24) {
        return "no 24-bit layout for " + std::to_string(depth) + "-bit pictures";
    }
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
    const std::size_t dibStride = DibStride(s.dst.biWidth, s.dst.biBitCount);
    if (layout == PixelLayout::Codec && stride == DirectStride()) {
        const LRESULT r = s.codec->Decompress(s.src, frame, s.dst, picture);
        if (r != ICERR_OK) return "the TRQ4 codec refused the frame (" + host::ResultText(r) + ")";
        return {};
    }
    if (s.picture.empty()) s.picture.assign(s.dst.biSizeImage, 0);
    const LRESULT r = s.codec->Decompress(s.src, frame, s.dst, s.picture.data());
    if (r != ICERR_OK) return "the TRQ4 codec refused the frame (" + host::ResultText(r) + ")";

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
