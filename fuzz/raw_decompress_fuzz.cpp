// SPDX-License-Identifier: MIT
// Decompression of I420, YUY2 and YVU9 frames through DriverProc: source headers of any
// size and biSizeImage, frames in buffers of exactly the bytes the header claims (the
// format's size when biSizeImage is 0), 24-bit destinations of exactly their bitmap's
// size, bottom-up or top-down, in lone frames and in sequences, on both variants.
#include <algorithm>
#include <vector>

#include "platform/bitmap.h"
#include "fuzz/fuzz_bytes.h"
#include "host/host.h"
#include "platform/services.h"
#include "tavrin/messages.h"
#include "fuzz/fuzz_target.h"

namespace {

using namespace tv;

// One codec's handler, format tag, depth and frame size rule. For 36x6 the rules give 324 bytes
// for I420, 432 for YUY2 and 243 for YVU9.
struct Raw {
    FOURCC handler, tag;
    WORD bits;
    std::uint64_t (*bytes)(std::uint64_t w, std::uint64_t h);
};
const Raw kRaw[] = {
    {kHandlerI420, kTagI420, 12, [](std::uint64_t w, std::uint64_t h) { return w * h * 3 / 2; }},
    {kHandlerYuy2, kTagYuy2, 16, [](std::uint64_t w, std::uint64_t h) { return w * h * 2; }},
    {kHandlerYvu9, kTagYvu9, 9, [](std::uint64_t w, std::uint64_t h) { return w * h * 9 / 8; }},
};

void Run(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes in(data, size);
    const Raw& raw = in.Pick(kRaw);
    const std::uint8_t flags = in.Byte();
    // Built on the first input and kept for later ones; the codec below is opened anew for each
    // input.
    static host::Driver driver;
    const fuzz::SeamsReset reset;
    seams::PretendNoMmx((flags & 1) != 0);
    host::Codec codec(driver, raw.handler);
    if (!codec.ok()) return;
    if (flags & 2) codec.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF);

    BITMAPINFOHEADER src{};
    src.biSize = (flags & 4) ? in.Take<DWORD>() : 40;
    src.biWidth = fuzz::AnyDimension(in, 300, false);
    src.biHeight = fuzz::AnyDimension(in, 300, true);
    src.biPlanes = 1;
    src.biBitCount = raw.bits;
    src.biCompression = raw.tag;
    const std::uint64_t w = src.biWidth < 0 ? 0 : std::uint64_t(src.biWidth);
    // Widened before the sign is changed, because the lowest LONG has no positive counterpart in
    // 32 bits. A negative width counts as 0 above, which makes the full size 0 too.
    const std::uint64_t h =
        src.biHeight < 0 ? std::uint64_t(-std::int64_t(src.biHeight)) : std::uint64_t(src.biHeight);
    const std::uint64_t full = raw.bytes(w, h);
    const std::uint8_t claim = in.Byte();
    // Three cases by range: below 80 no size is stated, 80 to 159 the true one, and from 160 a
    // 16-bit number from the input that may be too small or too large.
    src.biSizeImage = claim < 80 ? 0 : (claim < 160 ? DWORD(full) : DWORD(in.Take<std::uint16_t>()));

    // A height of -2147483648 gives 2147483648 rows, one more than a LONG holds; the cap also
    // keeps -rows valid.
    const LONG rows = LONG(std::min<std::uint64_t>(h, 0x7FFFFFFF));
    BITMAPINFOHEADER dst = host::RgbHeader(src.biWidth, (flags & 8) ? -rows : rows, 24);
    // Changes the width by -2 to 2, in unsigned arithmetic so that the largest widths wrap instead
    // of overflowing.
    if (flags & 16)
        dst.biWidth = LONG(std::uint32_t(dst.biWidth) + in.Byte() % 5 - 2);  // another size
    // The queries come before the size limit, so they also see headers far too large to allocate
    // for.
    codec.DecompressQuery(&src, nullptr);
    codec.DecompressQuery(&src, &dst);
    host::Format format;
    codec.DecompressGetFormat(src, format);

    const std::uint64_t given = src.biSizeImage != 0 ? src.biSizeImage : full;
    const std::uint64_t bitmap = fuzz::RgbBitmapBytes(dst.biWidth, dst.biHeight, 24);
    // Must stay ahead of the two buffers, whose sizes come straight from the input's headers.
    if (given > fuzz::kMaxBufferBytes || bitmap > fuzz::kMaxBufferBytes) return;
    std::vector<std::uint8_t> frame = in.Fill(std::size_t(given));
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(bitmap));
    const void* bits = frame.empty() ? static_cast<const void*>(&src) : frame.data();
    void* out = rgb.empty() ? static_cast<void*>(&dst) : rgb.data();
    if (frame.empty() || rgb.empty()) return;  // nothing to hand over
    if (flags & 32) {
        if (codec.DecompressBegin(&src, &dst) == ICERR_OK) {
            // The same frame twice, so the second call meets the state left by the first. The end
            // is sent only after a begin that succeeded.
            for (int i = 0; i < 2; ++i) codec.Decompress(src, bits, dst, out);
            codec.DecompressEnd();
        }
    } else {
        codec.Decompress(src, bits, dst, out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run(data, size);
    return 0;
}
