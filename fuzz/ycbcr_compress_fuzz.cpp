// SPDX-License-Identifier: MIT
// Compression from YCbCr sources (ICM_TAVRIN_YCBCR on) through DriverProc for all four
// codecs: every source layout (I420, YV12, YUY2, YVU9, T4PL), odd sizes, both signs of
// the height, biSizeImage of any value, the other kernels' levels, sequences and the
// status callback. The source holds exactly the bytes its header claims (the layout's
// size when biSizeImage is 0), the output exactly the size the codec asked for.
#include <cstdlib>
#include <vector>

#include "codecs/common/ycbcr_source.h"
#include "fuzz/fuzz_bytes.h"
#include "fuzz/fuzz_target.h"
#include "host/host.h"
#include "platform/bitmap.h"
#include "tavrin/messages.h"

namespace {

using namespace tv;

const FOURCC kHandlers[] = {kHandlerTrq4, kHandlerI420, kHandlerYuy2, kHandlerYvu9};
struct Layout {
    YcbcrLayout layout;
    FOURCC tag;
    WORD bits;
};
const Layout kLayouts[] = {
    {YcbcrLayout::kI420, kTagI420, 12}, {YcbcrLayout::kYv12, kTagYv12, 12},
    {YcbcrLayout::kYuy2, kTagYuy2, 16}, {YcbcrLayout::kYvu9, kTagYvu9, 9},
    {YcbcrLayout::kT4pl, kTagT4pl, 10},
};

void Run(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes in(data, size);
    const fuzz::SeamsReset reset;
    static host::Driver driver;
    host::Codec codec(driver, in.Pick(kHandlers));
    if (!codec.ok()) return;
    if (codec.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON, 0) != ICERR_OK) std::abort();

    const Layout l = in.Pick(kLayouts);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = fuzz::AnyDimension(in, 300, false);
    h.biHeight = fuzz::AnyDimension(in, 200, true);
    h.biPlanes = 1;
    h.biBitCount = l.bits;
    h.biCompression = l.tag;
    const std::uint8_t flags = in.Byte();
    const std::int64_t rows = h.biHeight < 0 ? -std::int64_t(h.biHeight) : h.biHeight;
    const std::uint32_t exact = YcbcrSourceBytes(l.layout, h.biWidth, rows);
    h.biSizeImage = (flags & 1) ? in.Take<DWORD>() : 0;
    if (flags & 2) h.biSize = in.Take<DWORD>();
    if (flags & 4) codec.SetStatusProc(fuzz::StopAtFirstProgress, 0);
    if (flags & 8) seams::LimitCpuFeatures(in.Byte() % 5);
    const DWORD quality = (flags & 32) ? 3000 : 10000;

    codec.CompressQuery(&h, nullptr);
    const LRESULT need = codec.Send(ICM_COMPRESS_GET_FORMAT, &h, nullptr);
    if (need != 40) return;
    BITMAPINFOHEADER out{};
    if (codec.Send(ICM_COMPRESS_GET_FORMAT, &h, &out) != ICERR_OK) return;
    if (flags & 64) out.biWidth ^= in.Byte() & 7;  // sometimes an output the query refuses
    const LRESULT frameBytes = codec.Send(ICM_COMPRESS_GET_SIZE, &h, &out);
    if (codec.CompressQuery(&h, &out) != ICERR_OK) return;

    // What the header says the source holds: its biSizeImage, or the layout's size.
    const std::uint64_t held = h.biSizeImage != 0 ? h.biSizeImage : exact;
    if (frameBytes <= 0 || std::uint64_t(frameBytes) > fuzz::kMaxBufferBytes ||
        held > fuzz::kMaxBufferBytes || held == 0)
        return;
    std::vector<std::uint8_t> pixels = in.Fill(std::size_t(held));
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(frameBytes));
    ICCOMPRESS c{};
    c.lpbiOutput = &out;
    c.lpOutput = frame.data();
    c.lpbiInput = &h;
    c.lpInput = pixels.data();
    c.dwQuality = quality;
    const int frames = (flags & 16) ? 2 : 1;
    if (frames > 1 && codec.CompressBegin(&h, &out) != ICERR_OK) return;
    for (int i = 0; i < frames; ++i) {
        const LRESULT r = codec.Send(ICM_COMPRESS, &c, reinterpret_cast<void*>(sizeof c));
        // A frame is never larger than the size the codec promised.
        if (r == ICERR_OK && out.biSizeImage > std::uint64_t(frameBytes)) std::abort();
    }
    if (frames > 1) codec.CompressEnd();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run(data, size);
    return 0;
}
