// The lane coder's entry points for AVX2.
#include "codecs/trq4/lane_coder_simd.h"

namespace tv {

void CodeLumaLanesAvx2(const LaneBatch& batch) {
    lanes::CodeLanes<false>(batch);
}

void CodeChromaLanesAvx2(const LaneBatch& batch) {
    lanes::CodeLanes<true>(batch);
}

void GatherLanesAvx2(const std::uint16_t* const rows[kLanes], bool chroma, std::uint32_t steps,
                     std::uint8_t* in) {
    lanes::Gather(rows, chroma, steps, in);
}

void ScatterLanesAvx2(const std::uint8_t* codes, bool chroma, std::uint32_t steps,
                      std::uint16_t* const rows[kLanes]) {
    lanes::Scatter(codes, chroma, steps, rows);
}

}  // namespace tv
