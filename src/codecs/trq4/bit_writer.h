// SPDX-License-Identifier: MIT
// Packs the fixed-width codes of a TRQ4 frame into bytes, least significant bit first.
#pragma once

#include <cstdint>

namespace tv {

struct BitWriter {
    std::uint8_t* writePos;   // next byte of the frame to be written
    std::uint32_t pending;    // bits not yet stored; the oldest is bit 0
    int count;                // number of pending bits, below 8 between calls
    std::uint8_t* dataStart;  // first byte after the ModeWord
};

// Starts writing at frame + 4, just after the ModeWord.
inline void BitWriterInit(BitWriter& w, std::uint8_t* frame) {
    w.dataStart = w.writePos = frame + 4;
    w.pending = 0;
    w.count = 0;
}

// Appends an n-bit code (n is 3 or 4; the code is below 2^n).
inline void BitWriterPut(BitWriter& w, std::uint32_t code, int n) {
    w.pending |= code << w.count;
    w.count += n;
    if (w.count >= 8) {
        *w.writePos++ = std::uint8_t(w.pending);
        w.pending >>= 8;
        w.count -= 8;
    }
}

// Pads with zero bytes up to the next multiple of 4 counted from the frame's start.
// Called with nothing pending: every segment holds whole bytes.
void BitWriterAlign(BitWriter& w);

// Stores any pending bits as one 16-bit little-endian unit. Segments always end on a
// byte, so a frame leaves nothing pending and this writes nothing.
void BitWriterFinish(BitWriter& w);

// Bytes written so far, the 4 of the ModeWord included: the frame size once finished.
inline std::uint32_t BitWriterFrameBytes(const BitWriter& w) {
    return std::uint32_t(w.writePos - w.dataStart) + 4;
}

}  // namespace tv
