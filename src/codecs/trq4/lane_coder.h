// SPDX-License-Identifier: MIT
// The TRQ4 coding chains of 32 lines at once, one line per byte lane of two SIMD
// registers of 16 lanes.
//
// A sample predicts from the sample to its left and from two samples of the line above,
// so each line can run two samples behind the line above it: with line i of a batch at
// column t - 2i at step t, one step codes one sample of each line, and the prediction
// chain along a line costs one step per sample however many lines ride along. A luma
// batch is 32 lines of one plane (the second register's first line takes the first
// register's last as the line above); a chroma batch is 16 Cb rows in the first register
// and the same 16 Cr rows in the second. The two registers' chains are independent
// within a step, so each hides the other's latency.
//
// Samples are carried complemented (255 - value): the rounded-down mean the predictors
// need, (a + b) >> 1, is then one rounded-up byte average of the complements. The
// quantiser is computed in the lanes, without a table per sample: the prediction error
// r = s - P splits into pos = max(r, 0) and neg = max(-r, 0); the interval index is
// z + d with d = #{positive thresholds below pos} - #{negative thresholds at or above
// -neg}, where z is the interval of r = 0; each count is a 16-entry table lookup on the
// high nibble and one compare on the low nibble, because no two thresholds share a
// nibble bucket (checked when the tables are built). The luma window base is such a
// count of the prediction itself.
#pragma once

#include <cstdint>

#include "platform/cpu.h"

namespace tv {

// A count #{u in U : u < x} for x = 0..xmax, as count[(x + bias) >> 4] plus one when
// (x + bias) & 15 > thr[(x + bias) >> 4]. The base count of LaneQuantiser counts down
// instead: count holds m - #{u below the bucket}, less one when the compare holds.
struct NibbleCount {
    std::uint8_t count[16];
    std::uint8_t thr[16];
    std::uint8_t bias;
};

// A quantiser in the lanes' terms, for complemented samples s' and predictions P'.
//   pos = sat(P' - s'), neg = sat(s' - P');  d = pos.count(pos) - neg.count(neg)
//   code = d + base.count(P')   (base.count(P') = z - window base of P, or z for chroma)
//   v'   = clamp(sat(sat(P' + lowerBy[d + 0x7F]) - raiseBy[d]), vMin, vMax)
// raiseBy[d] is the level of interval z + d for d = 1..15 and 0 for d <= 0 (where the
// byte shuffle gives 0 for a negative index); lowerBy[15 + d] is minus the level for
// d = -15..0. In complements, raising the sample lowers its lane value.
struct LaneQuantiser {
    NibbleCount pos, neg, base;
    std::uint8_t raiseBy[16];
    std::uint8_t lowerBy[16];
    std::uint8_t vMin, vMax;  // 255 - the upper and lower limits of the samples
    std::uint8_t bits;        // of each code
};

extern const LaneQuantiser LaneLuma30;
extern const LaneQuantiser LaneLuma14;
extern const LaneQuantiser LaneChroma8;

constexpr std::uint32_t kLanes = 32;

// One batch of lanes. in and recon are steps x 32 bytes, step t at 32t: in holds the
// complemented input samples, lane i of step t being column t - LaneSkew(i) of its line
// (any value where that column is outside 0..n-1); the kernel stores each lane's
// complemented reconstruction there, in the same places. The codes come in pairs, as
// the segments pack them: codes is PairSteps(steps) x 32 bytes, byte 32m + i the codes
// of lane i at steps 2m and 2m + 1 (columns 2c and 2c + 1, the skews being even), the
// second shifted by the code bits. Lanes outside their line compute values that nothing
// reads (also the second code of a pair whose first ends the line).
//
// The lines above the batch, complemented, each readable from 16 bytes before it to
// n + 64 bytes after it: aboveA is read for lane 0, aboveB for lane 16 of a chroma
// batch. leftOnly: the lanes that hold the first line (or row) of the frame, which
// predicts from the left only; its column 0 predicts from the above line's column 0,
// which the caller sets to 127, the complement of 128.
struct LaneBatch {
    const std::uint8_t* in;
    std::uint8_t* codes;
    std::uint8_t* recon;
    const std::uint8_t* aboveA;
    const std::uint8_t* aboveB;  // chroma only
    std::uint32_t n;             // samples per line (W, or W/4)
    std::uint32_t steps;         // LaneSteps
    std::uint32_t leftOnly;      // bit i: lane i
    const LaneQuantiser* q;
};

// Skew of each lane: 2i for luma, 2(i mod 16) for chroma.
constexpr std::uint32_t PairSteps(std::uint32_t steps) { return (steps + 1) / 2; }
constexpr std::uint32_t LaneSkew(bool chroma, std::uint32_t lane) {
    return 2 * (chroma ? lane % 16 : lane);
}
constexpr std::uint32_t LaneSteps(bool chroma, std::uint32_t n) { return n + (chroma ? 30 : 62); }

using LaneKernel = void (*)(const LaneBatch& batch);
// A luma batch and a chroma batch (of other buffers), as the two kernels one after the
// other would code them.
using LaneKernel2 = void (*)(const LaneBatch& luma, const LaneBatch& chroma);
// Two blocks of lines, the second below the first: as the pair kernel would code lumaA
// and chromaA, then lumaB and chromaB with lumaB's line above being lumaA's lane 31 and
// chromaB's rows above chromaA's lanes 15 and 31 (their aboveA and aboveB are not read;
// their leftOnly must be 0).
using LaneKernel4 = void (*)(const LaneBatch& lumaA, const LaneBatch& chromaA,
                             const LaneBatch& lumaB, const LaneBatch& chromaB);
// rows[i]: the complemented input samples of lane i's line (the pair kernels' bytes),
// readable from rows[i] - 64 to rows[i] + steps + 16. Stores steps rounded up to 16
// steps of in: in[32t + i] = rows[i][t - LaneSkew(chroma, i)].
using LaneGather = void (*)(const std::uint8_t* const rows[kLanes], bool chroma,
                            std::uint32_t steps, std::uint8_t* in);
// The code pairs of lane i back in line order: rows[i][m] = the pair of columns 2m and
// 2m + 1. Writes rows[i] - 32 .. rows[i] + PairSteps(steps) + 16 (the bytes outside the
// line's pairs get values nothing reads).
using LaneScatter = void (*)(const std::uint8_t* codes, bool chroma, std::uint32_t steps,
                             std::uint8_t* const rows[kLanes]);
// 32 codes, as 16 pairs of b-bit codes, packed at b bits each: 4b bytes at out.
using LanePack32 = void (*)(const std::uint8_t* pairs, int b, std::uint8_t* out);
// The segment writers with a level's packing inlined (PackEvenCodes, PackOddCodes).
using LanePackEven = std::uint8_t* (*)(const std::uint8_t* pairs, std::uint32_t W, int b,
                                       std::uint8_t* out);
using LanePackOdd = std::uint8_t* (*)(const std::uint8_t* luma, const std::uint8_t* cb,
                                      const std::uint8_t* cr, std::uint32_t W, int b,
                                      std::uint8_t* out);

// The plain forms, by the format's rules sample by sample (thresholds, window bases and
// levels; nothing of the lane arithmetic): the reference of the SIMD kernels.
void CodeLumaLanesScalar(const LaneBatch& batch);
void CodeChromaLanesScalar(const LaneBatch& batch);
void CodeFourLanesScalar(const LaneBatch& lumaA, const LaneBatch& chromaA, const LaneBatch& lumaB,
                         const LaneBatch& chromaB);
void GatherLanesScalar(const std::uint8_t* const rows[kLanes], bool chroma, std::uint32_t steps,
                       std::uint8_t* in);
void ScatterLanesScalar(const std::uint8_t* codes, bool chroma, std::uint32_t steps,
                        std::uint8_t* const rows[kLanes]);
void CodeBothLanesScalar(const LaneBatch& luma, const LaneBatch& chroma);
void PackCodes32Scalar(const std::uint8_t* pairs, int b, std::uint8_t* out);
std::uint8_t* PackEvenCodesScalar(const std::uint8_t* pairs, std::uint32_t W, int b,
                                  std::uint8_t* out);
std::uint8_t* PackOddCodesScalar(const std::uint8_t* luma, const std::uint8_t* cb,
                                 const std::uint8_t* cr, std::uint32_t W, int b, std::uint8_t* out);

#if defined(TAVRIN_X86)
void CodeLumaLanesSsse3(const LaneBatch& batch);
void CodeChromaLanesSsse3(const LaneBatch& batch);
void CodeBothLanesSsse3(const LaneBatch& luma, const LaneBatch& chroma);
void GatherLanesSsse3(const std::uint8_t* const rows[kLanes], bool chroma, std::uint32_t steps,
                      std::uint8_t* in);
void ScatterLanesSsse3(const std::uint8_t* codes, bool chroma, std::uint32_t steps,
                       std::uint8_t* const rows[kLanes]);
void PackCodes32Ssse3(const std::uint8_t* pairs, int b, std::uint8_t* out);
std::uint8_t* PackEvenCodesSsse3(const std::uint8_t* pairs, std::uint32_t W, int b,
                                 std::uint8_t* out);
std::uint8_t* PackOddCodesSsse3(const std::uint8_t* luma, const std::uint8_t* cb,
                                const std::uint8_t* cr, std::uint32_t W, int b, std::uint8_t* out);
// The same kernels compiled for AVX2 (three-operand forms of the same instructions).
void CodeLumaLanesAvx2(const LaneBatch& batch);
void CodeChromaLanesAvx2(const LaneBatch& batch);
void CodeBothLanesAvx2(const LaneBatch& luma, const LaneBatch& chroma);
void CodeFourLanesAvx2(const LaneBatch& lumaA, const LaneBatch& chromaA, const LaneBatch& lumaB,
                       const LaneBatch& chromaB);
void GatherLanesAvx2(const std::uint8_t* const rows[kLanes], bool chroma, std::uint32_t steps,
                     std::uint8_t* in);
void ScatterLanesAvx2(const std::uint8_t* codes, bool chroma, std::uint32_t steps,
                      std::uint8_t* const rows[kLanes]);
void PackCodes32Avx2(const std::uint8_t* pairs, int b, std::uint8_t* out);
std::uint8_t* PackEvenCodesAvx2(const std::uint8_t* pairs, std::uint32_t W, int b, std::uint8_t* out);
std::uint8_t* PackOddCodesAvx2(const std::uint8_t* luma, const std::uint8_t* cb,
                               const std::uint8_t* cr, std::uint32_t W, int b, std::uint8_t* out);
#endif

struct LaneKernels {
    LaneKernel luma, chroma;
    LaneKernel2 both;
    LaneKernel4 four;
    LaneGather gather;
    LaneScatter scatter;
    LanePack32 pack32;
    LanePackEven packEven;
    LanePackOdd packOdd;
};

// The segment writers from rows of code pairs (the codes past the line are not read):
// an EvenLineSegment, and an OddLineSegment with the chroma row's codes, the same bytes
// as PackEvenSegment and PackOddSegment give; each returns the end.
std::uint8_t* PackEvenCodes(const std::uint8_t* codes, std::uint32_t W, int b, std::uint8_t* out,
                            LanePack32 pack32);
std::uint8_t* PackOddCodes(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                           std::uint32_t W, int b, std::uint8_t* out, LanePack32 pack32);

// The lane kernels of a SIMD level the processor has (the ladder from kLaneScalar up:
// every entry set, built once).
const LaneKernels& LaneTableOfLevel(SimdLevel level);

// Lane batches of 32 lines the level codes at once: 0 where the pair kernels serve
// better (no byte shuffle: the nibble tables need SSSE3), 1 where its table codes one
// batch at a time (SSSE3), 2 where it has a kernel of its own for two (AVX2).
std::uint32_t LaneBatchesAtOnce(SimdLevel level);

}  // namespace tv
