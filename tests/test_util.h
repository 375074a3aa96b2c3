// SPDX-License-Identifier: MIT
// The kit the codec tests start from: bitmap headers, synthetic pictures of every depth
// laid out as bitmaps, and one compression through the host.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "host/host.h"
#include "platform/bitmap.h"

namespace tv::testkit {

// A 40-byte header of one plane: host::RgbHeader's (the one an application fills for an
// RGB bitmap) with another compression and biSizeImage as given (0 where the test leaves
// it to the codec).
inline BITMAPINFOHEADER Header(LONG w, LONG h, WORD bitCount, DWORD compression = BI_RGB,
                               DWORD sizeImage = 0) {
    BITMAPINFOHEADER b = host::RgbHeader(w, h, bitCount);
    b.biCompression = compression;
    b.biSizeImage = sizeImage;
    return b;
}

// A bitmap: its header and its rows at the padded stride, in memory order.
struct Picture {
    BITMAPINFOHEADER header;
    std::vector<std::uint8_t> bits;
};

// What one pixel holds at any depth: the colour, the palette index an 8-bit bitmap
// stores, and the bits a 16-bit word (its top bit) or a 32-bit pixel (its fourth byte)
// has beside the colour.
struct PixelValues {
    unsigned r, g, b;
    unsigned index;
    unsigned spare;
};

// Stores one pixel at a depth: 8 the index, 16 a 5-5-5 word with `spare` as its top bit,
// 24 B, G, R, 32 B, G, R and `spare` as the fourth byte.
inline void StorePixel(std::uint8_t* q, WORD depth, const PixelValues& v) {
    switch (depth) {
        case 8:
            q[0] = std::uint8_t(v.index);
            break;
        case 16: {
            const unsigned w = ((v.r >> 3) << 10) | ((v.g >> 3) << 5) | (v.b >> 3) | (v.spare << 15);
            q[0] = std::uint8_t(w);
            q[1] = std::uint8_t(w >> 8);
            break;
        }
        default:
            q[0] = std::uint8_t(v.b);
            q[1] = std::uint8_t(v.g);
            q[2] = std::uint8_t(v.r);
            if (depth == 32) q[3] = std::uint8_t(v.spare);
    }
}

// A picture of the header's size and depth whose pixel x of memory row y is
// pixel(x, y), called row by row in memory order, left to right.
template <typename PixelFn>
Picture PictureOf(const BITMAPINFOHEADER& header, PixelFn pixel) {
    Picture p{header, {}};
    const WORD depth = header.biBitCount;
    const std::uint32_t stride = DibStride(header.biWidth, depth);
    const std::uint32_t rows = std::uint32_t(header.biHeight < 0 ? -header.biHeight : header.biHeight);
    p.bits.assign(std::size_t(stride) * rows, 0);
    for (std::uint32_t y = 0; y < rows; ++y) {
        for (LONG x = 0; x < header.biWidth; ++x) {
            std::uint8_t* q = p.bits.data() + std::size_t(y) * stride + std::size_t(x) * depth / 8;
            StorePixel(q, depth, pixel(x, y));
        }
    }
    return p;
}

// A fixed synthetic picture: gradients with a little texture, every depth (8 bits: an
// index pattern below 240), under the header an application fills.
inline Picture MakePicture(LONG w, LONG h, WORD depth, unsigned seed = 5) {
    std::mt19937 rng(seed);
    return PictureOf(host::RgbHeader(w, h, depth), [&](LONG x, std::uint32_t y) {
        PixelValues v{};
        v.r = (unsigned(x) * 4 + rng() % 8) & 255;
        v.g = (y * 3 + rng() % 8) & 255;
        v.b = (unsigned(x) + y * 2) & 255;
        v.index = (unsigned(x) + y * 7) % 240;
        if (depth == 32) v.spare = std::uint8_t(rng());
        return v;
    });
}

// One ICM_COMPRESS through the host: its result, the compressed format and the frame.
struct Frame {
    LRESULT result;
    host::Format format;
    std::vector<std::uint8_t> bytes;
};

inline Frame Compress(const host::Codec& codec, const BITMAPINFOHEADER& in, const void* bits,
                      DWORD quality = 10000) {
    Frame f;
    f.result = codec.Compress(in, bits, f.format, f.bytes, quality);
    return f;
}

inline Frame Compress(const host::Codec& codec, const Picture& p, DWORD quality = 10000) {
    return Compress(codec, p.header, p.bits.data(), quality);
}

// The ICM_COMPRESS record of one frame, for tests that send the message themselves
// (sequences, progress, stops): the frame goes to `frame`, its chunk id and flags to
// `ckid` and `flags`.
inline ICCOMPRESS CompressCall(const BITMAPINFOHEADER& in, const void* bits, BITMAPINFOHEADER* out,
                               void* frame, DWORD* ckid, DWORD* flags, DWORD quality = 10000) {
    ICCOMPRESS c{};
    c.lpbiOutput = out;
    c.lpOutput = frame;
    c.lpbiInput = const_cast<BITMAPINFOHEADER*>(&in);
    c.lpInput = const_cast<void*>(bits);
    c.lpckid = ckid;
    c.lpdwFlags = flags;
    c.dwQuality = quality;
    return c;
}

// A driver and one open instance of a codec: the fixture of the tests of one codec's
// messages (`using Trq4Codec = testkit::CodecTest<kHandlerTrq4>;`).
template <FOURCC Handler>
class CodecTest : public ::testing::Test {
protected:
    host::Driver driver;
    host::Codec codec{driver, Handler};
};

}  // namespace tv::testkit
