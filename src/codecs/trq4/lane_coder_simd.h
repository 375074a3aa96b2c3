// SPDX-License-Identifier: MIT
// The lane coder's SIMD forms: the lane arithmetic over the vector traits O of
// platform/simd_vec.h (vec::Vec128 and, in files compiled for AVX2, vec::Vec256, whose
// byte shuffles work within each 16-byte half, so that a table sits in both halves), the
// 128-bit kernel (a batch in two registers of 16 lanes), the transposes that bring the
// lines' samples into lane order and their codes back, and the packing of 32 codes.
// Included by the file of each instruction set that runs them (SSSE3, AVX2); the AVX2
// file keeps a batch in one 256-bit register.
#pragma once

#include <tmmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "codecs/trq4/lane_coder.h"
#include "codecs/trq4/lane_packing.h"
#include "platform/simd_vec.h"

// Internal linkage: each including file is compiled for its own instruction set, and
// one file's copy must never stand in for another's.
namespace tv::lanes {
namespace {

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

template <typename O>
struct Count {
    typename O::V count, thr, bias;
    explicit Count(const NibbleCount& c)
        : count(O::Repeat16(c.count)), thr(O::Repeat16(c.thr)), bias(O::Set8(c.bias)) {}
};

// A nibble count in the coder's lanes. The compare of the low nibble with thr[hi] is the
// compare of the whole biased value with the bucket's whole threshold, 16 hi + thr[hi],
// made a signed compare by taking 128 off both sides: y - 128 is x + (bias - 128), whose
// high nibble is hi ^ 8, so the tables are stored with their halves swapped.
template <typename O>
struct SignedCount {
    typename O::V count, thr, bias;
    explicit SignedCount(const NibbleCount& c) {
        std::uint8_t n[16], t[16];
        for (int h = 0; h < 16; ++h) {
            n[h ^ 8] = c.count[h];
            t[h ^ 8] = std::uint8_t(16 * h + c.thr[h] - 128);
        }
        count = O::Repeat16(n);
        thr = O::Repeat16(t);
        bias = O::Set8(c.bias - 128);
    }

    // count[hi], and all ones in more where lo > thr[hi], of x + bias.
    inline void Look(typename O::V x, typename O::V nibble, typename O::V& n,
                     typename O::V& more) const {
        const typename O::V y = O::Add8(x, bias);
        const typename O::V hi = O::And(O::Srli16(y, 4), nibble);
        n = O::Shuffle8(count, hi);
        more = O::Cmpgt8(y, O::Shuffle8(thr, hi));
    }
};

// Windowed: luma, whose code counts the window base of the prediction; chroma's code is
// the interval index itself (z + d, z the same for every prediction).
template <typename O, bool Windowed>
struct Quantiser {
    using V = typename O::V;
    SignedCount<O> pos, neg, base;
    V raiseBy, lowerBy, vMin, vMax, nibble, lowerAt, zero, second;
    explicit Quantiser(const LaneQuantiser& q)
        : pos(q.pos),
          neg(q.neg),
          base(q.base),
          raiseBy(O::Repeat16(q.raiseBy)),
          lowerBy(O::Repeat16(q.lowerBy)),
          vMin(O::Set8(q.vMin)),
          vMax(O::Set8(q.vMax)),
          nibble(O::Set8(0x0F)),
          lowerAt(O::Set8(0x7F)),
          zero(O::Set8(q.base.count[0])),
          second(O::Repeat16(SecondCodes(q.bits).bytes)) {}

    // Code k at the place of a pair's second code: a byte shuffle, so that the values
    // of lanes outside their line stay in their own bytes.
    struct Bytes16 {
        std::uint8_t bytes[16];
    };
    static Bytes16 SecondCodes(int bits) {
        Bytes16 t{};
        for (int k = 0; k < 16; ++k) t.bytes[k] = std::uint8_t(k << bits);
        return t;
    }
    // The pair of a first and a second code.
    inline V Pair(V first, V code) const { return O::Or(first, O::Shuffle8(second, code)); }

    // Codes and complemented reconstructions of complemented inputs s at predictions P.
    inline V Code(V P, V s, V& code) const {
        V pc, pm, nc, nm;
        pos.Look(O::SubsU8(P, s), nibble, pc, pm);
        neg.Look(O::SubsU8(s, P), nibble, nc, nm);
        // d = (pc - nc) - (pm - nm); the compares come last, so all else is summed
        // beforehand.
        const V more = O::Sub8(pm, nm);
        const V counts = O::Sub8(pc, nc);
        const V d = O::Sub8(counts, more);
        if constexpr (Windowed) {
            V bc, bm;
            base.Look(P, nibble, bc, bm);
            code = O::Add8(d, O::Add8(bc, bm));
        } else {
            code = O::Add8(d, zero);
        }
        // One of raise and lower is zero, and P lies within the limits, so the sample is
        // P raised (at most vMax), or lowered (at least vMin): the saturating steps and
        // the limits in one sequence.
        const V raise = O::Shuffle8(raiseBy, d);
        const V lower = O::Shuffle8(lowerBy, O::Sub8(O::Add8(counts, lowerAt), more));
        return O::MaxU8(O::MinU8(O::SubsU8(O::AddsU8(P, lower), raise), vMax), vMin);
    }
};

// The prediction of each lane from its neighbours above (up, ur) and its left (out1).
// At a step where some lane is at the first or the last column of its line, or holds a
// line that predicts from the left only, the middle rule's three terms are replaced lane
// by lane (the mean of a term with itself is the term).
template <typename O>
inline typename O::V Middle(typename O::V up, typename O::V ur, typename O::V out1) {
    return O::AvgU8(O::AvgU8(up, ur), out1);
}
// starts, ends: the lanes at the first and at the last column of their lines; the
// blends of leftOnly are made only where some lane has it.
template <typename O>
inline typename O::V EdgeOf(typename O::V starts, typename O::V ends, bool anyLeftOnly,
                            typename O::V leftOnly, typename O::V up, typename O::V ur,
                            typename O::V out1) {
    typename O::V x = up, y = O::Blend(ends, up, ur), z = out1;
    if (anyLeftOnly) {
        x = O::Blend(leftOnly, z, x);
        y = O::Blend(leftOnly, z, y);
        x = O::Blend(starts, up, x);
    }
    y = O::Blend(starts, up, y);
    z = O::Blend(starts, up, z);
    return O::AvgU8(O::AvgU8(x, y), z);
}
template <typename O>
inline typename O::V Edge(std::uint32_t t, std::uint32_t n, typename O::V skew,
                          typename O::V leftOnly, typename O::V up, typename O::V ur,
                          typename O::V out1) {
    const std::uint32_t last = t - (n - 1);
    const typename O::V starts = O::Cmpeq8(skew, O::Set8(t < 64 ? int(t) : 255));
    const typename O::V ends = O::Cmpeq8(skew, O::Set8(last < 64 ? int(last) : 255));
    return EdgeOf<O>(starts, ends, true, leftOnly, up, ur, out1);
}

// Runs steps 0 .. steps - 1, the middle steps (every lane inside its line, none from
// the left only) through `middle`, the others through `edge`.
template <typename EdgeStep, typename MiddleStep>
inline void RunSteps(const LaneBatch& j, std::uint32_t maxSkew, EdgeStep edge, MiddleStep middle) {
    const std::uint32_t steps = j.steps, n = j.n;
    std::uint32_t fastFrom = maxSkew + 1 < steps ? maxSkew + 1 : steps;
    std::uint32_t fastTo = n >= 1 && n - 1 > fastFrom ? n - 1 : fastFrom;
    if (j.leftOnly != 0) fastFrom = fastTo = steps;
    std::uint32_t t = 0;
    for (; t < fastFrom; ++t) edge(t);
    for (; t < fastTo; ++t) middle(t);
    for (; t < steps; ++t) edge(t);
}

// Lane masks from the bits of a 32-bit word, lane i from bit i.
inline void LaneBytes(std::uint32_t bits, std::uint8_t bytes[kLanes]) {
    for (std::uint32_t i = 0; i < kLanes; ++i) bytes[i] = std::uint8_t((bits >> i) & 1 ? 0xFF : 0);
}

// The neighbours above of one register's lanes, above and above-right: lane i takes
// lane i - 1's reconstructions of steps t - 2 and t - 1, lane 0 the last lane of `head`
// (the register of the lines above), or the line above the batch, column t and t + 1.
inline void FromRegister(__m128i out2, __m128i out1, __m128i head2, __m128i head1, __m128i& up,
                         __m128i& ur) {
    up = _mm_alignr_epi8(out2, head2, 15);
    ur = _mm_alignr_epi8(out1, head1, 15);
}
inline void FromLine(const std::uint8_t* line, std::uint32_t t, __m128i out2, __m128i out1,
                     __m128i& up, __m128i& ur) {
    FromRegister(out2, out1, Load(line + t - 15), Load(line + t - 14), up, ur);
}

template <bool Chroma>
void CodeLanes(const LaneBatch& j) {
    using O = vec::Vec128;  // lanes 0-15 in register a, 16-31 in register b
    const Quantiser<O, !Chroma> q(*j.q);
    const __m128i skewA = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m128i skewB = Chroma ? skewA : _mm_add_epi8(skewA, _mm_set1_epi8(32));
    std::uint8_t leftOnly[kLanes];
    LaneBytes(j.leftOnly, leftOnly);
    const __m128i leftA = Load(leftOnly), leftB = Load(leftOnly + 16);
    // Local copies: the stores below could otherwise alias the batch record.
    const std::uint8_t* const in = j.in;
    std::uint8_t* const codes = j.codes;
    std::uint8_t* const recon = j.recon;
    const std::uint8_t* const aboveA = j.aboveA;
    const std::uint8_t* const aboveB = j.aboveB;
    const std::uint32_t n = j.n;
    __m128i a1 = _mm_setzero_si128(), a2 = a1, b1 = a1, b2 = a1, firstA = a1, firstB = a1;

    auto code = [&](std::uint32_t t, __m128i pa, __m128i pb) {
        __m128i ca, cb;
        const __m128i va = q.Code(pa, Load(in + 32 * t), ca);
        const __m128i vb = q.Code(pb, Load(in + 32 * t + 16), cb);
        if (t % 2 == 0) {
            firstA = ca;
            firstB = cb;
        } else {
            Store(codes + 16 * (t - 1), q.Pair(firstA, ca));
            Store(codes + 16 * (t - 1) + 16, q.Pair(firstB, cb));
        }
        Store(recon + 32 * t, va);
        Store(recon + 32 * t + 16, vb);
        a2 = a1;
        a1 = va;
        b2 = b1;
        b1 = vb;
    };
    auto neighbours = [&](std::uint32_t t, __m128i& upA, __m128i& urA, __m128i& upB, __m128i& urB) {
        FromLine(aboveA, t, a2, a1, upA, urA);
        if (Chroma) {
            FromLine(aboveB, t, b2, b1, upB, urB);
        } else {
            FromRegister(b2, b1, a2, a1, upB, urB);
        }
    };
    RunSteps(
        j, LaneSkew(Chroma, kLanes - 1),
        [&](std::uint32_t t) {
            __m128i upA, urA, upB, urB;
            neighbours(t, upA, urA, upB, urB);
            code(t, Edge<O>(t, n, skewA, leftA, upA, urA, a1),
                 Edge<O>(t, n, skewB, leftB, upB, urB, b1));
        },
        [&](std::uint32_t t) {
            __m128i upA, urA, upB, urB;
            neighbours(t, upA, urA, upB, urB);
            code(t, Middle<O>(upA, urA, a1), Middle<O>(upB, urB, b1));
        });
    if (j.steps % 2 != 0) {
        Store(codes + 16 * (j.steps - 1), firstA);
        Store(codes + 16 * (j.steps - 1) + 16, firstB);
    }
}

// 16 x 16 bytes transposed: o[c] byte r = x[r] byte c (for 256-bit registers, in each
// 16-byte half on its own).
template <typename O>
inline void TransposeBytes16(const typename O::V x[16], typename O::V o[16]) {
    typename O::V a[16], b[16];
    for (int i = 0; i < 8; ++i) {
        a[i] = O::UnpackLo8(x[2 * i], x[2 * i + 1]);
        a[i + 8] = O::UnpackHi8(x[2 * i], x[2 * i + 1]);
    }
    for (int i = 0; i < 4; ++i) {
        b[i] = O::UnpackLo16(a[2 * i], a[2 * i + 1]);
        b[i + 4] = O::UnpackHi16(a[2 * i], a[2 * i + 1]);
        b[i + 8] = O::UnpackLo16(a[2 * i + 8], a[2 * i + 9]);
        b[i + 12] = O::UnpackHi16(a[2 * i + 8], a[2 * i + 9]);
    }
    // b[4q + i]: rows 4i..4i+3 of columns 4q..4q+3, one column per 32-bit lane.
    for (int q = 0; q < 4; ++q) {
        const typename O::V lo0 = O::UnpackLo32(b[4 * q], b[4 * q + 1]);
        const typename O::V lo1 = O::UnpackLo32(b[4 * q + 2], b[4 * q + 3]);
        const typename O::V hi0 = O::UnpackHi32(b[4 * q], b[4 * q + 1]);
        const typename O::V hi1 = O::UnpackHi32(b[4 * q + 2], b[4 * q + 3]);
        o[4 * q] = O::UnpackLo64(lo0, lo1);
        o[4 * q + 1] = O::UnpackHi64(lo0, lo1);
        o[4 * q + 2] = O::UnpackLo64(hi0, hi1);
        o[4 * q + 3] = O::UnpackHi64(hi0, hi1);
    }
}
inline void Transpose16(const __m128i x[16], __m128i o[16]) { TransposeBytes16<vec::Vec128>(x, o); }

inline std::ptrdiff_t Skew(bool chroma, std::uint32_t i) {
    return std::ptrdiff_t(LaneSkew(chroma, i));
}

// Each register's 16 lanes are transposed as one block of 16 x 16 bytes.
inline void Gather(const std::uint8_t* const rows[kLanes], bool chroma, std::uint32_t steps,
                   std::uint8_t* in) {
    for (std::uint32_t t = 0; t < steps; t += 16) {
        for (std::uint32_t half = 0; half < kLanes; half += 16) {
            __m128i x[16], o[16];
            for (std::uint32_t i = 0; i < 16; ++i)
                x[i] = Load(rows[half + i] + (std::ptrdiff_t(t) - Skew(chroma, half + i)));
            Transpose16(x, o);
            for (std::uint32_t k = 0; k < 16; ++k) Store(in + kLanes * (t + k) + half, o[k]);
        }
    }
}

// Pair m of lane i is at 32m + i, column pair m - skew / 2.
inline void Scatter(const std::uint8_t* codes, bool chroma, std::uint32_t steps,
                    std::uint8_t* const rows[kLanes]) {
    for (std::uint32_t t = 0; t < PairSteps(steps); t += 16) {
        for (std::uint32_t half = 0; half < kLanes; half += 16) {
            __m128i x[16], o[16];
            for (std::uint32_t k = 0; k < 16; ++k) x[k] = Load(codes + kLanes * (t + k) + half);
            Transpose16(x, o);
            for (std::uint32_t i = 0; i < 16; ++i) {
                Store(rows[half + i] + (std::ptrdiff_t(t) - Skew(chroma, half + i) / 2), o[i]);
            }
        }
    }
}

// 32 codes packed at b bits from their 16 pairs: at 4 bits the pairs are the bytes; at 3,
// pairs of pairs joined by one multiply-add, then the 24 bits of each group of 8
// gathered.
inline void Pack32(const std::uint8_t* pairs, int b, std::uint8_t* out) {
    const __m128i p = Load(pairs);
    if (b == 4) {
        Store(out, p);
        return;
    }
    const __m128i quads = _mm_maddubs_epi16(p, _mm_set1_epi16(0x4001));
    const __m128i groups = _mm_madd_epi16(quads, _mm_set1_epi32(0x10000001));
    const __m128i twelve = _mm_shuffle_epi8(
        groups, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), twelve);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(twelve, 8));
    __builtin_memcpy(out + 8, &last, 4);
}

// A whole block's 8 Cb and 8 Cr codes from their pairs as 6 bytes (PutChroma6): the
// pairs of pairs joined by one multiply-add, as Pack32 does.
inline void Chroma6(const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* out) {
    int pb, pr;
    __builtin_memcpy(&pb, cb, 4);
    __builtin_memcpy(&pr, cr, 4);
    const __m128i p = _mm_unpacklo_epi32(_mm_cvtsi32_si128(pb), _mm_cvtsi32_si128(pr));
    const __m128i quads = _mm_maddubs_epi16(p, _mm_set1_epi16(0x4001));
    const __m128i groups = _mm_madd_epi16(quads, _mm_set1_epi32(0x10000001));
    const __m128i six = _mm_shuffle_epi8(
        groups, _mm_setr_epi8(0, 1, 2, 4, 5, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const int low = _mm_cvtsi128_si32(six);
    const auto high = std::uint16_t(_mm_extract_epi16(six, 2));
    __builtin_memcpy(out, &low, 4);
    __builtin_memcpy(out + 4, &high, 2);
}

// The segment writers with this file's packing inlined.
inline std::uint8_t* PackEvenInline(const std::uint8_t* pairs, std::uint32_t W, int b,
                                    std::uint8_t* out) {
    return PackEven(pairs, W, b, out,
                    [](const std::uint8_t* p, int bits, std::uint8_t* o) { Pack32(p, bits, o); });
}
inline std::uint8_t* PackOddInline(const std::uint8_t* luma, const std::uint8_t* cb,
                                   const std::uint8_t* cr, std::uint32_t W, int b, std::uint8_t* out) {
    return PackOdd(
        luma, cb, cr, W, b, out,
        [](const std::uint8_t* p, int bits, std::uint8_t* o) { Pack32(p, bits, o); },
        [](const std::uint8_t* pb, const std::uint8_t* pr, std::uint8_t* o) { Chroma6(pb, pr, o); });
}

}  // namespace
}  // namespace tv::lanes
