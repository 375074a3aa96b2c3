// SPDX-License-Identifier: MIT
#include "codecs/raw/raw_rules.h"

#include <cstring>

#include "codecs/raw/raw_ycbcr_source.h"

namespace tv {

const RawFormat kRawI420 = {kTagI420, 12, I420FrameBytes, I420ReadBytes, ~1, ~1, YcbcrToI420Frame};
const RawFormat kRawYuy2 = {kTagYuy2, 16, Yuy2FrameBytes, Yuy2ReadBytes, ~1, ~0, YcbcrToYuy2Frame};
const RawFormat kRawYvu9 = {kTagYvu9, 9, Yvu9FrameBytes, Yvu9ReadBytes, ~3, ~1, YcbcrToYvu9Frame};

namespace {

// True when rows x rowBytes bytes fit in 31 bits (a test that cannot overflow).
bool Fits31Bits(std::uint64_t rowBytes, std::uint64_t rows) {
    return rowBytes == 0 || rows <= 0x7FFFFFFFu / rowBytes;
}

// The coded size of an RGB input; false when the input is not one a raw codec codes:
// a coded width of 0 (a frame of no columns, whose rows would still be walked), or a
// bitmap or frame that would not fit in 31 bits.
bool CodedSize(const RawFormat& f, const BITMAPINFOHEADER& in, LONG* w, LONG* h) {
    if (in.biWidth < 0) return false;
    *w = RoundWidth(in.biWidth);
    *h = LONG(AbsHeight(in) & ~std::int64_t(1));
    if (*w == 0 || AbsHeight(in) > 0x7FFFFFFF) return false;
    // The input bitmap itself must be addressable too.
    const std::uint64_t stride =
        ((std::uint64_t(in.biWidth) * in.biBitCount / 8) + 3) & ~std::uint64_t(3);
    if (!Fits31Bits(stride, std::uint64_t(AbsHeight(in)))) return false;
    return *h == 0 || f.frameBytes(*w, *h) != 0;
}

// A format copies the header's colour table, found biSize bytes after the header:
// more than 256 entries is no bitmap's table (and the room asked for might not fit a
// 32-bit answer), and no bitmap header is shorter than 40 or longer than 124 bytes.
constexpr DWORD kMaxColours = 256;
constexpr DWORD kMaxHeaderSize = 124;

bool RgbInputAccepted(const BITMAPINFOHEADER* in) {
    return in != nullptr && in->biCompression == BI_RGB && in->biClrUsed <= kMaxColours &&
           in->biSize >= 40 && in->biSize <= kMaxHeaderSize &&
           (in->biBitCount == 16 || in->biBitCount == 24 || in->biBitCount == 32);
}

// Copies the input header (40 bytes) and its colour table into out, with biSize 40.
void CopyFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, in, sizeof h);
    const DWORD colours = in->biClrUsed;
    const auto* table = reinterpret_cast<const std::uint8_t*>(in) + in->biSize;
    // The caller's buffer was sized from the same biClrUsed (the first call's answer).
    std::memmove(reinterpret_cast<std::uint8_t*>(out) + 40, table, std::size_t(colours) * 4);
    h.biSize = 40;
    std::memcpy(out, &h, sizeof h);
}

}  // namespace

namespace {

// The coded size of a YCbCr source; false when the source is refused or has no coded
// column.
bool YcbcrCodedSize(const RawFormat& f, const BITMAPINFOHEADER* in, LONG* w, LONG* h) {
    if (in == nullptr || !YcbcrSourceAccepted(*in)) return false;
    *w = in->biWidth & f.ycbcrWidthMask;
    *h = LONG(AbsHeight(*in)) & f.ycbcrHeightMask;
    return *w != 0 && (*h == 0 || f.frameBytes(*w, *h) != 0);
}

// The answer of a query once the coded size is known.
LRESULT OutputMatches(const RawFormat& f, const BITMAPINFOHEADER* out, LONG w, LONG h) {
    if (out == nullptr) return ICERR_OK;
    if (out->biCompression != f.tag || out->biBitCount != f.bitCount || out->biSize != 40 ||
        out->biWidth != w || out->biHeight != h) {
        return ICERR_BADFORMAT;
    }
    return ICERR_OK;
}

// The coded format of an input of coded size w x h.
void WriteCodedFormat(const RawFormat& f, const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out,
                      LONG w, LONG h) {
    CopyFormat(in, out);
    out->biWidth = w;
    out->biHeight = h;
    out->biBitCount = f.bitCount;
    out->biCompression = f.tag;
    out->biSizeImage = f.frameBytes(w, h);
}

}  // namespace

LRESULT RawYcbcrCompressQuery(const RawFormat& f, const BITMAPINFOHEADER* in,
                              const BITMAPINFOHEADER* out) {
    LONG w = 0, h = 0;
    if (!YcbcrCodedSize(f, in, &w, &h)) return ICERR_BADFORMAT;
    return OutputMatches(f, out, w, h);
}

LRESULT RawYcbcrCompressGetFormat(const RawFormat& f, const BITMAPINFOHEADER* in,
                                  BITMAPINFOHEADER* out) {
    LONG w = 0, h = 0;
    if (!YcbcrCodedSize(f, in, &w, &h)) return ICERR_BADFORMAT;
    if (out == nullptr) return LRESULT(40 + 4 * std::int64_t(in->biClrUsed));
    WriteCodedFormat(f, in, out, w, h);
    return ICERR_OK;
}

LRESULT RawYcbcrCompressGetSize(const RawFormat& f, const BITMAPINFOHEADER* in,
                                const BITMAPINFOHEADER* out) {
    if (out != nullptr) return RawCompressGetSize(f, in, out);
    LONG w = 0, h = 0;
    if (!YcbcrCodedSize(f, in, &w, &h)) return 0;
    return LRESULT(f.frameBytes(w, h));
}

LRESULT RawCompressQuery(const RawFormat& f, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
    if (!RgbInputAccepted(in)) return ICERR_BADFORMAT;
    LONG w = 0, h = 0;
    if (!CodedSize(f, *in, &w, &h)) return ICERR_BADFORMAT;
    return OutputMatches(f, out, w, h);
}

LRESULT RawCompressGetFormat(const RawFormat& f, const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) {
    const LRESULT result = RawCompressQuery(f, in, nullptr);
    if (result != ICERR_OK) return result;
    if (out == nullptr) return LRESULT(40 + 4 * std::int64_t(in->biClrUsed));
    LONG w = 0, h = 0;
    CodedSize(f, *in, &w, &h);
    WriteCodedFormat(f, in, out, w, h);
    return ICERR_OK;
}

LRESULT RawCompressGetSize(const RawFormat& f, const BITMAPINFOHEADER* in,
                           const BITMAPINFOHEADER* out) {
    if (out != nullptr) {
        if (out->biWidth < 0 || out->biHeight < 0) return 0;
        return LRESULT(f.frameBytes(out->biWidth, out->biHeight));
    }
    LONG w = 0, h = 0;
    if (!RgbInputAccepted(in) || !CodedSize(f, *in, &w, &h)) return 0;
    return LRESULT(f.frameBytes(w, h));
}

LRESULT RawInputCheck(const RawFormat& f, const BITMAPINFOHEADER* src) {
    if (src == nullptr || src->biBitCount != f.bitCount || src->biCompression != f.tag ||
        src->biSize != 40 || src->biClrUsed > kMaxColours) {
        return ICERR_BADFORMAT;
    }
    if (src->biWidth < 0 || AbsHeight(*src) > 0x7FFFFFFF) return ICERR_BADFORMAT;
    if (src->biWidth > 0 && src->biHeight != 0 && f.frameBytes(src->biWidth, AbsHeight(*src)) == 0) {
        return ICERR_BADFORMAT;
    }
    // The 24-bit destination of this size must be addressable as well.
    const std::uint64_t stride = ((std::uint64_t(src->biWidth) * 3) + 3) & ~std::uint64_t(3);
    if (!Fits31Bits(stride, std::uint64_t(AbsHeight(*src)))) return ICERR_BADFORMAT;
    return ICERR_OK;
}

bool RawFrameAcceptable(const RawFormat& f, const InstanceBase* inst, const DecompressRequest& req) {
    if (!FrameMatchesBegin(inst, req)) return false;
    // A source that says how many bytes it holds must hold what the conversion reads
    // (a writer may store the planes' own size, below the header formula's); 0 is what
    // hosts leave there, and means the frame's own size.
    const DWORD given = req.src->biSizeImage;
    return given == 0 || given >= f.readBytes(req.src->biWidth, AbsHeight(*req.src));
}

LRESULT RawCompressFrame(const RawFormat& f, const InstanceBase* inst, const ICCOMPRESS& frame,
                         void (*convert)(const RgbInput& in, std::uint8_t* out, SimdLevel level)) {
    if (YcbcrSourceOf(inst, frame.lpbiInput) != YcbcrLayout::kNone) {
        // The query that ran before the frame has accepted the source.
        LONG w = 0, h = 0;
        if (!YcbcrCodedSize(f, frame.lpbiInput, &w, &h)) return ICERR_BADFORMAT;
        const YcbcrSource s = DescribeYcbcrSource(*frame.lpbiInput, frame.lpInput);
        f.fromYcbcr(s, int(w), int(h), static_cast<std::uint8_t*>(frame.lpOutput), inst->compressSimd);
        frame.lpbiOutput->biSizeImage = f.frameBytes(w, h);
        return ICERR_OK;
    }
    const SimdLevel level = inst->compressSimd;
    RgbInput in;
    if (!DescribeRgbInput(*frame.lpbiInput, frame.lpInput, &in)) return ICERR_BADFORMAT;
    convert(in, static_cast<std::uint8_t*>(frame.lpOutput), level);
    // Hosts take the frame's size from here.
    frame.lpbiOutput->biSizeImage = f.frameBytes(in.width, in.height);
    return ICERR_OK;
}

LRESULT RawDecompressQuery(const RawFormat& f, const DecompressRequest& req) {
    const LRESULT result = RawInputCheck(f, req.src);
    if (result != ICERR_OK) return result;
    const std::int64_t w = req.src->biWidth;
    const std::int64_t h = AbsHeight(*req.src);
    const std::int64_t dxSrc = req.dxSrc == -1 ? w : req.dxSrc;
    const std::int64_t dySrc = req.dySrc == -1 ? h : Magnitude(req.dySrc);
    if (req.xSrc != 0 || req.ySrc != 0 || dxSrc != w || dySrc != h) return ICERR_BADPARAM;
    if (req.dst == nullptr) return ICERR_OK;
    const BITMAPINFOHEADER& dst = *req.dst;
    if (dst.biCompression != BI_RGB || dst.biBitCount != 24 || dst.biSize != 40) {
        return ICERR_BADFORMAT;
    }
    // No raw codec stretches: the bitmap itself must have the frame's size, and so must
    // the destination rectangle.
    if (dst.biWidth != w || AbsHeight(dst) != h) return ICERR_BADFORMAT;
    const std::int64_t dxDst = req.dxDst == -1 ? dst.biWidth : req.dxDst;
    const std::int64_t dyDst = req.dyDst == -1 ? AbsHeight(dst) : req.dyDst;
    if (dxDst != w || dyDst != h) return ICERR_BADFORMAT;
    return ICERR_OK;
}

LRESULT RawDecompressGetFormat(const RawFormat& f, const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) {
    const LRESULT result = RawInputCheck(f, in);
    if (result != ICERR_OK) return result;
    if (out == nullptr) return LRESULT(40 + 4 * std::int64_t(in->biClrUsed));
    CopyFormat(in, out);
    out->biCompression = BI_RGB;
    out->biBitCount = 24;
    out->biSizeImage =
        DWORD(((std::int64_t(in->biWidth) + 3) & ~std::int64_t(3)) * AbsHeight(*in) * 3);
    return ICERR_OK;
}

LRESULT RawDecompressGetPalette(const RawFormat& f, const BITMAPINFOHEADER* in) {
    const LRESULT result = RawInputCheck(f, in);
    if (result != ICERR_OK) return result;
    return ICERR_BADFORMAT;
}

FrameSize SourceSize(const BITMAPINFOHEADER& src) {
    return FrameSize{int(src.biWidth), int(AbsHeight(src))};
}

RgbOutput Rgb24Destination(const BITMAPINFOHEADER& dst, void* bits, int h) {
    const std::intptr_t stride = std::intptr_t(DibStride64(dst.biWidth, 24));
    auto* base = static_cast<std::uint8_t*>(bits);
    if (dst.biHeight < 0 && h > 0) {  // top-down: the bottom row is the last in memory
        return RgbOutput{base + std::intptr_t(h - 1) * stride, -stride};
    }
    return RgbOutput{base, stride};
}

}  // namespace tv
