// SPDX-License-Identifier: MIT
#include "codecs/raw/i420_codec.h"

#include "codecs/raw/raw_rules.h"
#include "codecs/raw/raw_state.h"
#include "codecs/raw/raw_ycbcr.h"
#include "pixel/converters.h"

namespace tv {
namespace {

LRESULT SetState(InstanceBase* inst, const void* buffer, LPARAM size) {
    return RawSetState(inst, buffer, size, kHandlerI420);
}

LRESULT CompressFrame(InstanceBase* inst, const ICCOMPRESS& frame) {
    return RawCompressFrame(kRawI420, inst, frame, RgbToI420Frame);
}

LRESULT DecompressFrame(InstanceBase* inst, const DecompressRequest& req) {
    // A YCbCr destination (only a begin with the instance's switch on accepts one).
    if (YcbcrLayoutOfTag(req.dst->biCompression) != YcbcrLayout::kNone)
        return RawDecompressYcbcr(kRawI420, inst, req);
    // The destination was checked against the frame only at the begin; the source must
    // hold the whole frame.
    if (!RawFrameAcceptable(kRawI420, inst, req)) return ICERR_BADFORMAT;
    const FrameSize size = SourceSize(*req.src);
    const RgbOutput out = Rgb24Destination(*req.dst, req.dstBits, size.h);
    const auto* frame = static_cast<const std::uint8_t*>(req.srcBits);
    const int w = size.w, h = size.h;
    // The "MMX" converter works on blocks of 4 x 2 pixels; other sizes take the
    // portable path, which handles a last odd row or column.
    if (inst->options.words[kUseMmxWord] != 0 && w >= 4 && w % 4 == 0 && h >= 2 && h % 2 == 0) {
        // Planes read from their last rows upwards, so that the converter writes the
        // bottom picture row first, as the portable path does.
        const std::size_t q = std::size_t(w) * h / 4;
        const std::uint8_t* y = frame + std::size_t(h - 1) * w;
        const std::uint8_t* u = frame + std::size_t(w) * h + std::size_t(h / 2 - 1) * (w / 2);
        pixel::ConvertMmx(PixelTableOfLevel(inst->decompressSimd), 24, y, u, u + q, w, h,
                          -std::intptr_t(w), -std::intptr_t(w / 2), out.bottom, out.upStep);
        return ICERR_OK;
    }
    I420ToRgb24Frame(frame, w, h, out, inst->decompressSimd);
    return ICERR_OK;
}

const CodecOps kOps = RawCodecOps<&kRawI420>({
    .handler = kHandlerI420,
    .name = u"I420",
    .description = u"Tavrin Video (I420)",
    .instanceSize = sizeof(RawInstance),
    .setState = SetState,
    .compressFrame = CompressFrame,
    .decompressSetup = nullptr,
    .decompressRelease = nullptr,
    .decompressFrame = DecompressFrame,
    .cornerCheck = false,
});

}  // namespace

LRESULT TV_WINAPI I420CodecProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                                LPARAM lParam2) {
    return RunCodecProc(kOps, driverId, driver, message, lParam1, lParam2);
}

}  // namespace tv
