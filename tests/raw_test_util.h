// SPDX-License-Identifier: MIT
// What the raw codec tests share, on the kit of test_util.h: the three codecs, their
// frames' sizes and headers, a compression that gives the frame alone, a decompression
// to 24 bits, and the PSNR of two pictures.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "host/host.h"
#include "test_pictures.h"
#include "test_util.h"

namespace tv::rawtest {

struct RawCodecInfo {
    FOURCC handler;
    FOURCC tag;
    WORD bitCount;
    const char* name;
};

constexpr RawCodecInfo kRawCodecs[] = {
    {kHandlerI420, kTagI420, 12, "I420"},
    {kHandlerYuy2, kTagYuy2, 16, "YUY2"},
    {kHandlerYvu9, kTagYvu9, 9, "YVU9"},
};

// The fixture of the tests run for each of the three codecs (instantiated in
// raw_codec_formats_test.cpp).
class RawCodecs : public ::testing::TestWithParam<RawCodecInfo> {};

// The format's size as a 32-bit header field holds it (truncated for sizes that do not
// fit, as no codec accepts them).
inline std::uint32_t FrameBytes(FOURCC tag, std::int64_t w, std::int64_t h) {
    const std::uint64_t p = std::uint64_t(w) * std::uint64_t(h);
    if (tag == kTagI420) return std::uint32_t(p * 3 / 2);
    if (tag == kTagYuy2) return std::uint32_t(p * 2);
    return std::uint32_t(p * 9 / 8);
}

inline BITMAPINFOHEADER YuvHeader(FOURCC tag, WORD bitCount, LONG w, LONG h) {
    return testkit::Header(w, h, bitCount, tag, FrameBytes(tag, w, h < 0 ? -std::int64_t(h) : h));
}

// Compresses one bitmap; the frame is empty on failure.
inline std::vector<std::uint8_t> CompressBitmap(const host::Codec& codec, const BITMAPINFOHEADER& in,
                                                const std::vector<std::uint8_t>& bits,
                                                host::Format* format = nullptr) {
    testkit::Frame f = testkit::Compress(codec, in, bits.data());
    if (format) *format = f.format;
    if (f.result != ICERR_OK) f.bytes.clear();
    return f.bytes;
}

// Decompresses one frame into a 24-bit bitmap of the frame's size (top-down if asked);
// the bitmap is filled with `fill` first. Returns the result of ICM_DECOMPRESS.
inline LRESULT DecompressFrame(const host::Codec& codec, BITMAPINFOHEADER src,
                               const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>* rgb,
                               bool topDown = false, std::uint8_t fill = 0xCD) {
    const LONG h = src.biHeight < 0 ? -src.biHeight : src.biHeight;
    BITMAPINFOHEADER dst = host::RgbHeader(src.biWidth, topDown ? -h : h, 24);
    rgb->assign(testpic::BitmapStride(src.biWidth, 24) * std::size_t(h), fill);
    return codec.Decompress(src, frame.data(), dst, rgb->data());
}

// PSNR in dB over the w x h pixels of two 24-bit bottom-up bitmaps (padded stride).
inline double Psnr24(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w,
                     int h) {
    const std::size_t stride = testpic::BitmapStride(w, 24);
    double se = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < 3 * w; ++x) {
            const double d = double(a[y * stride + x]) - double(b[y * stride + x]);
            se += d * d;
        }
    }
    if (se == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * 3.0 * w * h / se);
}

}  // namespace tv::rawtest
