// SPDX-License-Identifier: MIT
#include "codecs/trq4/lane_decoder.h"

#include "codecs/trq4/lane_decoder_layout.h"
#include "platform/cpu.h"
#include "platform/simd_ladder.h"

namespace tv {

// Sizes a batch's working block, whose chroma part ends last, and selects decode kernels; the
// ladder and LaneDecodeServes both rely on OwnTable.
std::size_t LaneWorkBytes(std::uint32_t W) { return lanedec::ForWidth(W).chroma.end; }

namespace {
constexpr LaneDecodeKernels kLaneDecodeScalar = {.pairs = DecodeLanePairsScalar};
#if defined(TAVRIN_X86)
constexpr LaneDecodeKernels kLaneDecodeAvx2 = {.pairs = DecodeLanePairsAvx2};
#endif

const LaneDecodeKernels* OwnTable(SimdLevel level) {
#if defined(TAVRIN_X86)
    if (level == SimdLevel::kAvx2) return &kLaneDecodeAvx2;
#else
    (void)level;
#endif
    // Null marks a level without its own decoder, which makes LaneDecodeServes false.
    return nullptr;
}
}  // namespace

const LaneDecodeKernels& LaneDecodeTableOfLevel(SimdLevel level) {
    // Initialised on the first call, thread-safely; later calls only index it.
    static const SimdLadder<LaneDecodeKernels> ladder(kLaneDecodeScalar, OwnTable);  // built once
    return ladder[level];
}

bool LaneDecodeServes(SimdLevel level) { return OwnTable(level) != nullptr; }

}  // namespace tv
