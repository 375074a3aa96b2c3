// SPDX-License-Identifier: MIT
#include "codecs/trq4/bit_writer.h"

namespace tv {

void BitWriterAlign(BitWriter& w) {
    // dataStart is frame + 4, so offsets from dataStart and from the frame agree mod 4.
    while (((w.writePos - w.dataStart) & 3) != 0) *w.writePos++ = 0;
}

void BitWriterFinish(BitWriter& w) {
    if (w.count == 0) return;
    w.writePos[0] = std::uint8_t(w.pending);
    w.writePos[1] = std::uint8_t(w.pending >> 8);
    w.writePos += 2;
    w.pending = 0;
    w.count = 0;
}

}  // namespace tv
