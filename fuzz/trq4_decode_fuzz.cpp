// SPDX-License-Identifier: MIT
// Feeds arbitrary frames with arbitrary (bounded) headers through the TRQ4
// decompression messages of DriverProc, as a host application would send them.
#include <cstring>
#include <vector>

#include "platform/bitmap.h"
#include "fuzz/trq4_decode_input.h"
#include "host/host.h"
#include "platform/services.h"
#include "fuzz/fuzz_target.h"

namespace {

using namespace tv;

// Picture sizes beyond this only go through the queries, to keep runs fast.
constexpr std::int64_t kMaxDecodedPixels = 1 << 19;

// Non-zero for every notification, so the codec is asked to stop at the first one it sends.
LONG TV_WINAPI Stop(LPARAM, UINT, LONG) { return 1; }

// Turns the control bytes into headers, sends the queries for any size, then decodes if both
// pictures are small enough: as a lone frame or as a sequence, with the plain or the extended
// message.
void Run(const std::uint8_t* data, std::size_t size) {
    // ReadControl reads all 8 bytes without a check of its own.
    if (size < fuzz::kControlBytes) return;
    const fuzz::Control ctl = fuzz::ReadControl(data);
    // The frame in a buffer of exactly its length: anything read past it is caught.
    // An empty frame is given as 4 zero bytes.
    const std::size_t length = size - fuzz::kControlBytes;
    std::vector<std::uint8_t> frame(length > 0 ? length : 4, 0);
    if (length > 0) std::memcpy(frame.data(), data + fuzz::kControlBytes, length);

    static host::Driver driver;
    host::Codec codec(driver, kHandlerTrq4);
    if (!codec.ok()) return;
    seams::PretendNoMmx((ctl.flags & fuzz::kNoMmx) != 0);
    if (ctl.flags & fuzz::kStop) codec.SetStatusProc(Stop, 0);

    BITMAPINFOHEADER src{};
    src.biSize = 40;
    src.biWidth = ctl.width;
    src.biHeight = ctl.height;
    src.biPlanes = 1;
    src.biBitCount = WORD(ctl.bitCount);
    src.biCompression = kTagTrq4;
    src.biSizeImage = DWORD(frame.size());

    // The height lies in -600 to 599, so negating it cannot overflow.
    LONG dw = ctl.width, dh = ctl.height < 0 ? -ctl.height : ctl.height;
    if (ctl.flags & fuzz::kWeave) dh *= 2;
    // Replaces both sizes, the weave's doubling included. Byte 37 gives 37 * 4 - 8 + 1 = 141 by 9
    // - 4 = 5; byte 0 gives -8 by -4, which only the queries see.
    if (ctl.flags & fuzz::kOddDestination) {
        dw = LONG(ctl.size % 64) * 4 - 8 + (ctl.size & 1);
        dh = LONG(ctl.size / 4) - 4;
    }
    if (ctl.flags & fuzz::kTopDown) dh = -dh;
    BITMAPINFOHEADER dst = host::RgbHeader(dw, dh, WORD(ctl.bitCount));

    // Sent before the size limits, so that zero, negative and large sizes reach the codec's checks
    // too.
    codec.DecompressQuery(&src, &dst);
    codec.DecompressQuery(&src, nullptr);
    host::Format fmt;
    codec.DecompressGetFormat(src, fmt);

    const std::int64_t pixels = std::int64_t(dw) * (dh < 0 ? -std::int64_t(dh) : dh);
    const std::int64_t srcPixels =
        std::int64_t(ctl.width) * (ctl.height < 0 ? -std::int64_t(ctl.height) : ctl.height);
    // The source has its own limit because an odd destination can be small while the source is
    // large. 1000 by 500 passes, but woven to 1000 by 1000 it exceeds 524288 pixels.
    if (dw <= 0 || pixels <= 0 || pixels > kMaxDecodedPixels || srcPixels > kMaxDecodedPixels)
        return;
    // The destination buffer holds exactly the bitmap its header describes.
    const std::size_t dstBytes = std::size_t(DibStride(dw, WORD(ctl.bitCount))) *
                                 std::size_t(dh < 0 ? -std::int64_t(dh) : dh);
    std::vector<std::uint8_t> out(dstBytes ? dstBytes : 1, 0);
    dst.biSizeImage = DWORD(dstBytes);

    ICDECOMPRESSEX ex{};
    ex.lpbiSrc = &src;
    ex.lpSrc = frame.data();
    ex.lpbiDst = &dst;
    ex.lpDst = out.data();
    // Offsets are 0 to 3 while the rectangle keeps the full source size, so in a destination of
    // equal size it can stick out, which the codec has to handle.
    ex.xDst = ctl.xDst;
    ex.yDst = ctl.yDst;
    ex.dxDst = ctl.width;
    ex.dyDst = ctl.height;
    ex.dxSrc = -1;
    ex.dySrc = -1;
    // The plain message carries no rectangle, so these destinations, and the offsets above, need
    // the extended one.
    const bool useEx = (ctl.flags & (fuzz::kWeave | fuzz::kOddDestination)) != 0;
    if (ctl.flags & fuzz::kSequence) {
        const LRESULT begun =
            useEx ? codec.Send(ICM_DECOMPRESSEX_BEGIN, &ex, reinterpret_cast<void*>(sizeof ex))
                  : codec.DecompressBegin(&src, &dst);
        if (begun == ICERR_OK) {
            // The same frame three times, so the later ones meet whatever state the earlier ones
            // left.
            for (int i = 0; i < 3; ++i) {
                if (useEx) {
                    codec.DecompressEx(ex);
                } else {
                    codec.Decompress(src, frame.data(), dst, out.data());
                }
            }
            codec.DecompressEnd();
        }
    } else if (useEx) {
        // No begin precedes this frame, so the codec has to manage without one.
        codec.DecompressEx(ex);
    } else {
        codec.Decompress(src, frame.data(), dst, out.data());
    }
    if (src.biBitCount == 8) {
        std::vector<std::uint8_t> palette(40 + 256 * 4);
        codec.Send(ICM_DECOMPRESS_GET_PALETTE, &src, palette.data());
    }
    seams::PretendNoMmx(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run(data, size);
    return 0;
}
