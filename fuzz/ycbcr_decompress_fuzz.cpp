// SPDX-License-Identifier: MIT
// Decompression into YCbCr destinations (ICM_TAVRIN_YCBCR on) through DriverProc: every
// codec's frames into every destination layout, sources and destinations of any size
// (odd ones among them) and either orientation, claimed sizes of both, plain and
// extended messages with their rectangles, lone frames and sequences (with the switch
// turned off inside one), both variants and the corner check on and off. Frames and
// destinations lie in buffers of exactly the bytes their headers claim.
#include <algorithm>
#include <vector>

#include "fuzz/fuzz_bytes.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/ycbcr_decompress_input.h"
#include "host/host.h"
#include "platform/bitmap.h"
#include "platform/services.h"
#include "tavrin/messages.h"

namespace {

using namespace tv;

// Pictures beyond this go through the queries only, to keep runs fast.
constexpr std::uint64_t kMaxPixels = 1 << 19;

void Run(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes in(data, size);
    const fuzz::YcbcrSource& source = in.Pick(fuzz::kYcbcrSources);
    const fuzz::YcbcrLayoutInfo& layout = in.Pick(fuzz::kYcbcrLayouts);
    const std::uint8_t flags = in.Byte();
    static host::Driver driver;
    const fuzz::SeamsReset reset;
    seams::PretendNoMmx((flags & fuzz::kYcbcrNoMmx) != 0);
    host::Codec codec(driver, source.handler);
    if (!codec.ok()) return;
    codec.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON);
    if (flags & fuzz::kYcbcrCornersOff) codec.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF);

    BITMAPINFOHEADER src{};
    src.biSize = 40;
    src.biWidth = fuzz::AnyDimension(in, 300, false);
    src.biHeight = fuzz::AnyDimension(in, 300, true);
    src.biPlanes = 1;
    src.biBitCount = source.handler == kHandlerTrq4 ? WORD(8 * (1 + in.Byte() % 4)) : source.bits;
    src.biCompression = source.tag;
    const std::uint64_t w = src.biWidth < 0 ? 0 : std::uint64_t(src.biWidth);
    const std::uint64_t h = std::uint64_t(AbsHeight(src));

    // The destination: the source's size, or another one; top-down or bottom-up.
    // (Sizes are stepped as unsigned values and kept above the most negative one, which
    // has no magnitude of its own.)
    auto near = [](LONG v, int step) {
        const LONG n = LONG(std::uint32_t(v) + std::uint32_t(step));
        return n == LONG(0x80000000u) ? LONG(0x7FFFFFFF) : n;
    };
    LONG dw = src.biWidth;
    LONG dh = LONG(std::min<std::uint64_t>(h, 0x7FFFFFFF));
    if (flags & fuzz::kYcbcrOtherSize) {
        dw = near(dw, in.Byte() % 5 - 2);
        dh = near(dh, in.Byte() % 3 - 1);
    }
    if (flags & fuzz::kYcbcrTopDown) dh = -dh;
    BITMAPINFOHEADER dst{};
    dst.biSize = 40;
    dst.biWidth = dw;
    dst.biHeight = dh;
    dst.biPlanes = 1;
    dst.biBitCount = (flags & fuzz::kYcbcrOtherDepth) ? WORD(in.Byte()) : layout.bits;
    dst.biCompression = layout.tag;
    const std::uint64_t dstBytes = fuzz::YcbcrLayoutBytes(layout.tag, dw, Magnitude(dh));
    const std::uint8_t claim = in.Byte();
    dst.biSizeImage = claim < 100 ? 0 : (claim < 200 ? DWORD(dstBytes) : DWORD(in.Take<std::uint16_t>()));

    ICDECOMPRESSEX ex{};
    ex.dxSrc = ex.dySrc = ex.dxDst = ex.dyDst = -1;
    if (flags & fuzz::kYcbcrEx) {
        const std::uint8_t r = in.Byte();
        ex.xDst = (r & 1) ? 1 : 0;
        ex.yDst = (r & 2) ? -1 : 0;
        ex.dxDst = (r & 4) ? near(dw, -1) : dw;
        ex.dyDst = (r & 8) ? -dh : dh;
        ex.dxSrc = (r & 16) ? near(src.biWidth, -4) : src.biWidth;
    }

    codec.DecompressQuery(&src, &dst);
    host::Format format;
    codec.DecompressGetFormat(src, format);

    if (w * h > kMaxPixels || std::uint64_t(std::max<LONG>(dw, 0)) * std::uint64_t(Magnitude(dh)) > kMaxPixels)
        return;
    // The source: TRQ4 frames are the rest of the input, the raw ones its claimed size.
    std::vector<std::uint8_t> frame;
    if (source.handler == kHandlerTrq4) {
        frame = in.Fill(std::max<std::size_t>(in.left(), 4));
        src.biSizeImage = DWORD(frame.size());
    } else {
        const std::uint64_t full = fuzz::YcbcrStoredBytes(source.tag, w, h);
        src.biSizeImage = (flags & fuzz::kYcbcrShortSource) ? DWORD(full / 2) : 0;
        frame = in.Fill(std::size_t(src.biSizeImage != 0 ? src.biSizeImage : full));
    }
    const std::uint64_t room = dst.biSizeImage != 0 ? dst.biSizeImage : dstBytes;
    if (frame.empty() || room == 0 || room > fuzz::kMaxBufferBytes) return;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(room));
    ex.lpbiSrc = &src;
    ex.lpSrc = frame.data();
    ex.lpbiDst = &dst;
    ex.lpDst = out.data();
    auto frameMessage = [&] {
        if (flags & fuzz::kYcbcrEx) {
            codec.Send(ICM_DECOMPRESSEX_QUERY, &ex, reinterpret_cast<void*>(sizeof ex));
            codec.DecompressEx(ex);
        } else {
            codec.Decompress(src, frame.data(), dst, out.data());
        }
    };
    if (flags & fuzz::kYcbcrSequence) {
        const LRESULT begun = (flags & fuzz::kYcbcrEx)
                                  ? codec.Send(ICM_DECOMPRESSEX_BEGIN, &ex, reinterpret_cast<void*>(sizeof ex))
                                  : codec.DecompressBegin(&src, &dst);
        if (begun != ICERR_OK) return;
        // The begin may have filled in biSizeImage: a destination buffer of that size.
        if (dst.biSizeImage > out.size()) return;
        frameMessage();
        codec.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_OFF);
        frameMessage();
        codec.DecompressEnd();
    } else {
        frameMessage();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run(data, size);
    return 0;
}
