// SPDX-License-Identifier: MIT
// Compression through DriverProc for all four codecs, with input headers of any biSize,
// size, depth, tag and colour table: the queries and the format and size messages, then
// (for inputs small enough) frames, alone or in a sequence, from an input bitmap of
// exactly the bytes its header claims into an output of exactly the size the codec asked
// for.
#include <cstdlib>
#include <vector>

#include "platform/bitmap.h"
#include "fuzz/fuzz_bytes.h"
#include "host/host.h"
#include "fuzz/fuzz_target.h"

namespace {

using namespace tv;

const FOURCC kHandlers[] = {kHandlerTrq4, kHandlerI420, kHandlerYuy2, kHandlerYvu9};

void Run(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes in(data, size);
    const fuzz::SeamsReset reset;
    static host::Driver driver;
    host::Codec codec(driver, in.Pick(kHandlers));
    if (!codec.ok()) return;

    static const DWORD kSizes[] = {40, 40, 40, 40, 0, 12, 39, 41, 64, 108, 124, 125, 0x10000000};
    static const WORD kBits[] = {8, 16, 24, 32, 24, 24, 0, 1, 4, 12, 15, 33};
    static const DWORD kTags[] = {BI_RGB,   BI_RGB,   BI_RGB,    BI_BITFIELDS,
                                  kTagTrq4, kTagYuy2, 0xFFFFFFFF};
    BITMAPINFOHEADER h{};
    h.biSize = in.Byte() < 240 ? in.Pick(kSizes) : in.Take<DWORD>();
    h.biWidth = fuzz::AnyDimension(in, 400, false);
    h.biHeight = fuzz::AnyDimension(in, 300, true);
    h.biPlanes = 1;
    h.biBitCount = in.Pick(kBits);
    h.biCompression = in.Pick(kTags);
    const std::uint8_t colours = in.Byte();
    h.biClrUsed = colours < 200 ? 0 : (colours < 250 ? colours - 180u : in.Take<DWORD>());
    const std::uint8_t flags = in.Byte();
    h.biSizeImage = (flags & 1) ? in.Take<DWORD>()
                                : DWORD(fuzz::RgbBitmapBytes(h.biWidth, h.biHeight, h.biBitCount));
    const DWORD quality = (flags & 2) ? in.Take<DWORD>() : ((flags & 64) ? 3000 : 10000);
    if (flags & 4) codec.SetStatusProc(fuzz::StopAtFirstProgress, 0);
    if (flags & 32) seams::LimitCpuFeatures(in.Byte() % 5);  // the encoders' other kernels

    // The header block holds what a real header of this biSize with this colour table
    // would: nothing past its 40 bytes when biSize or biClrUsed cannot be a bitmap's.
    const bool real = h.biSize >= 40 && h.biSize <= 124 && h.biClrUsed <= 256;
    std::vector<std::uint8_t> header(real ? h.biSize + 4 * std::size_t(h.biClrUsed) : 40, 0x5A);
    std::memcpy(header.data(), &h, 40);
    auto* hp = reinterpret_cast<BITMAPINFOHEADER*>(header.data());

    codec.CompressQuery(hp, nullptr);
    const LRESULT need = codec.Send(ICM_COMPRESS_GET_FORMAT, hp, nullptr);
    if (need < 40 || need > 40 + 4 * 256) return;
    std::vector<std::uint8_t> format(std::size_t(need), 0);
    auto* out = reinterpret_cast<BITMAPINFOHEADER*>(format.data());
    if (codec.Send(ICM_COMPRESS_GET_FORMAT, hp, out) != ICERR_OK) return;
    if (flags & 8) out->biWidth ^= in.Byte() & 7;  // sometimes an output the query refuses
    const LRESULT frameBytes = codec.Send(ICM_COMPRESS_GET_SIZE, hp, out);
    if (codec.CompressQuery(hp, out) != ICERR_OK) return;

    const std::uint64_t bitmap = fuzz::RgbBitmapBytes(h.biWidth, h.biHeight, h.biBitCount);
    if (frameBytes <= 0 || std::uint64_t(frameBytes) > fuzz::kMaxBufferBytes ||
        bitmap > fuzz::kMaxBufferBytes)
        return;
    std::vector<std::uint8_t> pixels = in.Fill(std::size_t(bitmap));
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(frameBytes));
    DWORD ckid = 0, keyFlags = 0;
    ICCOMPRESS c{};
    c.lpbiOutput = out;
    c.lpOutput = frame.data();
    c.lpbiInput = hp;
    c.lpInput = pixels.empty() ? nullptr : pixels.data();
    c.lpckid = &ckid;
    c.lpdwFlags = &keyFlags;
    c.dwQuality = quality;
    const int frames = (flags & 16) ? 2 : 1;
    if (frames > 1 && codec.CompressBegin(hp, out) != ICERR_OK) return;
    for (int i = 0; i < frames; ++i) {
        const LRESULT r = codec.Send(ICM_COMPRESS, &c, reinterpret_cast<void*>(sizeof c));
        // A frame is never larger than the size the codec promised.
        if (r == ICERR_OK && out->biSizeImage > std::uint64_t(frameBytes)) std::abort();
    }
    if (frames > 1) codec.CompressEnd();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run(data, size);
    return 0;
}
