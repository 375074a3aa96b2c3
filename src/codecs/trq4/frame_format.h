// The TRQ4 frame: its quantiser tables, code windows, decode tables and segment sizes.
//
// A frame is the 32-bit ModeWord followed, for each line pair, by an even-line segment
// (the luma codes of line 2k in groups of 8) and an odd-line segment (blocks of 32 luma
// codes of line 2k+1 with 8 Cb and 8 Cr codes of chroma row k), each padded to a
// multiple of 4 bytes. Luma codes are 4 bits (ModeWord low byte nonzero) or 3 bits;
// chroma codes are always 3 bits.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace tv {

// Quantiser intervals: thresholds are inclusive upper bounds of the prediction error,
// levels the offsets added to the prediction; index order runs from the most negative
// interval to the most positive one.
extern const std::int16_t LumaThresholds30[30];
extern const std::int16_t LumaLevels30[30];
extern const std::int16_t LumaThresholds14[14];
extern const std::int16_t LumaLevels14[14];
extern const std::int16_t ChromaThresholds8[8];
extern const std::int16_t ChromaLevels8[8];

// First interval index of the code window a prediction P opens: index = code + base[P].
extern const std::uint8_t LumaWindowBase30[256];
extern const std::uint8_t LumaWindowBase14[256];

// Reconstructed sample for each (code, prediction), code-major: [code * 256 + P].
extern const std::uint8_t LumaDecodeTable4[16 * 256];
extern const std::uint8_t LumaDecodeTable3[8 * 256];
extern const std::uint8_t ChromaDecodeTable[8 * 256];

// Bits per luma code of a frame with this ModeWord: 4 when its low byte is nonzero.
constexpr int LumaCodeBits(DWORD modeWord) { return (modeWord & 0xFF) != 0 ? 4 : 3; }

constexpr std::uint32_t RoundUp4(std::uint32_t x) { return (x + 3) & ~3u; }

// Bytes of the even-line segment of a line of W samples with b-bit luma codes.
constexpr std::uint32_t EvenSegmentBytes(std::uint32_t W, int b) {
    return RoundUp4(std::uint32_t(b) * ((W + 7) / 8));
}

// Bytes of the odd-line segment (luma line and chroma row) of width W.
constexpr std::uint32_t OddSegmentBytes(std::uint32_t W, int b) {
    return RoundUp4(std::uint32_t(4 * b + 6) * ((W + 31) / 32));
}

// Bytes of a whole frame of W x H (H even) with b-bit luma codes.
constexpr std::uint64_t Trq4FrameSize(std::uint32_t W, std::uint32_t H, int b) {
    return 4 + std::uint64_t(H / 2) * (std::uint64_t(EvenSegmentBytes(W, b)) + OddSegmentBytes(W, b));
}

}  // namespace tv
