// SPDX-License-Identifier: MIT
// Shared rules for bitmap headers: FourCC tags, coded-size rounding, row addressing,
// the per-instance output options and the MMX test.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "tavrin/messages.h"

namespace tv {

constexpr FOURCC kTypeVidc = MakeFourCC('v', 'i', 'd', 'c');
constexpr FOURCC kHandlerTrq4 = MakeFourCC('t', 'r', 'q', '4');
constexpr FOURCC kHandlerI420 = MakeFourCC('i', '4', '2', '0');
constexpr FOURCC kHandlerYuy2 = MakeFourCC('y', 'u', 'y', '2');
constexpr FOURCC kHandlerYvu9 = MakeFourCC('y', 'v', 'u', '9');
constexpr FOURCC kTagTrq4 = kHandlerTrq4;  // biCompression of a TRQ4 frame
constexpr FOURCC kTagI420 = MakeFourCC('I', '4', '2', '0');
constexpr FOURCC kTagYuy2 = MakeFourCC('Y', 'U', 'Y', '2');
constexpr FOURCC kTagYvu9 = MakeFourCC('Y', 'V', 'U', '9');
constexpr FOURCC kTagYv12 = MakeFourCC('Y', 'V', '1', '2');
constexpr FOURCC kTagT4pl = MakeFourCC('T', '4', 'P', 'L');  // TRQ4's own planes
static_assert(kTagT4pl == TAVRIN_FOURCC_T4PL);

// Coded size from an RGB input: width to a multiple of 4, height to an even value,
// both as operations on the signed 32-bit value (-241 becomes -242).
constexpr LONG RoundWidth(LONG w) { return LONG(std::uint32_t(w) & ~3u); }
constexpr LONG RoundHeight(LONG h) { return LONG(std::uint32_t(h) & ~1u); }

// 14 words handed by value to the output stage. Word 2 is useMmx, word 5 fieldSelect.
struct OutputOptions {
    DWORD words[14];
};
constexpr int kUseMmxWord = 2;
constexpr int kFieldSelectWord = 5;
// Nonzero when the instance has turned the output stage's corner check off (the
// driver's private ICM_TAVRIN_CORNER_CHECK message); 0, the check on, from the open.
constexpr int kCornerCheckOffWord = 6;
// Nonzero when the instance has turned its YCbCr formats on (the driver's private
// ICM_TAVRIN_YCBCR message); 0, RGB formats only, from the open.
constexpr int kYcbcrWord = 7;
void SetOutputOptionsDefaults(OutputOptions& options);

// Address of pixel x of row y (counted from the bottom of the picture) and the signed
// stride from one row to the row above it.
struct RowAddress {
    std::uint8_t* address;
    std::intptr_t stride;
};
RowAddress DibRowAddress(const BITMAPINFOHEADER& header, void* bits, LONG x, LONG y);

// Row length in bytes of an uncompressed bitmap, rounded up to a multiple of 4.
constexpr std::uint32_t DibStride(LONG width, WORD bitCount) {
    return ((std::uint32_t(width) * bitCount >> 3) + 3) & ~3u;
}
// The same row length computed in 64 bits, for checks that must see sizes beyond 32 bits.
constexpr std::int64_t DibStride64(std::int64_t width, int bitCount) {
    return ((width * bitCount / 8) + 3) & ~std::int64_t(3);
}

// The magnitude of a signed size, safe for the most negative value.
constexpr std::int64_t Magnitude(LONG v) { return v < 0 ? -std::int64_t(v) : std::int64_t(v); }
// |biHeight| of a header: the number of rows whichever way they run.
constexpr std::int64_t AbsHeight(const BITMAPINFOHEADER& h) { return Magnitude(h.biHeight); }

}  // namespace tv
