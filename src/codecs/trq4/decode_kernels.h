// SPDX-License-Identifier: MIT
// The TRQ4 decoder's table of kernels: the wave decoders that run the prediction chains
// of K lines at once. The scalar entries are the model; the SSE2 and SSSE3 files supply
// their own, and Trq4DecodeTableOfLevel fills one table per level from the scalar entries up.
#pragma once

#include <cstdint>

#include "codecs/trq4/row_decoders.h"
#include "platform/cpu.h"

namespace tv {

using LumaWaveFn = void (*)(const WaveLine* lines, int K, std::uint32_t L, std::uint32_t b,
                            const std::uint8_t* table);
using ChromaWaveFn = void (*)(const WaveLine* lines, int K, std::uint32_t L,
                              const std::uint8_t* table);

struct Trq4DecodeKernels {
    LumaWaveFn lumaWave;      // as DecodeLumaWave
    ChromaWaveFn chromaWave;  // as DecodeChromaWave
};

// The ladder's table of a level the processor has; built once.
const Trq4DecodeKernels& Trq4DecodeTableOfLevel(SimdLevel level);

}  // namespace tv
