// SPDX-License-Identifier: MIT
#include "codecs/raw/yuy2_codec.h"

#include <algorithm>
#include <cstring>

#include "codecs/common/work_buffers.h"
#include "codecs/raw/raw_rules.h"
#include "codecs/raw/raw_state.h"
#include "codecs/raw/raw_ycbcr.h"
#include "pixel/converters.h"
#include "pixel/output_stage.h"

namespace tv {
namespace {

// The planar working frame of a decompression sequence, sized at the begin. Frames
// whose width is a multiple of 4 and whose height is even go through the output stage
// straight into the destination, a band of rows at a time (the planar frame holds one
// band). Others are unpacked into a frame padded to such a
// size (the missing columns and rows repeat the last ones) and converted a band of rows
// at a time into bandRgb, whose rows are copied to the destination, so that the stage
// sees only shapes it handles, nothing is read past the source or written past the
// destination, and the working memory stays close to the frame's own size.
struct Yuy2DecodeBuffers {
    std::uint8_t* workFrame;  // Y plane (direct path: of one band, then the stage's widened chroma)
    std::uint8_t* cbPlane;
    std::uint8_t* crPlane;
    std::uint8_t* bandWork;  // padded path: the output stage's workFrame for one band
    std::uint8_t* bandRgb;   // padded path: one band as a bottom-up 24-bit bitmap
    int padW;                // planar frame size
    int padH;
    int bandRows;  // rows per band (direct path: of the planar frame, padded: of bandRgb)
};

// Bytes of a band's RGB bitmap the padded path aims at (at least two rows).
constexpr std::uint64_t kBandBytes = 1 << 16;
// Room after the last chroma row of the padded path, for kernels that read a little
// past the samples they use.
constexpr std::uint64_t kChromaSlack = 32;

// The blocks a sequence for a w x h frame needs, in bytes (0: not needed).
struct Yuy2Work {
    bool direct;
    std::uint64_t padW, padH, bandRows;
    std::uint64_t workFrame, chroma, bandWork, bandRgb;
};

bool Direct(std::uint64_t w, std::uint64_t h) {
    return w >= 4 && w % 4 == 0 && h >= 2 && h % 2 == 0;
}

// Bytes of the planar rows, source rows and destination rows of one band of the direct
// path (about 7 bytes a pixel): small enough to stay in the second-level cache.
constexpr std::uint64_t kDirectBandBytes = 1 << 18;

// Rows per band of the direct path for a frame w pixels wide and h rows high: even, a
// multiple of 16 (whole bands of the output stage) when there is room for 16.
std::uint64_t DirectBandRows(std::uint64_t w, std::uint64_t h) {
    std::uint64_t rows = std::min(h, kDirectBandBytes / (7 * w));
    rows = rows >= 16 ? rows & ~std::uint64_t(15)
                      : std::max<std::uint64_t>(2, rows & ~std::uint64_t(1));
    return std::min(rows, h);
}

Yuy2Work WorkFor(std::uint64_t w, std::uint64_t h) {
    Yuy2Work k{};
    k.direct = Direct(w, h);
    const std::uint64_t W = k.direct ? w : std::max<std::uint64_t>(4, (w + 3) & ~std::uint64_t(3));
    const std::uint64_t H = k.direct ? h : std::max<std::uint64_t>(2, (h + 1) & ~std::uint64_t(1));
    k.padW = W;
    k.padH = H;
    if (k.direct) {
        // One band of rows (at least the four the corner check of a YCbCr destination
        // unpacks): its luma, then the output stage's widened chroma; its chroma rows.
        k.bandRows = DirectBandRows(W, H);
        const std::uint64_t rows = std::max(k.bandRows, std::min<std::uint64_t>(H, 4));
        k.workFrame = W * rows + 2 * ((W / 2) * (rows / 2));
        k.chroma = ((W / 4 + 7) & ~std::uint64_t(7)) * (rows / 2);
        return k;
    }
    k.bandRows = std::min(H, std::max<std::uint64_t>(2, (kBandBytes / (3 * W)) & ~std::uint64_t(1)));
    k.workFrame = W * H;
    k.chroma = (W / 4) * (H / 2) + kChromaSlack;
    k.bandWork = W * k.bandRows + 2 * ((W / 2) * (k.bandRows / 2));
    k.bandRgb = 3 * W * k.bandRows;
    return k;
}

// The blocks of a sequence and its record (slots of b, or only counted when b is null).
WorkTable Yuy2Table(Yuy2DecodeBuffers* b, const Yuy2Work& k) {
    WorkTable t;
    t.Add(nullptr, sizeof(Yuy2DecodeBuffers));
    t.Add(SlotOf(b, &Yuy2DecodeBuffers::workFrame), k.workFrame);
    t.Add(SlotOf(b, &Yuy2DecodeBuffers::cbPlane), k.chroma);
    t.Add(SlotOf(b, &Yuy2DecodeBuffers::crPlane), k.chroma);
    t.Add(SlotOf(b, &Yuy2DecodeBuffers::bandWork), k.bandWork);
    t.Add(SlotOf(b, &Yuy2DecodeBuffers::bandRgb), k.bandRgb);
    return t;
}

// The sequence's working memory must fit in 31 bits.
bool WorkFits(const BITMAPINFOHEADER& src) {
    if (src.biWidth <= 0 || src.biHeight == 0) return true;  // nothing to unpack
    return Yuy2Table(nullptr, WorkFor(std::uint64_t(src.biWidth), std::uint64_t(AbsHeight(src)))).Fits();
}

struct Yuy2Instance {
    RawInstance raw;
    Yuy2DecodeBuffers* decodeBuffers;
};

Yuy2Instance* Self(InstanceBase* inst) { return reinterpret_cast<Yuy2Instance*>(inst); }

LRESULT SetState(InstanceBase* inst, const void* buffer, LPARAM size) {
    return RawSetState(inst, buffer, size, kHandlerYuy2);
}

LRESULT CompressFrame(InstanceBase* inst, const ICCOMPRESS& frame) {
    return RawCompressFrame(kRawYuy2, inst, frame, RgbToYuy2Frame);
}

LRESULT DecompressQuery(InstanceBase* inst, const DecompressRequest& req) {
    const LRESULT result = RawDecompressQueryFor(kRawYuy2, inst, req);
    if (result != ICERR_OK) return result;
    return WorkFits(*req.src) ? ICERR_OK : ICERR_BADFORMAT;
}

void ReleaseBuffers(InstanceBase* inst) {
    Yuy2DecodeBuffers* buffers = Self(inst)->decodeBuffers;
    if (buffers == nullptr) return;
    ReleaseWorkTable(Yuy2Table(buffers, Yuy2Work{}));
    ReleaseWorkBuffer(buffers);
    Self(inst)->decodeBuffers = nullptr;
}

bool DecompressSetup(InstanceBase* inst, const DecompressRequest& req) {
    ApplyMmxChoice(inst);
    ReleaseBuffers(inst);  // a begin inside a begun sequence replaces its buffers
    auto* buffers = static_cast<Yuy2DecodeBuffers*>(AllocWorkBuffer(sizeof(Yuy2DecodeBuffers)));
    if (buffers == nullptr) return false;
    std::memset(buffers, 0, sizeof *buffers);
    Self(inst)->decodeBuffers = buffers;
    // The query has made the destination's width and |height| those of the source, and
    // bounded the blocks below.
    if (req.dst->biWidth <= 0 || req.dst->biHeight == 0) return true;  // nothing to draw
    const Yuy2Work k = WorkFor(std::uint64_t(req.dst->biWidth), std::uint64_t(AbsHeight(*req.dst)));
    buffers->padW = int(k.padW);
    buffers->padH = int(k.padH);
    buffers->bandRows = int(k.bandRows);
    if (!AllocWorkTable(Yuy2Table(buffers, k))) {
        ReleaseBuffers(inst);
        return false;
    }
    return true;
}

// Completes the padded planar frame around what UnpackYuy2Frame wrote: the luma of the
// columns and the row outside whole groups and row pairs (it exists in the source),
// then the padding, which repeats the last column and row; chroma blocks that have no
// whole group or row pair take the nearest block that has one (neutral if none does).
void CompletePadded(const std::uint8_t* src, int w, int h, const Yuy2DecodeBuffers& b) {
    const int pw = b.padW, ph = b.padH;
    std::uint8_t* y = b.workFrame;
    const std::size_t rowBytes = std::size_t(w) * 2;
    const int unpackedRows = 2 * (h / 2);
    for (int r = 0; r < h; ++r) {
        std::uint8_t* yr = y + std::size_t(r) * pw;
        const std::uint8_t* s = src + std::size_t(r) * rowBytes;
        for (int c = r < unpackedRows ? 4 * (w / 4) : 0; c < w; ++c) yr[c] = s[2 * c];
        std::memset(yr + w, yr[w - 1], std::size_t(pw - w));
    }
    for (int r = h; r < ph; ++r)
        std::memcpy(y + std::size_t(r) * pw, y + std::size_t(h - 1) * pw, std::size_t(pw));
    const int cs = pw / 4;             // chroma row length of the padded frame
    const int cw = w / 4, ch = h / 2;  // blocks that were unpacked
    for (std::uint8_t* plane : {b.cbPlane, b.crPlane}) {
        if (cw == 0 || ch == 0) {
            std::memset(plane, 128, std::size_t(cs) * (ph / 2));
            continue;
        }
        for (int r = 0; r < ch; ++r) {
            std::uint8_t* row = plane + std::size_t(r) * cs;
            std::memset(row + cw, row[cw - 1], std::size_t(cs - cw));
        }
        for (int r = ch; r < ph / 2; ++r) {
            std::memcpy(plane + std::size_t(r) * cs, plane + std::size_t(ch - 1) * cs,
                        std::size_t(cs));
        }
    }
}

// The padded path: the corner check on the whole padded picture, as the stage would
// make it, then the picture band by band (even rows, so that chroma rows stay whole)
// with the check off. Every step of the stage works on single rows or row pairs, so the
// bands give the bytes the whole frame would.
void DrawPadded(InstanceBase* inst, const DecompressRequest& req, const Yuy2DecodeBuffers& b, int w,
                int h) {
    const int pw = b.padW, ph = b.padH, cs = pw / 4;
    OutputOptions options = inst->options;
    if (options.words[kCornerCheckOffWord] == 0 &&
        !CornerCheck(std::uint32_t(ph), std::uint32_t(pw), b.workFrame, b.cbPlane, b.crPlane)) {
        return;  // a rejected picture leaves the destination as it was
    }
    options.words[kCornerCheckOffWord] = 1;
    const RgbOutput out = Rgb24Destination(*req.dst, req.dstBits, h);
    const std::size_t pitch = std::size_t(pw) * 3;
    const OutputBuffers stage{b.bandWork, nullptr, PixelTableOfLevel(inst->decompressSimd)};
    for (int r0 = 0; r0 < ph; r0 += b.bandRows) {
        const int rows = std::min(b.bandRows, ph - r0);
        std::memcpy(b.bandWork, b.workFrame + std::size_t(r0) * pw, std::size_t(rows) * pw);
        BITMAPINFOHEADER band = *req.src;
        band.biWidth = pw;
        band.biHeight = rows;
        BITMAPINFOHEADER rgb{};
        rgb.biSize = 40;
        rgb.biWidth = pw;
        rgb.biHeight = rows;
        rgb.biPlanes = 1;
        rgb.biBitCount = 24;
        rgb.biCompression = BI_RGB;
        rgb.biSizeImage = DWORD(pitch * std::size_t(rows));
        const std::size_t chroma = std::size_t(r0 / 2) * cs;
        if (RunOutputStage(b.bandWork, b.cbPlane + chroma, b.crPlane + chroma, options, stage, band,
                           rgb, b.bandRgb, 0, 0) != kOutputWritten) {
            return;
        }
        for (int t = 0; t < rows && r0 + t < h; ++t) {  // picture row r0 + t, from the top
            std::memcpy(out.bottom + std::intptr_t(h - 1 - (r0 + t)) * out.upStep,
                        b.bandRgb + std::size_t(rows - 1 - t) * pitch, std::size_t(w) * 3);
        }
    }
}

// The corner check of the RGB road, on the samples it would see, for a frame going to a
// YCbCr destination: a frame the stage takes whole has only its first and last row pairs
// unpacked (the check reads nothing else), a padded frame is unpacked and completed.
bool CornersAccepted(const InstanceBase* inst, const std::uint8_t* src, int w, int h,
                     const Yuy2DecodeBuffers& b) {
    const bool mmx = inst->options.words[kUseMmxWord] != 0;
    if (!Direct(std::uint64_t(w), std::uint64_t(h))) {
        UnpackYuy2Frame(src, w, h, b.workFrame, b.padW, b.cbPlane, b.crPlane, b.padW / 4, mmx,
                        inst->decompressSimd);
        CompletePadded(src, w, h, b);
        return CornerCheck(std::uint32_t(b.padH), std::uint32_t(b.padW), b.workFrame, b.cbPlane,
                           b.crPlane);
    }
    const int n = w / 4;
    UnpackYuy2Frame(src, w, 2, b.workFrame, w, b.cbPlane, b.crPlane, n, mmx, inst->decompressSimd);
    if (h == 2) return CornerCheck(2, std::uint32_t(w), b.workFrame, b.cbPlane, b.crPlane);
    UnpackYuy2Frame(src + std::size_t(h - 2) * 2 * std::size_t(w), w, 2, b.workFrame + 2 * w, w,
                    b.cbPlane + n, b.crPlane + n, n, mmx, inst->decompressSimd);
    return CornerCheck(4, std::uint32_t(w), b.workFrame, b.cbPlane, b.crPlane);
}

// The direct path: the corner check on the samples the stage would read (the first and
// last row pairs), then the picture a band of rows at a time, each unpacked into the
// start of the planar frame and taken by the output stage (check off) straight into its
// rows of the destination, so that a frame of any size passes through the cache once.
// The stage's steps work on single rows or row pairs, and the destination is 24-bit, so
// the bands give the bytes the whole frame would.
void DrawDirect(InstanceBase* inst, const DecompressRequest& req, const std::uint8_t* src, int w,
                int h, const Yuy2DecodeBuffers& b) {
    OutputOptions options = inst->options;
    if (options.words[kCornerCheckOffWord] == 0 && !CornersAccepted(inst, src, w, h, b)) {
        return;  // a rejected picture leaves the destination as it was
    }
    options.words[kCornerCheckOffWord] = 1;
    const bool mmx = options.words[kUseMmxWord] != 0;
    const OutputBuffers stage{b.workFrame, nullptr, PixelTableOfLevel(inst->decompressSimd)};
    const BITMAPINFOHEADER& dst = *req.dst;
    const std::size_t stride = std::size_t(DibStride64(dst.biWidth, dst.biBitCount));
    auto* base = static_cast<std::uint8_t*>(req.dstBits);
    const std::size_t rowBytes = std::size_t(w) * 2;
    for (int r0 = 0; r0 < h; r0 += b.bandRows) {
        const int rows = std::min(b.bandRows, h - r0);
        UnpackYuy2Frame(src + std::size_t(r0) * rowBytes, w, rows, b.workFrame, w, b.cbPlane,
                        b.crPlane, w / 4, mmx, inst->decompressSimd);
        // The stage reads the planar frame's size from a header with a positive height
        // (YUY2 frames are top-down whatever the sign).
        BITMAPINFOHEADER frame = *req.src;
        frame.biHeight = rows;
        // The band's rows of the destination: picture rows r0 .. r0 + rows - 1 from the
        // top, the last of them first in memory in a bottom-up bitmap.
        BITMAPINFOHEADER band = dst;
        const bool topDown = dst.biHeight < 0;
        band.biHeight = topDown ? -rows : rows;
        band.biSizeImage = DWORD(stride * std::size_t(rows));
        std::uint8_t* bits = base + (topDown ? std::size_t(r0) : std::size_t(h - r0 - rows)) * stride;
        if (RunOutputStage(b.workFrame, b.cbPlane, b.crPlane, options, stage, frame, band, bits, 0,
                           0) != kOutputWritten) {
            return;
        }
    }
}

LRESULT DecompressFrame(InstanceBase* inst, const DecompressRequest& req) {
    // The buffers were sized from the begin's headers: any other frame is refused.
    if (!RawFrameAcceptable(kRawYuy2, inst, req)) return ICERR_BADFORMAT;
    const Yuy2DecodeBuffers* b = Self(inst)->decodeBuffers;
    if (b == nullptr) return ICERR_BADFORMAT;
    const FrameSize size = SourceSize(*req.src);
    if (size.w == 0 || size.h == 0) return ICERR_OK;
    const auto* src = static_cast<const std::uint8_t*>(req.srcBits);
    // A YCbCr destination (only a begin with the instance's switch on accepts one).
    const YcbcrLayout layout = YcbcrLayoutOfTag(req.dst->biCompression);
    if (layout != YcbcrLayout::kNone) {
        if (!YcbcrDestinationHolds(*req.dst, layout, size.w, size.h)) return ICERR_BADFORMAT;
        // A rejected frame (corner check) leaves the destination as it was.
        if (inst->options.words[kCornerCheckOffWord] == 0 &&
            !CornersAccepted(inst, src, size.w, size.h, *b))
            return ICERR_OK;
        WriteRawYcbcr(kRawYuy2, src, size.w, size.h, layout, static_cast<std::uint8_t*>(req.dstBits),
                      PixelTableOfLevel(inst->decompressSimd));
        return ICERR_OK;
    }
    const bool mmx = inst->options.words[kUseMmxWord] != 0;
    if (Direct(std::uint64_t(size.w), std::uint64_t(size.h))) {
        DrawDirect(inst, req, src, size.w, size.h, *b);
        return ICERR_OK;
    }
    UnpackYuy2Frame(src, size.w, size.h, b->workFrame, b->padW, b->cbPlane, b->crPlane, b->padW / 4,
                    mmx, inst->decompressSimd);
    CompletePadded(src, size.w, size.h, *b);
    DrawPadded(inst, req, *b, size.w, size.h);
    return ICERR_OK;
}

const CodecOps kOps = RawCodecOps<&kRawYuy2>({
    .handler = kHandlerYuy2,
    .name = u"YUY2",
    .description = u"Tavrin Video (YUY2)",
    .instanceSize = sizeof(Yuy2Instance),
    .setState = SetState,
    .compressFrame = CompressFrame,
    .decompressQuery = DecompressQuery,
    .decompressSetup = DecompressSetup,
    .decompressRelease = ReleaseBuffers,
    .decompressFrame = DecompressFrame,
    .cornerCheck = true,
});

}  // namespace

LRESULT TV_WINAPI Yuy2CodecProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                                LPARAM lParam2) {
    return RunCodecProc(kOps, driverId, driver, message, lParam1, lParam2);
}

}  // namespace tv
