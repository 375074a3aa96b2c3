// SPDX-License-Identifier: MIT
#include "codecs/trq4/lane_coder.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "codecs/trq4/frame_format.h"
#include "codecs/trq4/lane_packing.h"
#include "platform/cpu.h"
#include "platform/simd_ladder.h"

namespace tv {
namespace {

// ---- the lane quantisers, built from the format's tables ---------------------------

constexpr int kMaxError = 224;  // |s - P| for samples and predictions of 16..240

// The interval of r = 0: the threshold 0 itself.
template <std::size_t N>
constexpr std::size_t ZeroInterval(const std::array<std::int16_t, N>& thr) {
    // Relies on the table holding a threshold that is not negative, as nothing else ends the scan.
    // The result is 14 for the 30-interval table, 6 for the 14-interval one and 3 for chroma.
    std::size_t z = 0;
    while (thr[z] < 0) ++z;
    return z;
}

// A nibble count of the set u[0..m) with some bias that keeps every member in a bucket
// of its own, checked against the plain count for every x in 0..xmax; `downFrom`
// nonzero makes it the count `downFrom - #{u < x}`. bias 255 marks failure.
template <std::size_t M>
constexpr NibbleCount MakeCount(const std::array<int, M>& u, std::size_t m, int xmax, int downFrom) {
    // The high nibble of x + bias picks a bucket that knows how many members lie in lower buckets,
    // and the low nibble is compared with the bucket's one member. For the set 0, 7, 23, 108
    // biases 0 to 8 put 0 and 7 in one bucket, so 9 is the first that works: x = 20 becomes 29,
    // bucket 1, count 1 plus 1, which is 2. The bound on the bias keeps the sum within a byte.
    for (int bias = 0; bias < 16 && bias + xmax <= 255; ++bias) {
        NibbleCount c{};
        bool ok = true;
        for (int h = 0; h < 16; ++h) {
            // An empty bucket keeps the limit 15, which no low nibble exceeds, so it adds nothing
            // to its count.
            int below = 0, in = 0, thr = 15;
            for (std::size_t k = 0; k < m; ++k) {
                const int v = u[k] + bias;
                if (v < 16 * h) ++below;
                if (v >= 16 * h && v < 16 * h + 16) {
                    ++in;
                    thr = v & 15;
                }
            }
            if (in > 1) ok = false;
            c.count[h] = std::uint8_t(downFrom ? downFrom - below : below);
            c.thr[h] = std::uint8_t(thr);
        }
        c.bias = std::uint8_t(bias);
        for (int x = 0; ok && x <= xmax; ++x) {
            int plain = 0;
            for (std::size_t k = 0; k < m; ++k) plain += u[k] < x ? 1 : 0;
            const int y = x + bias;
            const int more = (y & 15) > c.thr[y >> 4] ? 1 : 0;
            const int lane = downFrom ? c.count[y >> 4] - more : c.count[y >> 4] + more;
            if (lane != (downFrom ? downFrom - plain : plain)) ok = false;
        }
        if (ok) return c;
    }
    NibbleCount none{};
    none.bias = 255;
    return none;
}

template <std::size_t N>
constexpr LaneQuantiser MakeQuantiser(const std::array<std::int16_t, N>& thr,
                                      const std::array<std::int16_t, N>& levels,
                                      const std::array<std::uint8_t, 256>& bases, bool windowed,
                                      int hi, int bits) {
    const std::size_t z = ZeroInterval(thr);
    LaneQuantiser q{};
    // pos: d >= 1 exactly when pos exceeds 0, then one more per positive threshold.
    std::array<int, 32> u{};
    std::size_t m = 0;
    u[m++] = 0;
    for (std::size_t k = z + 1; k < N; ++k) {
        // The closing threshold 255 is left out because no error exceeds it, so there is no
        // interval beyond it to count.
        if (thr[k] < 255) u[m++] = thr[k];
    }
    q.pos = MakeCount(u, m, kMaxError, 0);
    // neg: r <= thr[k] for k < z exactly when neg >= -thr[k].
    m = 0;
    // Interval z - count follows from this set. In the chroma table it is 107, 23, 7; r = -10
    // gives neg = 10, which exceeds only 7, so the interval is 3 - 1 = 2, the one ending at -8.
    for (std::size_t k = 0; k < z; ++k) u[m++] = -thr[k] - 1;
    q.neg = MakeCount(u, m, kMaxError, 0);
    // base: z - window base of P = 255 - P', a count down in P'.
    if (windowed) {
        m = 0;
        for (int x = 0; x < 255; ++x) {
            const int now = int(z) - bases[std::size_t(255 - x)];
            const int next = int(z) - bases[std::size_t(254 - x)];
            // Member x marks a drop between x and x + 1. The bases change by one from range to
            // range, so one member per change is enough, and at P' = 0 the base is 0, which is why
            // the count starts at z.
            if (next != now) u[m++] = x;
        }
        q.base = MakeCount(u, m, 255, int(z));
    } else {
        // Without a window the code is the interval index itself, so every bucket yields z and the
        // limit 15 keeps the comparison from changing it.
        for (int h = 0; h < 16; ++h) {
            q.base.count[h] = std::uint8_t(z);
            q.base.thr[h] = 15;
        }
    }
    // Entry d is the level d intervals above the zero interval; entry 0 stays 0, since d = 0 is no
    // raise.
    for (std::size_t d = 1; d < 16 && z + d < N; ++d) q.raiseBy[d] = std::uint8_t(levels[z + d]);
    for (std::size_t d = 0; d <= z && d < 16; ++d) {
        // Stored as magnitudes in reverse order: entry 15 belongs to the zero interval and entry
        // 14 to the one below it, 3 and 14 for chroma.
        q.lowerBy[15 - d] = std::uint8_t(-levels[z - d]);
    }
    // Complementing swaps the ends of the clamp: luma 16..235 becomes 20..239 and chroma 16..240
    // becomes 15..239.
    q.vMin = std::uint8_t(255 - hi);
    q.vMax = 255 - 16;
    q.bits = std::uint8_t(bits);
    return q;
}

constexpr std::array<std::uint8_t, 256> kNoBases{};
constexpr LaneQuantiser kLuma30 =
    MakeQuantiser(LumaThresholds30, LumaLevels30, LumaWindowBase30, true, 235, 4);
constexpr LaneQuantiser kLuma14 =
    MakeQuantiser(LumaThresholds14, LumaLevels14, LumaWindowBase14, true, 235, 3);
constexpr LaneQuantiser kChroma8 =
    MakeQuantiser(ChromaThresholds8, ChromaLevels8, kNoBases, false, 240, 3);

// Every count found a bias that gives the plain count everywhere.
static_assert(kLuma30.pos.bias != 255 && kLuma30.neg.bias != 255 && kLuma30.base.bias != 255);
static_assert(kLuma14.pos.bias != 255 && kLuma14.neg.bias != 255 && kLuma14.base.bias != 255);
// The chroma base is filled in directly and not searched for, so it has no bias to check.
static_assert(kChroma8.pos.bias != 255 && kChroma8.neg.bias != 255);

// The levels take the signs the two tables assume: negative up to the interval of 0,
// positive after it.
template <std::size_t N>
constexpr bool SignsSplitAtZero(const std::array<std::int16_t, N>& thr,
                                const std::array<std::int16_t, N>& levels) {
    const std::size_t z = ZeroInterval(thr);
    for (std::size_t k = 0; k < N; ++k) {
        if ((k <= z) != (levels[k] < 0)) return false;
    }
    // Both sides must also fit the 16-entry level tables, whose index is the distance from the
    // zero interval.
    return N - 1 - z <= 15 && z <= 15;
}
static_assert(SignsSplitAtZero(LumaThresholds30, LumaLevels30));
static_assert(SignsSplitAtZero(LumaThresholds14, LumaLevels14));
static_assert(SignsSplitAtZero(ChromaThresholds8, ChromaLevels8));

// ---- the plain form ----------------------------------------------------------------

struct Rules {
    const std::int16_t* thr;
    const std::int16_t* levels;
    const std::uint8_t* bases;  // null for chroma
    int hi;
};

Rules RulesOf(const LaneQuantiser* q) {
    // The match is by address, so a batch has to point at the exported quantiser itself; a copy
    // with equal contents would be coded by the chroma rules.
    if (q == &LaneLuma30)
        return {LumaThresholds30.data(), LumaLevels30.data(), LumaWindowBase30.data(), 235};
    if (q == &LaneLuma14)
        return {LumaThresholds14.data(), LumaLevels14.data(), LumaWindowBase14.data(), 235};
    return {ChromaThresholds8.data(), ChromaLevels8.data(), nullptr, 240};
}

void CodeLanesScalar(const LaneBatch& j, bool chroma) {
    const Rules rules = RulesOf(j.q);
    // Samples, reconstructions and the lines above are stored as 255 - v and turned back before
    // any arithmetic, because the shifts below round down. The mean of 100 and 101 is 100, but
    // halving the complements 155 and 154 gives 154, which stands for 101.
    auto value = [](std::uint8_t complement) { return 255 - int(complement); };
    for (std::uint32_t t = 0; t < j.steps; ++t) {
        for (std::uint32_t i = 0; i < kLanes; ++i) {
            const std::uint32_t skew = LaneSkew(chroma, i);
            // A lane idles until its skew has passed and again after its last column. The first
            // test also keeps the unsigned subtraction from wrapping.
            if (t < skew || t - skew >= j.n) continue;
            const std::uint32_t c = t - skew;
            // Chroma holds two groups of 16 lanes, Cb and then Cr, and the first lane of each
            // takes its upper line from outside the batch.
            const bool head = chroma ? i % 16 == 0 : i == 0;
            auto up = [&](std::uint32_t col) {
                if (head) return value((i == 0 ? j.aboveA : j.aboveB)[col]);
                // Lane i - 1 coded column col at step col + skew - 2.
                return value(j.recon[kLanes * (col + skew - 2) + i - 1]);
            };
            const int s = value(j.in[kLanes * t + i]);
            int P;
            if ((j.leftOnly >> i) & 1) {
                P = c == 0 ? 128 : value(j.recon[kLanes * (t - 1) + i]);
            } else if (c == 0) {
                P = up(0);
            } else if (c + 1 == j.n) {
                P = (value(j.recon[kLanes * (t - 1) + i]) + up(c)) >> 1;
            } else {
                // The sample above and to the right is needed here, and the lane above wrote
                // column c + 1 at step t - 1. A skew of less than two steps per lane would read it
                // before it exists.
                P = (up(c + 1) + 2 * value(j.recon[kLanes * (t - 1) + i]) + up(c)) >> 2;
            }
            // The scan ends at the last threshold, 255, at the latest. For s = 140 and P = 128 the
            // error 12 falls in interval 16 of the 30-interval table, the base 7 makes it code 9,
            // and level 16 gives v = 144, the same value LumaDecodeTable4 holds for that code and
            // prediction.
            const int r = s - P;
            int k = 0;
            while (r > rules.thr[k]) ++k;
            int code = k;
            if (rules.bases != nullptr) code = k - rules.bases[P] < 0 ? 0 : k - rules.bases[P];
            int v = P + rules.levels[k];
            v = v < 16 ? 16 : (v > rules.hi ? rules.hi : v);
            // The first code of a pair is always inside the line when the second is.
            std::uint8_t& pair = j.codes[kLanes * (t / 2) + i];
            // The even step assigns and so clears what the byte held before; the odd step adds its
            // code above the first. Codes 9 and then 3 at 4 bits make 0x39, and a line of odd
            // length leaves the upper code 0.
            pair = std::uint8_t(t % 2 == 0 ? code : pair | code << j.q->bits);
            j.recon[kLanes * t + i] = std::uint8_t(255 - v);
        }
    }
}

constexpr std::uint32_t Round16(std::uint32_t x) { return (x + 15) & ~15u; }

}  // namespace

constexpr LaneQuantiser LaneLuma30 = kLuma30;
constexpr LaneQuantiser LaneLuma14 = kLuma14;
constexpr LaneQuantiser LaneChroma8 = kChroma8;

void CodeLumaLanesScalar(const LaneBatch& batch) { CodeLanesScalar(batch, false); }
void CodeChromaLanesScalar(const LaneBatch& batch) { CodeLanesScalar(batch, true); }
void CodeBothLanesScalar(const LaneBatch& luma, const LaneBatch& chroma) {
    CodeLanesScalar(luma, false);
    CodeLanesScalar(chroma, true);
}

void CodeFourLanesScalar(const LaneBatch& lumaA, const LaneBatch& chromaA, const LaneBatch& lumaB,
                         const LaneBatch& chromaB) {
    // The first batches have to be finished before the second ones start, since their last lines
    // are the lines above the second batches.
    CodeLumaLanesScalar(lumaA);
    CodeChromaLanesScalar(chromaA);
    // The lines above the second batches, with the bytes around them the kernels may read.
    std::vector<std::uint8_t> above(lumaB.n + 96), cbAbove(chromaB.n + 96), crAbove(chromaB.n + 96);
    // Lane 31 wrote column c at step c plus its skew, so this undoes the skew. The bytes stay
    // complemented, as the coder expects, and lumaA must have at least as many columns as lumaB.
    for (std::uint32_t c = 0; c < lumaB.n; ++c)
        above[16 + c] = lumaA.recon[kLanes * (c + LaneSkew(false, 31)) + 31];
    for (std::uint32_t c = 0; c < chromaB.n; ++c) {
        cbAbove[16 + c] = chromaA.recon[kLanes * (c + LaneSkew(true, 15)) + 15];
        crAbove[16 + c] = chromaA.recon[kLanes * (c + LaneSkew(true, 31)) + 31];
    }
    // Working on copies leaves the caller's batches as they were; their own pointers to the lines
    // above are replaced, not read.
    LaneBatch luma = lumaB, chroma = chromaB;
    luma.aboveA = above.data() + 16;
    chroma.aboveA = cbAbove.data() + 16;
    chroma.aboveB = crAbove.data() + 16;
    CodeLumaLanesScalar(luma);
    CodeChromaLanesScalar(chroma);
}

void GatherLanesScalar(const std::uint8_t* const rows[kLanes], bool chroma, std::uint32_t steps,
                       std::uint8_t* in) {
    // Bytes are copied unchanged, so the rows must already hold complements. Each row is read from
    // its skew before column 0, and the step count is rounded up to 16, so both the rows and the
    // output need room beyond the line.
    for (std::uint32_t t = 0; t < Round16(steps); ++t) {
        for (std::uint32_t i = 0; i < kLanes; ++i)
            in[kLanes * t + i] = rows[i][std::ptrdiff_t(t) - std::ptrdiff_t(LaneSkew(chroma, i))];
    }
}

void ScatterLanesScalar(const std::uint8_t* codes, bool chroma, std::uint32_t steps,
                        std::uint8_t* const rows[kLanes]) {
    // Two codes share a byte, so a lane's delay here is half its skew. The idle steps are copied
    // too, which means that each row needs writable room before its start and after its end.
    for (std::uint32_t m = 0; m < Round16(PairSteps(steps)); ++m) {
        for (std::uint32_t i = 0; i < kLanes; ++i) {
            rows[i][std::ptrdiff_t(m) - std::ptrdiff_t(LaneSkew(chroma, i) / 2)] =
                codes[kLanes * m + i];
        }
    }
}

void PackCodes32Scalar(const std::uint8_t* pairs, int b, std::uint8_t* out) {
    // Each round takes 4 pair bytes, that is 8 codes, and continues where the previous one stopped
    // writing. The 32 codes fill 16 bytes at 4 bits and 12 at 3 bits.
    for (int g = 0; g < 4; ++g) out = lanes::PutPairs8(out, pairs + 4 * g, 8, b);
}

std::uint8_t* PackEvenCodes(const std::uint8_t* pairs, std::uint32_t W, int b, std::uint8_t* out,
                            LanePack32 pack32) {
    return lanes::PackEven(pairs, W, b, out, pack32);
}

std::uint8_t* PackOddCodes(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                           std::uint32_t W, int b, std::uint8_t* out, LanePack32 pack32) {
    return lanes::PackOdd(luma, cb, cr, W, b, out, pack32);
}

std::uint8_t* PackEvenCodesScalar(const std::uint8_t* pairs, std::uint32_t W, int b,
                                  std::uint8_t* out) {
    return lanes::PackEven(pairs, W, b, out, PackCodes32Scalar);
}

std::uint8_t* PackOddCodesScalar(const std::uint8_t* luma, const std::uint8_t* cb,
                                 const std::uint8_t* cr, std::uint32_t W, int b, std::uint8_t* out) {
    return lanes::PackOdd(luma, cb, cr, W, b, out, PackCodes32Scalar);
}

namespace {
constexpr LaneKernels kLaneScalar = {
    .luma = CodeLumaLanesScalar,
    .chroma = CodeChromaLanesScalar,
    .both = CodeBothLanesScalar,
    .four = CodeFourLanesScalar,
    .gather = GatherLanesScalar,
    .scatter = ScatterLanesScalar,
    .pack32 = PackCodes32Scalar,
    .packEven = PackEvenCodesScalar,
    .packOdd = PackOddCodesScalar,
};
#if defined(TAVRIN_X86)
// SSSE3 has no kernel of its own for two batches at once.
constexpr LaneKernels kLaneSsse3 = {
    .luma = CodeLumaLanesSsse3,
    .chroma = CodeChromaLanesSsse3,
    .both = CodeBothLanesSsse3,
    .four = nullptr,
    .gather = GatherLanesSsse3,
    .scatter = ScatterLanesSsse3,
    .pack32 = PackCodes32Ssse3,
    .packEven = PackEvenCodesSsse3,
    .packOdd = PackOddCodesSsse3,
};
constexpr LaneKernels kLaneAvx2 = {
    .luma = CodeLumaLanesAvx2,
    .chroma = CodeChromaLanesAvx2,
    .both = CodeBothLanesAvx2,
    .four = CodeFourLanesAvx2,
    .gather = GatherLanesAvx2,
    .scatter = ScatterLanesAvx2,
    .pack32 = PackCodes32Avx2,
    .packEven = PackEvenCodesAvx2,
    .packOdd = PackOddCodesAvx2,
};
#endif

const LaneKernels* OwnTable(SimdLevel level) {
#if defined(TAVRIN_X86)
    // Only an exact match has a table of its own; null tells the ladder that a level brings none.
    if (level == SimdLevel::kSsse3) return &kLaneSsse3;
    if (level == SimdLevel::kAvx2) return &kLaneAvx2;
#else
    (void)level;
#endif
    return nullptr;
}
}  // namespace

const LaneKernels& LaneTableOfLevel(SimdLevel level) {
    static const SimdLadder<LaneKernels> ladder(kLaneScalar, OwnTable);  // built once
    return ladder[level];
}

std::uint32_t LaneBatchesAtOnce(SimdLevel level) {
#if defined(TAVRIN_X86)
    // Unlike OwnTable this compares by order, so levels above AVX2 count as AVX2. Two batches go
    // with the table that has a vector kernel for four, and 0 is returned below SSSE3 even though
    // the scalar kernels exist.
    if (level >= SimdLevel::kAvx2) return 2;
    if (level >= SimdLevel::kSsse3) return 1;
#else
    (void)level;
#endif
    return 0;
}

}  // namespace tv
