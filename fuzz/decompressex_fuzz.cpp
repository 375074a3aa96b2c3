// SPDX-License-Identifier: MIT
// ICM_DECOMPRESSEX through DriverProc for all four codecs: any source and destination
// rectangles, destinations of another size (the TRQ4 weaving path, double height
// included) and orientation, the hurry-up flag, and every SIMD level and the portable
// variants through the processor seams. The frame follows the control bytes; it is
// handed over in a buffer of exactly its length (of the frame's whole size when its
// header claims none).
#include <vector>

#include "codecs/trq4/frame_format.h"
#include "platform/bitmap.h"
#include "fuzz/fuzz_bytes.h"
#include "host/host.h"
#include "tavrin/messages.h"
#include "fuzz/fuzz_target.h"

namespace {

using namespace tv;

struct Codec {
    FOURCC handler, tag;
    WORD bits;  // 0: the TRQ4 frame's own depth
};
const Codec kCodecs[] = {{kHandlerTrq4, kTagTrq4, 0},
                         {kHandlerTrq4, kTagTrq4, 0},
                         {kHandlerYuy2, kTagYuy2, 16},
                         {kHandlerI420, kTagI420, 12},
                         {kHandlerYvu9, kTagYvu9, 9}};

std::uint64_t FrameBytes(const Codec& c, std::uint64_t w, std::uint64_t h, WORD depth) {
    if (c.tag == kTagTrq4) return Trq4FrameSize(std::uint32_t(w), std::uint32_t(h), 4);
    (void)depth;
    if (c.tag == kTagYuy2) return w * h * 2;
    if (c.tag == kTagI420) return w * h * 3 / 2;
    return w * h * 9 / 8;
}

// A rectangle value: mostly -1 (the header's own) or the size it should be, sometimes
// anything small.
int RectValue(fuzz::Bytes& in, int natural) {
    const std::uint8_t m = in.Byte();
    if (m < 100) return -1;
    if (m < 200) return natural;
    return int(std::int16_t(in.Take<std::uint16_t>()));
}

void Run(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes in(data, size);
    const Codec& c = in.Pick(kCodecs);
    const std::uint8_t flags = in.Byte();
    const fuzz::SeamsReset reset;
    seams::LimitCpuFeatures(in.Byte() % 5);
    seams::PretendNoMmx((flags & 1) != 0);
    static host::Driver driver;
    host::Codec codec(driver, c.handler);
    if (!codec.ok()) return;
    if (flags & 2) codec.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF);

    static const WORD kDepths[] = {8, 16, 24, 32};
    const WORD depth = c.bits != 0 ? c.bits : in.Pick(kDepths);
    BITMAPINFOHEADER src{};
    src.biSize = 40;
    src.biWidth = LONG(in.Take<std::uint16_t>() % 400);
    src.biHeight = LONG(in.Take<std::uint16_t>() % 300);
    if (flags & 4) src.biHeight = -src.biHeight;
    src.biPlanes = 1;
    src.biBitCount = depth;
    src.biCompression = c.tag;
    const WORD outDepth = c.bits != 0 ? 24 : depth;

    // The destination: the frame's size, twice its height (the weave), or another size.
    const std::uint8_t shape = in.Byte();
    LONG dw = src.biWidth, dh = src.biHeight < 0 ? -src.biHeight : src.biHeight;
    if (shape % 4 == 1) dh *= 2;
    if (shape % 4 == 2) {
        dw = LONG(in.Take<std::uint16_t>() % 500) - 4;
        dh = LONG(in.Take<std::uint16_t>() % 700) - 4;
    }
    if (shape & 4) dh = -dh;
    BITMAPINFOHEADER dst = host::RgbHeader(dw, dh, outDepth);
    if (shape & 8) dst.biSizeImage = in.Take<DWORD>();

    ICDECOMPRESSEX ex{};
    ex.dwFlags = (flags & 8) ? ICDECOMPRESS_HURRYUP : 0;
    ex.lpbiSrc = &src;
    ex.lpbiDst = &dst;
    ex.xSrc = (flags & 16) ? int(std::int8_t(in.Byte())) : 0;
    ex.ySrc = (flags & 16) ? int(std::int8_t(in.Byte())) : 0;
    ex.dxSrc = RectValue(in, src.biWidth);
    ex.dySrc = RectValue(in, src.biHeight);
    ex.xDst = (flags & 32) ? int(std::int8_t(in.Byte())) : 0;
    ex.yDst = (flags & 32) ? int(std::int8_t(in.Byte())) : 0;
    ex.dxDst = RectValue(in, src.biWidth);
    ex.dyDst = RectValue(in, src.biHeight < 0 ? -src.biHeight : src.biHeight);

    const std::uint64_t full =
        FrameBytes(c, std::uint64_t(src.biWidth),
                   std::uint64_t(src.biHeight < 0 ? -src.biHeight : src.biHeight), depth);
    std::vector<std::uint8_t> frame = in.Fill(in.left() > 0 ? in.left() : 4);
    src.biSizeImage = DWORD(frame.size());
    if ((flags & 64) && frame.size() < full) {  // no claim: the frame's whole size is there
        src.biSizeImage = 0;
        frame.resize(std::size_t(full), 0x80);
    }
    const std::uint64_t bitmap = fuzz::RgbBitmapBytes(dst.biWidth, dst.biHeight, outDepth);
    if (bitmap == 0 || bitmap > fuzz::kMaxBufferBytes) {
        codec.Send(ICM_DECOMPRESSEX_QUERY, &ex, nullptr);
        return;
    }
    std::vector<std::uint8_t> out(std::size_t(bitmap), 0xCD);
    ex.lpSrc = frame.data();
    ex.lpDst = out.data();
    codec.Send(ICM_DECOMPRESSEX_QUERY, &ex, nullptr);
    if (flags & 128) {
        codec.DecompressEx(ex);  // its own begin and end
        return;
    }
    if (codec.Send(ICM_DECOMPRESSEX_BEGIN, &ex, nullptr) != ICERR_OK) return;
    // Successive frames alternate the fields of the weave.
    for (int i = 0; i < 3; ++i) codec.DecompressEx(ex);
    codec.Send(ICM_DECOMPRESSEX_END, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run(data, size);
    return 0;
}
