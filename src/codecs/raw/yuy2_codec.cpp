#include "codecs/raw/yuy2_codec.h"

#include <algorithm>
#include <cstring>

#include "codecs/raw/raw_rules.h"
#include "codecs/raw/raw_state.h"
#include "pixel/converters.h"
#include "pixel/output_stage.h"

namespace tv {
namespace {

// The planar working frame of a decompression sequence, sized at the begin. Frames
// whose width is a multiple of 4 and whose height is even go through the output stage
// straight into the destination. Others are unpacked into a frame padded to such a
// size (the missing columns and rows repeat the last ones), converted into rgbFrame and
// copied from there, so that the stage sees only shapes it handles and nothing is read
// past the source or written past the destination.
struct Yuy2DecodeBuffers {
    std::uint8_t* workFrame;  // Y plane, then the output stage's widened chroma
    std::uint8_t* cbPlane;
    std::uint8_t* crPlane;
    std::uint8_t* rgbFrame;   // padded path only: bottom-up 24-bit frame of padW x padH
    int padW;                 // planar frame size
    int padH;
};

struct Yuy2Instance {
    RawInstance raw;
    Yuy2DecodeBuffers* decodeBuffers;
};

Yuy2Instance* Self(InstanceBase* inst) { return reinterpret_cast<Yuy2Instance*>(inst); }

LRESULT SetState(InstanceBase* inst, const void* buffer, LPARAM size) {
    return RawSetState(inst, buffer, size, kHandlerYuy2);
}

LRESULT CompressFrame(InstanceBase* inst, const ICCOMPRESS& frame) {
    RgbInput in;
    if (!DescribeRgbInput(*frame.lpbiInput, frame.lpInput, &in)) return ICERR_BADFORMAT;
    RgbToYuy2Frame(in, static_cast<std::uint8_t*>(frame.lpOutput), inst->compressSimd);
    return ICERR_OK;
}

bool Direct(int w, int h) { return w >= 4 && w % 4 == 0 && h >= 2 && h % 2 == 0; }

void ReleaseBuffers(InstanceBase* inst) {
    Yuy2DecodeBuffers* buffers = Self(inst)->decodeBuffers;
    if (buffers == nullptr) return;
    ReleaseWorkBuffer(buffers->workFrame);
    ReleaseWorkBuffer(buffers->cbPlane);
    ReleaseWorkBuffer(buffers->crPlane);
    ReleaseWorkBuffer(buffers->rgbFrame);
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
    // The query has made the destination's width and |height| those of the source.
    const int w = req.dst->biWidth;
    const int h = int(AbsHeight(*req.dst));
    if (w == 0 || h == 0) return true;  // nothing to unpack, nothing to draw
    const bool direct = Direct(w, h);
    const int pw = direct ? w : std::max(4, (w + 3) & ~3);
    const int ph = direct ? h : std::max(2, (h + 1) & ~1);
    buffers->padW = pw;
    buffers->padH = ph;
    const std::size_t W = std::size_t(pw), H = std::size_t(ph);
    const std::size_t chroma = ((W / 4 + 7) & ~std::size_t(7)) * (H / 2);
    buffers->workFrame = static_cast<std::uint8_t*>(AllocWorkBuffer(W * H + 2 * ((W / 2) * (H / 2))));
    buffers->cbPlane = static_cast<std::uint8_t*>(AllocWorkBuffer(chroma));
    buffers->crPlane = static_cast<std::uint8_t*>(AllocWorkBuffer(chroma));
    if (!direct) buffers->rgbFrame = static_cast<std::uint8_t*>(AllocWorkBuffer(W * 3 * H));
    if (buffers->workFrame == nullptr || buffers->cbPlane == nullptr || buffers->crPlane == nullptr ||
        (!direct && buffers->rgbFrame == nullptr)) {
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
    for (int r = h; r < ph; ++r) std::memcpy(y + std::size_t(r) * pw, y + std::size_t(h - 1) * pw, std::size_t(pw));
    const int cs = pw / 4;              // chroma row length of the padded frame
    const int cw = w / 4, ch = h / 2;   // blocks that were unpacked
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
            std::memcpy(plane + std::size_t(r) * cs, plane + std::size_t(ch - 1) * cs, std::size_t(cs));
        }
    }
}

LRESULT DecompressFrame(InstanceBase* inst, const DecompressRequest& req) {
    // The buffers were sized from the begin's headers: any other frame is refused.
    if (!FrameMatchesBegin(inst, req)) return ICERR_BADFORMAT;
    const Yuy2DecodeBuffers* b = Self(inst)->decodeBuffers;
    if (b == nullptr) return ICERR_BADFORMAT;
    const FrameSize size = SourceSize(*req.src);
    if (size.w == 0 || size.h == 0) return ICERR_OK;
    const auto* src = static_cast<const std::uint8_t*>(req.srcBits);
    const bool mmx = inst->options.words[kUseMmxWord] != 0;
    const OutputBuffers stage{b->workFrame, nullptr, PixelKernelsFor(inst->decompressSimd)};
    // The stage reads the planar frame's size from a header with a positive height
    // (YUY2 frames are top-down whatever the sign).
    BITMAPINFOHEADER frame = *req.src;
    if (Direct(size.w, size.h)) {
        UnpackYuy2Frame(src, size.w, size.h, b->workFrame, size.w, b->cbPlane, b->crPlane,
                        size.w / 4, mmx, inst->decompressSimd);
        frame.biHeight = size.h;
        // A rejected frame (corner check) leaves the destination as it was.
        RunOutputStage(b->workFrame, b->cbPlane, b->crPlane, inst->options, stage, frame,
                       *req.dst, req.dstBits, 0, 0);
        return ICERR_OK;
    }
    UnpackYuy2Frame(src, size.w, size.h, b->workFrame, b->padW, b->cbPlane, b->crPlane,
                    b->padW / 4, mmx, inst->decompressSimd);
    CompletePadded(src, size.w, size.h, *b);
    frame.biWidth = b->padW;
    frame.biHeight = b->padH;
    BITMAPINFOHEADER rgb{};
    rgb.biSize = 40;
    rgb.biWidth = b->padW;
    rgb.biHeight = b->padH;
    rgb.biPlanes = 1;
    rgb.biBitCount = 24;
    rgb.biCompression = BI_RGB;
    rgb.biSizeImage = DWORD(b->padW) * 3 * DWORD(b->padH);
    if (RunOutputStage(b->workFrame, b->cbPlane, b->crPlane, inst->options, stage, frame, rgb,
                       b->rgbFrame, 0, 0) != kOutputWritten) {
        return ICERR_OK;
    }
    const RgbOutput out = Rgb24Destination(*req.dst, req.dstBits, size.h);
    const std::size_t pitch = std::size_t(b->padW) * 3;
    for (int i = 0; i < size.h; ++i) {  // picture row i, from the top
        std::memcpy(out.bottom + std::intptr_t(size.h - 1 - i) * out.upStep,
                    b->rgbFrame + std::size_t(b->padH - 1 - i) * pitch, std::size_t(size.w) * 3);
    }
    return ICERR_OK;
}

const CodecOps kOps = RawCodecOps<&kRawYuy2>({
    .handler = kHandlerYuy2,
    .name = u"YUY2",
    .description = u"Tavrin Video (YUY2)",
    .instanceSize = sizeof(Yuy2Instance),
    .setState = SetState,
    .compressFrame = CompressFrame,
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
