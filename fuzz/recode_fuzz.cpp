// SPDX-License-Identifier: MIT
// ICM_TAVRIN_RECODE through DriverProc: the switch at any time, the kept frame's query
// and retries of any codec, with or without a sequence or a kept frame, with headers the
// kept frame does not have (other sizes, depths, layouts, code sizes), records of any
// size, pictures that differ from the kept one anywhere (a caller's wrong statement), the
// other kernels' levels and the status callback. Every buffer has exactly the size its
// header asks for; the picture bitmap handed back has the kept frame's coded size. A
// retry of the kept picture itself must give the kept frame's bytes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/common/ycbcr_source.h"
#include "fuzz/fuzz_bytes.h"
#include "fuzz/fuzz_target.h"
#include "host/host.h"
#include "platform/bitmap.h"
#include "tavrin/messages.h"

namespace {

using namespace tv;

const FOURCC kHandlers[] = {kHandlerTrq4, kHandlerTrq4, kHandlerTrq4, kHandlerYuy2, kHandlerI420};
struct Source {
    FOURCC tag;  // BI_RGB or a YCbCr layout's
    WORD bits;
    YcbcrLayout layout;
};
const Source kSources[] = {
    {BI_RGB, 24, YcbcrLayout::kNone},   {BI_RGB, 32, YcbcrLayout::kNone},
    {BI_RGB, 16, YcbcrLayout::kNone},   {BI_RGB, 8, YcbcrLayout::kNone},
    {kTagI420, 12, YcbcrLayout::kI420}, {kTagYuy2, 16, YcbcrLayout::kYuy2},
    {kTagYvu9, 9, YcbcrLayout::kYvu9},  {kTagT4pl, 10, YcbcrLayout::kT4pl},
};

BITMAPINFOHEADER Header(const Source& s, LONG w, LONG h) {
    BITMAPINFOHEADER b{};
    b.biSize = 40;
    b.biWidth = w;
    b.biHeight = h;
    b.biPlanes = 1;
    b.biBitCount = s.bits;
    b.biCompression = s.tag;
    return b;
}

std::uint64_t SourceBytes(const Source& s, LONG w, LONG h) {
    if (s.tag == BI_RGB) return fuzz::RgbBitmapBytes(w, h, s.bits);
    if (w < 0) return ~std::uint64_t(0);
    return YcbcrSourceBytes(s.layout, w, h < 0 ? -std::int64_t(h) : h);
}

void Run(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes in(data, size);
    const fuzz::SeamsReset reset;
    static host::Driver driver;
    host::Codec codec(driver, in.Pick(kHandlers));
    if (!codec.ok()) return;
    const Source src = in.Pick(kSources);
    if (src.tag != BI_RGB) codec.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON, 0);
    const std::uint8_t flags = in.Byte();
    if (flags & 1) seams::LimitCpuFeatures(in.Byte() % 5);
    if (flags & 2) codec.SetStatusProc(fuzz::StopAtFirstProgress, 0);
    const BITMAPINFOHEADER h = Header(src, fuzz::AnyDimension(in, 150, false),
                                      fuzz::AnyDimension(in, 120, true));
    BITMAPINFOHEADER out{};
    if (codec.Send(ICM_COMPRESS_GET_FORMAT, &h, &out) != ICERR_OK) return;
    const LRESULT frameBytes = codec.Send(ICM_COMPRESS_GET_SIZE, &h, &out);
    const std::uint64_t held = SourceBytes(src, h.biWidth, h.biHeight);
    if (frameBytes <= 0 || std::uint64_t(frameBytes) > fuzz::kMaxBufferBytes ||
        held > fuzz::kMaxBufferBytes || held == 0)
        return;
    const BITMAPINFOHEADER begun = out;
    std::vector<std::uint8_t> kept = in.Fill(std::size_t(held));
    std::vector<std::uint8_t> keptFrame;
    std::vector<std::uint8_t> rgb(DibStride(out.biWidth, 24) * std::size_t(out.biHeight < 0 ? -out.biHeight : out.biHeight));
    if (flags & 4) codec.Send(ICM_TAVRIN_RECODE, ICM_TAVRIN_RECODE_ON, 0);
    if (!(flags & 8)) codec.CompressBegin(&h, &out);
    const DWORD quality = (flags & 16) ? 3000 : 10000;
    // Whether the kept frame (if any) is still of the size the picture bitmap was made for.
    bool rgbFits = true;

    for (int step = 0; step < 6 && in.left() > 0; ++step) {
        const std::uint8_t op = in.Byte();
        BITMAPINFOHEADER ih = h;
        BITMAPINFOHEADER oh = begun;
        std::vector<std::uint8_t> pixels = kept;
        DWORD q = quality;
        if (op & 0x10) {
            // Another format than the kept frame's, sized for itself.
            const Source other = in.Pick(kSources);
            ih = Header(other, h.biWidth + LONG(in.Byte() % 9) - 4, h.biHeight + LONG(in.Byte() % 5) - 2);
            if (codec.Send(ICM_COMPRESS_GET_FORMAT, &ih, &oh) != ICERR_OK) continue;
            const std::uint64_t n = SourceBytes(other, ih.biWidth, ih.biHeight);
            if (n == 0 || n > fuzz::kMaxBufferBytes) continue;
            pixels = in.Fill(std::size_t(n));
        } else if (op & 0x20) {
            for (int i = 0; i < 4; ++i) pixels[in.Take<std::uint32_t>() % pixels.size()] ^= in.Byte();
        }
        if (op & 0x40) q = 13000 - q;
        const LRESULT need = codec.Send(ICM_COMPRESS_GET_SIZE, &ih, &oh);
        if (need <= 0 || std::uint64_t(need) > fuzz::kMaxBufferBytes) continue;
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(need));
        ICCOMPRESS c{};
        c.lpbiOutput = &oh;
        c.lpOutput = frame.data();
        c.lpbiInput = &ih;
        c.lpInput = pixels.data();
        c.dwQuality = q;
        TAVRIN_RECODE r{sizeof r, 0, &c, (op & 0x80) && rgbFits ? rgb.data() : nullptr, 0, 0};
        if (op & 0x08) r.size = in.Byte();
        switch (op & 7) {
            case 0:
            case 1: {
                if (codec.Send(ICM_COMPRESS, &c, reinterpret_cast<void*>(sizeof c)) != ICERR_OK) break;
                if (oh.biSizeImage > std::uint64_t(need)) std::abort();
                keptFrame.clear();
                if (op & 0x10) rgbFits = false;
                if (!(op & 0x70))
                    keptFrame.assign(frame.begin(), frame.begin() + std::ptrdiff_t(oh.biSizeImage));
                break;
            }
            case 2:
            case 3: {
                const bool same = !(op & 0x70) && !keptFrame.empty();
                if (codec.Send(ICM_TAVRIN_RECODE, ICM_TAVRIN_RECODE_RETRY, reinterpret_cast<LPARAM>(&r)) != ICERR_OK)
                    break;
                if (oh.biSizeImage > std::uint64_t(need) || r.topLines > r.bottomFrom) std::abort();
                // The kept picture itself recodes to the kept frame.
                if (same && (keptFrame.size() != oh.biSizeImage ||
                             std::memcmp(keptFrame.data(), frame.data(), keptFrame.size()) != 0))
                    std::abort();
                break;
            }
            case 4:
                codec.Send(ICM_TAVRIN_RECODE, ICM_TAVRIN_RECODE_KEPT, reinterpret_cast<LPARAM>(&r));
                break;
            case 5:
                codec.Send(ICM_TAVRIN_RECODE, LPARAM(in.Byte() % 5), 0);
                keptFrame.clear();
                break;
            case 6:
                codec.Send(ICM_TAVRIN_RECODE, ICM_TAVRIN_RECODE_RETRY, 0);
                codec.Send(ICM_TAVRIN_RECODE, ICM_TAVRIN_RECODE_KEPT, 0);
                break;
            default:
                codec.CompressEnd();
                keptFrame.clear();
                if (op & 0x20) codec.CompressBegin(&h, &out);
                break;
        }
    }
    codec.CompressEnd();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run(data, size);
    return 0;
}
