// SPDX-License-Identifier: MIT
// The lane coder's entry points for SSSE3.
#include "codecs/trq4/lane_coder_simd.h"

namespace tv {

// Thin wrappers give the shared lane code plain function names; coding fixes luma or chroma as a
// template constant, while gathering and scattering take it as a run-time argument.
void CodeLumaLanesSsse3(const LaneBatch& batch) { lanes::CodeLanes<false>(batch); }

void CodeChromaLanesSsse3(const LaneBatch& batch) { lanes::CodeLanes<true>(batch); }

// The luma batch is finished before the chroma batch starts; their steps are not interleaved.
void CodeBothLanesSsse3(const LaneBatch& luma, const LaneBatch& chroma) {
    lanes::CodeLanes<false>(luma);
    lanes::CodeLanes<true>(chroma);
}

void GatherLanesSsse3(const std::uint8_t* const rows[kLanes], bool chroma, std::uint32_t steps,
                      std::uint8_t* in) {
    lanes::Gather(rows, chroma, steps, in);
}

void ScatterLanesSsse3(const std::uint8_t* codes, bool chroma, std::uint32_t steps,
                       std::uint8_t* const rows[kLanes]) {
    lanes::Scatter(codes, chroma, steps, rows);
}

void PackCodes32Ssse3(const std::uint8_t* pairs, int b, std::uint8_t* out) {
    lanes::Pack32(pairs, b, out);
}

std::uint8_t* PackEvenCodesSsse3(const std::uint8_t* pairs, std::uint32_t W, int b,
                                 std::uint8_t* out) {
    return lanes::PackEvenInline(pairs, W, b, out);
}

// Odd segments carry chroma too: per 32 luma samples the decoder reads 4 * b luma bytes, then 6 of
// Cb and Cr, so 22 at b = 4.
std::uint8_t* PackOddCodesSsse3(const std::uint8_t* luma, const std::uint8_t* cb,
                                const std::uint8_t* cr, std::uint32_t W, int b, std::uint8_t* out) {
    return lanes::PackOddInline(luma, cb, cr, W, b, out);
}

}  // namespace tv
