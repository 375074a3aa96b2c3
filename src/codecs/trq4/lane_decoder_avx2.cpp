// SPDX-License-Identifier: MIT
// The lane decoder for AVX2: a batch of 32 luma lines in one 256-bit register (lanes
// 0-15 in its low half, 16-31 in its high half) and 16 Cb plus 16 Cr rows in another,
// the chroma steps sharing the luma loop so that the two chains overlap. Samples are
// carried complemented and lifted, 255 - value + kLift, so that the planes' lower limit
// 16 is the top of the byte and the saturating raise of a level holds the sample to it
// by itself; the lane coder's byte operations, nibble counts and transposes serve.
#include <cstring>
#include <type_traits>

#include "codecs/trq4/frame_format.h"
#include "codecs/trq4/lane_coder_simd.h"
#include "codecs/trq4/lane_decoder.h"
#include "codecs/trq4/lane_decoder_layout.h"

namespace tv {
namespace {

using O = vec::Vec256;

inline __m256i Load32(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store32(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
inline __m128i Load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// The lift: the planes' samples are at least 16 (the quantisers' vMax is 255 - 16), so a
// lane value 255 - s + 16 is at most 255. Both ways it is 15 - x modulo 256.
constexpr int kLift = 16;
inline __m256i Lift(__m256i x) { return _mm256_sub_epi8(_mm256_set1_epi8(255 + kLift - 256), x); }

inline __m256i Halves(__m128i lo, __m128i hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// Lane i of a chain is column t - Skew(i) of its line at step t: two samples behind
// lane i - 1, and kHalfLag more behind between lanes 15 and 16, so that the high half
// of a register takes lane 15's sample from a step stored kHalfLag + 1 steps before
// rather than from the register of the step before (a cross-half move on the chain's
// own recurrence).
constexpr std::uint32_t kHalfLag = 2;
constexpr std::uint32_t kMaxSkew = 2 * (kLanes - 1) + kHalfLag;
inline std::ptrdiff_t Skew(std::uint32_t i) {
    return std::ptrdiff_t(2 * i + (i >= 16 ? kHalfLag : 0));
}

// ---- codes into rows -------------------------------------------------------------

// 32 codes of 3 bits from 12 bytes at p (16 bytes are read) into 16 bytes at out, two
// to a byte as 4-bit codes come (code 2k in the low nibble of byte k). Codes 2k and
// 2k + 1 are the 6 bits from bit 6k, inside the 16-bit word of byte 6k / 8 and the next
// one at shift 6k % 8: a multiply moves them to the top bits, and x + (x & 0x38) opens
// the gap between the two codes.
inline void Nibbles3(const std::uint8_t* p, std::uint8_t* out) {
    const __m256i x = _mm256_broadcastsi128_si256(Load16(p));
    const __m256i spread = _mm256_setr_epi8(0, 1, 0, 1, 1, 2, 2, 3, 3, 4, 3, 4, 4, 5, 5, 6,  //
                                            6, 7, 6, 7, 7, 8, 8, 9, 9, 10, 9, 10, 10, 11, 11, 12);
    const __m256i lift =
        _mm256_setr_epi16(1 << 10, 1 << 4, 1 << 6, 1 << 8, 1 << 10, 1 << 4, 1 << 6, 1 << 8, 1 << 10,
                          1 << 4, 1 << 6, 1 << 8, 1 << 10, 1 << 4, 1 << 6, 1 << 8);
    const __m256i pair =
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(x, spread), lift), 10);
    const __m256i w = _mm256_add_epi16(pair, _mm256_and_si256(pair, _mm256_set1_epi16(0x38)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1)));
}

// The 8 Cb and 8 Cr codes of a block, whose 6 bytes of chroma codes end at p + 8 (8
// bytes are read, all inside the block), into 8 bytes at cb and cr.
inline void UnpackChroma(const std::uint8_t* p, std::uint8_t* cb, std::uint8_t* cr) {
    const __m256i two =
        _mm256_broadcastsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    const __m256i spread = _mm256_setr_epi8(2, 3, 2, 3, 2, 3, 3, 4, 3, 4, 3, 4, 4, 5, 4, 5,  //
                                            5, 6, 5, 6, 5, 6, 6, 7, 6, 7, 6, 7, 7, 8, 7, 8);
    const __m256i lift =
        _mm256_setr_epi16(1 << 13, 1 << 10, 1 << 7, 1 << 12, 1 << 9, 1 << 6, 1 << 11, 1 << 8,
                          1 << 13, 1 << 10, 1 << 7, 1 << 12, 1 << 9, 1 << 6, 1 << 11, 1 << 8);
    const __m256i w =
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(two, spread), lift), 13);
    const __m128i codes = _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb), codes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr), _mm_srli_si128(codes, 8));
}

// The rows of a chain's 32 lanes into lane order: step t of lane i is column t - Skew(i).
void Gather(std::uint8_t* const rows[kLanes], std::uint32_t steps, std::uint8_t* in) {
    for (std::uint32_t t = 0; t < steps; t += 16) {
        __m256i x[16], o[16];
        for (std::uint32_t i = 0; i < 16; ++i) {
            x[i] = Halves(Load16(rows[i] + (std::ptrdiff_t(t) - Skew(i))),
                          Load16(rows[16 + i] + (std::ptrdiff_t(t) - Skew(16 + i))));
        }
        lanes::TransposeBytes16<O>(x, o);
        for (std::uint32_t k = 0; k < 16; ++k) Store32(in + kLanes * (t + k), o[k]);
    }
}

// The same for 4-bit codes still packed two to a byte (code 2k in the low nibble of
// byte k): lane i's step t is nibble t % 2 of byte (t - Skew(i)) / 2, so the bytes are
// transposed (32 steps per block) and split into the two steps of each byte after.
void GatherNibbles(std::uint8_t* const rows[kLanes], std::uint32_t steps, std::uint8_t* in) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    for (std::uint32_t t = 0; t < steps; t += 32) {
        __m256i x[16], o[16];
        const std::ptrdiff_t at = std::ptrdiff_t(t / 2);
        for (std::uint32_t i = 0; i < 16; ++i) {
            x[i] = Halves(Load16(rows[i] + (at - Skew(i) / 2)),
                          Load16(rows[16 + i] + (at - Skew(16 + i) / 2)));
        }
        lanes::TransposeBytes16<O>(x, o);
        for (std::uint32_t k = 0; k < 16; ++k) {
            Store32(in + kLanes * (t + 2 * k), _mm256_and_si256(o[k], nibble));
            Store32(in + kLanes * (t + 2 * k + 1),
                    _mm256_and_si256(_mm256_srli_epi16(o[k], 4), nibble));
        }
    }
}

// And back, lane values to samples: column c of lane i's line from step c + Skew(i). A
// lane's 16 samples of a block of steps t .. t + 15 land at columns t - Skew(i) ..
// t - Skew(i) + 15, inside the line for every lane where kMaxSkew <= t and t + 16 <= n:
// those blocks are stored straight into the lines' rows of their planes (out). The blocks
// at both ends reach past the line (into the lines beside it in a plane), so they go into
// the lane's row of the block (rows), as wide as the transposes write, and the columns of
// the line they hold are copied from there. Where out[i] is rows[i] (a lane past the
// batch) everything stays in the block.
inline void ScatterBlock(const std::uint8_t* in, std::uint32_t t,
                         std::uint8_t* const rows[kLanes]) {
    __m256i x[16], o[16];
    for (std::uint32_t k = 0; k < 16; ++k) x[k] = Lift(Load32(in + kLanes * (t + k)));
    lanes::TransposeBytes16<O>(x, o);
    for (std::uint32_t i = 0; i < 16; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[i] + (std::ptrdiff_t(t) - Skew(i))),
                         _mm256_castsi256_si128(o[i]));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(rows[16 + i] + (std::ptrdiff_t(t) - Skew(16 + i))),
            _mm256_extracti128_si256(o[i], 1));
    }
}

void Scatter(const std::uint8_t* in, std::uint32_t steps, std::uint32_t n,
             std::uint8_t* const rows[kLanes], std::uint8_t* const out[kLanes]) {
    std::uint32_t t = 0;
    for (; t < steps && t < kMaxSkew; t += 16) ScatterBlock(in, t, rows);
    const std::uint32_t middle = t;
    for (; t + 16 <= n; t += 16) ScatterBlock(in, t, out);
    const std::uint32_t tail = t;
    for (; t < steps; t += 16) ScatterBlock(in, t, rows);
    for (std::uint32_t i = 0; i < kLanes; ++i) {
        if (out[i] == rows[i]) continue;
        // Columns below middle - Skew(i) and from tail - Skew(i) on (the middle blocks
        // wrote the ones between; without middle blocks, tail is middle).
        const std::uint32_t s = std::uint32_t(Skew(i));
        const std::uint32_t head = middle - s < n ? middle - s : n;
        const std::uint32_t back = tail - s < n ? tail - s : n;
        std::memcpy(out[i], rows[i], head);
        std::memcpy(out[i] + back, rows[i] + back, n - back);
    }
}

// ---- the steps ---------------------------------------------------------------------

// The decode table's entry [code][P] in the lanes: the interval is z + d with
// d = code - (z - window base of P); its level is raised by raiseBy[d] (d >= 1) or
// lowered by lowerNeg[-d] (d <= 0; the byte shuffle gives 0 for a negative index), and
// the sample held to the plane's limits. d and -d are formed side by side, so that
// neither waits for the other. Without a window (chroma) z - base is z itself. With one
// of the two adjustments zero and P inside the limits, raising then lowering by
// saturating steps and holding the result to the lower limit is the table's entry: in
// lifted values the upper limit is 255, where the raise saturates.
//
// The lift adds one to the high nibble of P (P + bias stays below 240: the window's
// count has no bias, as it counts over every byte value), so the count's tables are
// taken one entry on.
inline NibbleCount Lifted(const NibbleCount& c) {
    NibbleCount l = c;
    for (int h = 1; h < 16; ++h) {
        l.count[h] = c.count[h - 1];
        l.thr[h] = c.thr[h - 1];
    }
    return l;
}

template <bool Windowed, bool Biased>
struct Reconstruct {
    lanes::Count<O> base;
    __m256i raiseBy, lowerNeg, vMin, nibble;
    explicit Reconstruct(const LaneQuantiser& q)
        : base(Lifted(q.base)),
          raiseBy(O::Repeat16(q.raiseBy)),
          vMin(O::Set8(q.vMin + kLift)),
          nibble(O::Set8(0x0F)) {
        std::uint8_t neg[16];
        for (int k = 0; k < 16; ++k) neg[k] = q.lowerBy[15 - k];
        lowerNeg = O::Repeat16(neg);
    }

    inline __m256i Sample(__m256i P, __m256i code) const {
        __m256i d, minusD;  // code - y and y - code, y = z - window base of P
        if constexpr (Windowed) {
            // y = count[hi] + more: the count's differences with the code are formed
            // while the compare waits for its threshold, so that one operation follows it.
            const __m256i x = Biased ? O::Add8(P, base.bias) : P;
            const __m256i hi = O::And(O::Srli16(x, 4), nibble);
            const __m256i more = O::Cmpgt8(O::And(x, nibble), O::Shuffle8(base.thr, hi));
            const __m256i count = O::Shuffle8(base.count, hi);
            d = O::Sub8(O::Sub8(code, count), more);
            minusD = O::Add8(O::Sub8(count, code), more);
        } else {
            d = O::Sub8(code, base.count);  // z in every entry
            minusD = O::Sub8(base.count, code);
        }
        const __m256i raise = O::Shuffle8(raiseBy, d);
        const __m256i lower = O::Shuffle8(lowerNeg, minusD);
        return O::MaxU8(O::SubsU8(O::AddsU8(P, lower), raise), vMin);
    }
};

// The prediction where some lane is at the first or the last column of its line: the
// middle rule's three terms replaced lane by lane (the mean of a term with itself is
// the term).
inline __m256i EdgePrediction(std::uint32_t t, std::uint32_t n, __m256i skew, __m256i up,
                              __m256i ur, __m256i out1) {
    const std::uint32_t last = t - (n - 1);
    const __m256i first = O::Cmpeq8(skew, O::Set8(t <= kMaxSkew ? int(t) : 255));
    const __m256i end = O::Cmpeq8(skew, O::Set8(last <= kMaxSkew ? int(last) : 255));
    const __m256i y = O::Blend(first, up, O::Blend(end, up, ur));
    const __m256i z = O::Blend(first, up, out1);
    return O::AvgU8(O::AvgU8(up, y), z);
}

// One chain of 32 lanes walked step by step. buf: the codes of each step on entry, the
// lane values on return. The lines above lanes 0 come as the low halves of head2 and
// head1: the line above at columns t and t + 1 at their top bytes; lane 15's samples
// for lane 16 as their high halves, head1's from the step kHalfLag + 1 before.
struct Chain {
    __m256i skew;
    std::uint8_t* buf;
    std::uint32_t n, steps, fastFrom, fastTo;
    __m256i out1 = _mm256_setzero_si256(), out2 = _mm256_setzero_si256();
    __m256i up = _mm256_setzero_si256();  // the above-right of the step before

    Chain(std::uint8_t* lanes, std::uint32_t samples) : buf(lanes), n(samples) {
        std::uint8_t s[kLanes];
        for (std::uint32_t i = 0; i < kLanes; ++i) s[i] = std::uint8_t(Skew(i));
        skew = Load32(s);
        // Two steps more than the last lane needs, so that a chain that takes this one's
        // last lane as its line above finds it in out2 and out1.
        steps = n + kMaxSkew + 2;
        fastFrom = kMaxSkew + 1;
        fastTo = n - 1 > fastFrom ? n - 1 : fastFrom;
    }

    // Lanes 0-15 of step t - kHalfLag - 1, whose lane 15 is the above-right of lane 16
    // at step t (before the chain's first steps: bytes of the block that no lane in
    // its line reads).
    inline __m128i Lane15(std::uint32_t t) const {
        return Load16(buf + 32 * (std::ptrdiff_t(t) - std::ptrdiff_t(kHalfLag) - 1));
    }

    // The prediction of step t, lane i from lane i - 1's samples of steps t - 2 and t - 1:
    // the above of a step is the above-right of the step before, formed anew only at
    // step 0.
    template <bool Middle>
    inline __m256i Predict(std::uint32_t t, __m256i head1) {
        const __m256i ur = _mm256_alignr_epi8(out1, head1, 15);
        const __m256i P =
            Middle ? lanes::Middle<O>(up, ur, out1) : EdgePrediction(t, n, skew, up, ur, out1);
        up = ur;
        return P;
    }
    // Heads from a line above (lane values, padded).
    template <bool Middle>
    inline __m256i Above(const std::uint8_t* above, std::uint32_t t) {
        if (!Middle && t == 0)
            up = _mm256_alignr_epi8(out2, Halves(Load16(above - 15), _mm256_castsi256_si128(out2)),
                                    15);
        return Predict<Middle>(t, Halves(Load16(above + t - 14), Lane15(t)));
    }
    // Heads from the chain above, whose lane 31 is the line above lane 0.
    template <bool Middle>
    inline __m256i Below(const Chain& c, std::uint32_t t) {
        if (!Middle && t == 0)
            up = _mm256_alignr_epi8(out2, _mm256_permute2x128_si256(c.out2, out2, 0x21), 15);
        return Predict<Middle>(t, Halves(_mm256_extracti128_si256(c.out1, 1), Lane15(t)));
    }
    template <class R>
    inline void Finish(const R& r, std::uint32_t t, __m256i P) {
        const __m256i v = r.Sample(P, Load32(buf + 32 * t));
        Store32(buf + 32 * t, v);
        out2 = out1;
        out1 = v;
    }
};

// The line above a plane's lanes, as lane values, into a padded copy.
void Above(const std::uint8_t* line, std::uint32_t n, std::uint8_t* out) {
    std::uint32_t x = 0;
    for (; x + 16 <= n; x += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_sub_epi8(_mm_set1_epi8(255 + kLift - 256), Load16(line + x)));
    }
    for (; x < n; ++x) out[x] = std::uint8_t(255 + kLift - line[x]);
}

// How a chain takes part in a run of steps: not at all (before its first step or after
// its last), with the edge rule (some lane at the first or last column of its line), or
// with the middle rule alone.
enum class Mode { kOff, kEdge, kMiddle };

template <Mode M>
using ModeIs = std::integral_constant<Mode, M>;

// Calls f with the mode as a constant.
template <class F>
[[gnu::always_inline]] inline void WithMode(Mode m, F&& f) {
    switch (m) {
        case Mode::kOff:
            f(ModeIs<Mode::kOff>());
            break;
        case Mode::kEdge:
            f(ModeIs<Mode::kEdge>());
            break;
        case Mode::kMiddle:
            f(ModeIs<Mode::kMiddle>());
            break;
    }
}

// A chain's mode at step t of the batch, for a chain whose step 0 is the batch's step s.
inline Mode ModeAt(const Chain& c, std::uint32_t s, std::uint32_t t) {
    if (t < s || t >= s + c.steps) return Mode::kOff;
    const std::uint32_t k = t - s;
    return k >= c.fastFrom && k < c.fastTo ? Mode::kMiddle : Mode::kEdge;
}

// The four chains of a batch. The second luma chain runs kMaxSkew + 2 steps behind the
// first (its lane 0 two samples behind the first's lane 31). The batch's steps are cut where
// some chain changes its mode, and each piece runs with every chain in one mode, so
// that its loop holds no test of the edges.
template <class LumaReconstruct>
void Steps(const LumaReconstruct& luma, std::uint32_t W, std::uint32_t C, std::uint8_t* y0Lanes,
           std::uint8_t* y1Lanes, std::uint8_t* uLanes, std::uint8_t* vLanes,
           const std::uint8_t* yAbove, const std::uint8_t* uAbove, const std::uint8_t* vAbove) {
    // The tables as locals: the stores into the lanes could alias the caller's copy,
    // which would reload them inside the step.
    const LumaReconstruct ry = luma;
    const Reconstruct<false, false> rc(LaneChroma8);
    Chain y0(y0Lanes, W), y1(y1Lanes, W);
    Chain u(uLanes, C), v(vLanes, C);
    const std::uint32_t lag = kMaxSkew + 2;
    auto run = [&](auto m0, auto m1, auto mc, std::uint32_t from, std::uint32_t to)
        __attribute__((always_inline)) {
        constexpr Mode M0 = decltype(m0)::value, M1 = decltype(m1)::value, MC = decltype(mc)::value;
        for (std::uint32_t t = from; t < to; ++t) {
            __m256i pY0, pU, pV;
            if constexpr (M0 != Mode::kOff) pY0 = y0.Above<M0 == Mode::kMiddle>(yAbove, t);
            if constexpr (MC != Mode::kOff) {
                pU = u.Above<MC == Mode::kMiddle>(uAbove, t);
                pV = v.Above<MC == Mode::kMiddle>(vAbove, t);
            }
            if constexpr (M1 != Mode::kOff) {
                y1.Finish(ry, t - lag, y1.Below<M1 == Mode::kMiddle>(y0, t - lag));
            }
            if constexpr (M0 != Mode::kOff) y0.Finish(ry, t, pY0);
            if constexpr (MC != Mode::kOff) {
                u.Finish(rc, t, pU);
                v.Finish(rc, t, pV);
            }
        }
    };
    const std::uint32_t end = lag + y1.steps;
    std::uint32_t cuts[12];
    std::uint32_t m = 0;
    for (std::uint32_t x : {0u, y0.fastFrom, y0.fastTo, y0.steps, lag, lag + y1.fastFrom,
                            lag + y1.fastTo, end, u.fastFrom, u.fastTo, u.steps}) {
        std::uint32_t k = m++;  // kept in order as they come
        for (; k > 0 && cuts[k - 1] > x; --k) cuts[k] = cuts[k - 1];
        cuts[k] = x;
    }
    std::uint32_t t = 0;
    for (std::uint32_t k = 0; k < m; ++k) {
        const std::uint32_t from = t, to = cuts[k];
        if (to <= from) continue;
        WithMode(
            ModeAt(y0, 0, from), [&](auto m0) __attribute__((always_inline)) {
                WithMode(
                    ModeAt(y1, lag, from), [&](auto m1) __attribute__((always_inline)) {
                        WithMode(
                            ModeAt(u, 0, from), [&](auto mc) __attribute__((always_inline)) {
                                run(m0, m1, mc, from, to);
                            });
                    });
            });
        t = to;
    }
}

}  // namespace

void DecodeLanePairsAvx2(const LanePairs& j) {
    const std::uint32_t W = j.width, C = W / 4, b = j.codeBits;
    const lanedec::Layout lay = lanedec::ForWidth(W);
    std::uint8_t* const work = j.work;
    const std::uint32_t even = EvenSegmentBytes(W, int(b));
    const std::size_t pairBytes = std::size_t(even) + OddSegmentBytes(W, int(b));
    const std::uint32_t blocks = (W + 31) / 32;
    const std::uint32_t lumaBlock = 4 * b + 6;

    // Luma rows 0-63 (the lines of the batch), chroma rows 0-31 Cb and 32-63 Cr.
    std::uint8_t* yRows[2 * kLanes];
    std::uint8_t* cRows[2 * kLanes];
    for (std::uint32_t i = 0; i < 2 * kLanes; ++i) {
        yRows[i] = work + lay.luma.rows + i * lay.luma.rowBytes + 64;
        cRows[i] = work + lay.chroma.rows + i * lay.chroma.rowBytes + 64;
    }
    // Lanes past the batch keep whatever they held.
    // The luma codes go into the rows packed two to a byte (4-bit codes as they come,
    // the odd line's gathered from its blocks; 3-bit codes spread to nibbles) and are
    // split in lane order.
    for (std::uint32_t p = 0; p < j.count; ++p) {
        const std::uint8_t* evenCodes = j.coded + std::size_t(j.first + p) * pairBytes;
        const std::uint8_t* block = evenCodes + even;
        std::uint8_t* const evenRow = yRows[2 * p];
        std::uint8_t* const oddRow = yRows[2 * p + 1];
        if (b == 4) std::memcpy(evenRow, evenCodes, std::size_t(16) * blocks);
        for (std::uint32_t n = 0; n < blocks; ++n, block += lumaBlock) {
            if (b == 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(oddRow + 16 * n), Load16(block));
            } else {
                Nibbles3(evenCodes + 12 * n, evenRow + 16 * n);
                Nibbles3(block, oddRow + 16 * n);
            }
            UnpackChroma(block + 4 * b - 2, cRows[p] + 8 * n, cRows[kLanes + p] + 8 * n);
        }
    }
    std::uint8_t* const yLanes = work + lay.luma.lanes;
    std::uint8_t* const cLanes = work + lay.chroma.lanes;
    const std::size_t yChain = std::size_t(32) * lay.luma.steps;
    const std::size_t cChain = std::size_t(32) * lay.chroma.steps;
    std::uint8_t* const yAbove = work + lay.luma.above + 16;
    std::uint8_t* const uAbove = work + lay.chroma.above + 16;
    std::uint8_t* const vAbove = uAbove + lay.chroma.aboveBytes;
    Above(j.y + std::size_t(2 * j.first - 1) * W, W, yAbove);
    Above(j.u + std::size_t(j.first - 1) * C, C, uAbove);
    Above(j.v + std::size_t(j.first - 1) * C, C, vAbove);
    for (std::uint32_t k = 0; k < 2; ++k) {
        GatherNibbles(yRows + kLanes * k, lay.luma.steps, yLanes + k * yChain);
        Gather(cRows + kLanes * k, lay.chroma.steps, cLanes + k * cChain);
    }

    // The second luma chain runs 66 steps behind the first (its lane 0 two samples
    // behind the first's lane 31).
    const LaneQuantiser& lq = b == 4 ? LaneLuma30 : LaneLuma14;
    if (lq.base.bias == 0) {
        Steps(Reconstruct<true, false>(lq), W, C, yLanes, yLanes + yChain, cLanes, cLanes + cChain,
              yAbove, uAbove, vAbove);
    } else {
        Steps(Reconstruct<true, true>(lq), W, C, yLanes, yLanes + yChain, cLanes, cLanes + cChain,
              yAbove, uAbove, vAbove);
    }

    // The samples go into the planes (the ends of the lines by way of the rows of the
    // block); lanes past the batch stay in their rows.
    std::uint8_t* yOut[2 * kLanes];
    std::uint8_t* cOut[2 * kLanes];
    for (std::uint32_t i = 0; i < 2 * kLanes; ++i) {
        const std::uint32_t p = i / 2, c = i % kLanes;
        yOut[i] = p < j.count ? j.y + std::size_t(2 * j.first + i) * W : yRows[i];
        cOut[i] = c < j.count ? (i < kLanes ? j.u : j.v) + std::size_t(j.first + c) * C : cRows[i];
    }
    for (std::uint32_t k = 0; k < 2; ++k) {
        Scatter(yLanes + k * yChain, lay.luma.steps, W, yRows + kLanes * k, yOut + kLanes * k);
        Scatter(cLanes + k * cChain, lay.chroma.steps, C, cRows + kLanes * k, cOut + kLanes * k);
    }
}

}  // namespace tv
