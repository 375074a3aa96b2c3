// SPDX-License-Identifier: MIT
#include "codecs/raw/yvu9_codec.h"

#include "codecs/raw/raw_rules.h"
#include "codecs/raw/raw_state.h"
#include "codecs/raw/raw_ycbcr.h"

namespace tv {
namespace {

LRESULT SetState(InstanceBase* inst, const void* buffer, LPARAM size) {
    return RawSetState(inst, buffer, size, kHandlerYvu9);
}

LRESULT CompressFrame(InstanceBase* inst, const ICCOMPRESS& frame) {
    return RawCompressFrame(kRawYvu9, inst, frame, RgbToYvu9Frame);
}

LRESULT DecompressFrame(InstanceBase* inst, const DecompressRequest& req) {
    // A YCbCr destination (only a begin with the instance's switch on accepts one).
    if (YcbcrLayoutOfTag(req.dst->biCompression) != YcbcrLayout::kNone)
        return RawDecompressYcbcr(kRawYvu9, inst, req);
    // The destination was checked against the frame only at the begin; the source must
    // hold the whole frame.
    if (!RawFrameAcceptable(kRawYvu9, inst, req)) return ICERR_BADFORMAT;
    const FrameSize size = SourceSize(*req.src);
    const RgbOutput out = Rgb24Destination(*req.dst, req.dstBits, size.h);
    Yvu9ToRgb24Frame(static_cast<const std::uint8_t*>(req.srcBits), size.w, size.h, out,
                     inst->decompressSimd);
    return ICERR_OK;
}

const CodecOps kOps = RawCodecOps<&kRawYvu9>({
    .handler = kHandlerYvu9,
    .name = u"YVU9",
    .description = u"Tavrin Video (YVU9)",
    .instanceSize = sizeof(RawInstance),
    .setState = SetState,
    .compressFrame = CompressFrame,
    .decompressSetup = nullptr,
    .decompressRelease = nullptr,
    .decompressFrame = DecompressFrame,
    .cornerCheck = false,
});

}  // namespace

LRESULT TV_WINAPI Yvu9CodecProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                                LPARAM lParam2) {
    return RunCodecProc(kOps, driverId, driver, message, lParam1, lParam2);
}

}  // namespace tv
