// SPDX-License-Identifier: MIT
// The TRQ4 instance record and its state block.
#pragma once

#include "codecs/common/protocol.h"

namespace tv {

struct Trq4State {
    FOURCC fourcc;  // always trq4
    DWORD quality;  // compression manager units, 0..10000 in ordinary use
};
static_assert(sizeof(Trq4State) == 8);

struct EncoderBuffers;
struct DecodeBuffers;
struct KeptFrame;

struct Trq4Instance {
    InstanceBase base;
    Trq4State state;
    DWORD modeWord;           // 1: 4-bit luma codes, 0: 3-bit codes
    EncoderBuffers* encoder;  // open compression sequence's buffers
    LONG encoderWidth;        // coded width the encoder buffers were sized for
    DecodeBuffers* decoder;   // open decompression sequence's buffers
    DWORD destCompression;    // biCompression of the begin's destination
    DWORD keepFrames;         // ICM_TAVRIN_RECODE on: each frame compressed is kept
    KeptFrame* kept;          // the last frame kept in the open sequence, if any
};

constexpr DWORD ModeFromQuality(DWORD quality) { return quality >= 5000 ? 1 : 0; }

}  // namespace tv
