// The lane coder's SIMD form (16 lines per 128-bit register, one byte lane each) and the
// transposes that bring the lines' samples into lane order and their codes back, in
// SSSE3 terms. Included by the files of each instruction set that runs it: compiled
// for AVX2 the same source takes the three-operand forms, which keep the tables in
// registers instead of copying them before every byte shuffle.
#pragma once

#include <tmmintrin.h>

#include "codecs/trq4/lane_coder.h"

// Internal linkage: each including file is compiled for its own instruction set, and
// one file's copy must never stand in for another's.
namespace tv::lanes {
namespace {

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline __m128i Blend(__m128i mask, __m128i a, __m128i b) {  // a where mask, else b
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

struct Count {
    __m128i count, thr, bias;
    explicit Count(const NibbleCount& c)
        : count(Load(c.count)), thr(Load(c.thr)), bias(_mm_set1_epi8(char(c.bias))) {}
};

// count[hi] and the compare of lo with thr[hi], of x + bias.
struct Looked {
    __m128i count, more;  // more: all ones where lo > thr
};
inline Looked Look(const Count& c, __m128i x, __m128i nibble) {
    const __m128i y = _mm_add_epi8(x, c.bias);
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(y, 4), nibble);
    const __m128i lo = _mm_and_si128(y, nibble);
    return {_mm_shuffle_epi8(c.count, hi), _mm_cmpgt_epi8(lo, _mm_shuffle_epi8(c.thr, hi))};
}

struct Quantiser {
    Count pos, neg, base;
    __m128i raiseBy, lowerBy, vMin, vMax, nibble, lowerAt;
    explicit Quantiser(const LaneQuantiser& q)
        : pos(q.pos), neg(q.neg), base(q.base), raiseBy(Load(q.raiseBy)), lowerBy(Load(q.lowerBy)),
          vMin(_mm_set1_epi8(char(q.vMin))), vMax(_mm_set1_epi8(char(q.vMax))),
          nibble(_mm_set1_epi8(0x0F)), lowerAt(_mm_set1_epi8(0x7F)) {}

    // Codes and complemented reconstructions of complemented inputs s at predictions P.
    inline __m128i Code(__m128i P, __m128i s, __m128i& code) const {
        const Looked p = Look(pos, _mm_subs_epu8(P, s), nibble);
        const Looked n = Look(neg, _mm_subs_epu8(s, P), nibble);
        const Looked b = Look(base, P, nibble);
        // d = (p.count - n.count) - (p.more - n.more); the compares come last, so all
        // else is summed beforehand, and the two ends of the chain below (the raised
        // and the lowered sample) are formed side by side: with one of raise and lower
        // zero, the sample is (P + lower, at most vMax) + (P - raise, at least vMin) - P.
        const __m128i more = _mm_sub_epi8(p.more, n.more);
        const __m128i counts = _mm_sub_epi8(p.count, n.count);
        const __m128i d = _mm_sub_epi8(counts, more);
        code = _mm_add_epi8(d, _mm_add_epi8(b.count, b.more));
        const __m128i raise = _mm_shuffle_epi8(raiseBy, d);
        const __m128i lower =
            _mm_shuffle_epi8(lowerBy, _mm_sub_epi8(_mm_add_epi8(counts, lowerAt), more));
        const __m128i up = _mm_min_epu8(_mm_adds_epu8(P, lower), vMax);
        const __m128i down = _mm_sub_epi8(_mm_max_epu8(_mm_subs_epu8(P, raise), vMin), P);
        return _mm_add_epi8(up, down);
    }
};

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

// A register's lane masks from the bits of a 32-bit word, lane i from bit `from` + i.
inline __m128i LaneMask(std::uint32_t bits, std::uint32_t from) {
    std::uint8_t bytes[16];
    for (std::uint32_t i = 0; i < 16; ++i) bytes[i] = std::uint8_t((bits >> (from + i)) & 1 ? 0xFF : 0);
    return Load(bytes);
}

// One register of lanes: its skews, its first-line lanes, its last two reconstructions.
struct Lanes {
    __m128i skew, leftOnly;
    __m128i out1 = _mm_setzero_si128(), out2 = _mm_setzero_si128();

    // Predictions at step t from the neighbours above. At a step where some lane is at
    // the first or the last column of its line, or holds a line that predicts from the
    // left only, the middle rule's three terms are replaced lane by lane (the mean of a
    // term with itself is the term).
    inline __m128i Middle(__m128i up, __m128i ur) const {
        return _mm_avg_epu8(_mm_avg_epu8(up, ur), out1);
    }
    inline __m128i Edge(std::uint32_t t, std::uint32_t n, __m128i up, __m128i ur) const {
        const std::uint32_t last = t - (n - 1);
        const __m128i first = _mm_cmpeq_epi8(skew, _mm_set1_epi8(char(t < 64 ? t : 255)));
        const __m128i end = _mm_cmpeq_epi8(skew, _mm_set1_epi8(char(last < 64 ? last : 255)));
        __m128i x = up, y = Blend(end, up, ur), z = out1;
        x = Blend(leftOnly, z, x);
        y = Blend(leftOnly, z, y);
        x = Blend(first, up, x);
        y = Blend(first, up, y);
        z = Blend(first, up, z);
        return _mm_avg_epu8(_mm_avg_epu8(x, y), z);
    }
};

template <bool Chroma>
void CodeLanes(const LaneBatch& j) {
    const Quantiser q(*j.q);
    constexpr std::uint32_t maxSkew = LaneSkew(Chroma, kLanes - 1);
    const __m128i skew0 = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    Lanes a{skew0, LaneMask(j.leftOnly, 0)};
    Lanes b{Chroma ? skew0 : _mm_add_epi8(skew0, _mm_set1_epi8(32)), LaneMask(j.leftOnly, 16)};
    // Local copies: the stores below could otherwise alias the batch record.
    const std::uint8_t* const in = j.in;
    std::uint8_t* const codes = j.codes;
    std::uint8_t* const recon = j.recon;
    const std::uint8_t* const aboveA = j.aboveA;
    const std::uint8_t* const aboveB = j.aboveB;
    const std::uint32_t n = j.n;

    auto code = [&](std::uint32_t t, __m128i pa, __m128i pb) {
        __m128i ca, cb;
        const __m128i va = q.Code(pa, Load(in + 32 * t), ca);
        const __m128i vb = q.Code(pb, Load(in + 32 * t + 16), cb);
        Store(codes + 32 * t, ca);
        Store(codes + 32 * t + 16, cb);
        Store(recon + 32 * t, va);
        Store(recon + 32 * t + 16, vb);
        a.out2 = a.out1;
        a.out1 = va;
        b.out2 = b.out1;
        b.out1 = vb;
    };
    auto neighbours = [&](std::uint32_t t, __m128i& upA, __m128i& urA, __m128i& upB, __m128i& urB) {
        FromLine(aboveA, t, a.out2, a.out1, upA, urA);
        if (Chroma) {
            FromLine(aboveB, t, b.out2, b.out1, upB, urB);
        } else {
            FromRegister(b.out2, b.out1, a.out2, a.out1, upB, urB);
        }
    };
    auto edgeStep = [&](std::uint32_t t) {
        __m128i upA, urA, upB, urB;
        neighbours(t, upA, urA, upB, urB);
        code(t, a.Edge(t, n, upA, urA), b.Edge(t, n, upB, urB));
    };
    const std::uint32_t steps = j.steps;
    std::uint32_t fastFrom = maxSkew + 1 < steps ? maxSkew + 1 : steps;
    std::uint32_t fastTo = n >= 1 && n - 1 > fastFrom ? n - 1 : fastFrom;
    if (j.leftOnly != 0) fastFrom = fastTo = steps;
    std::uint32_t t = 0;
    for (; t < fastFrom; ++t) edgeStep(t);
    for (; t < fastTo; ++t) {
        __m128i upA, urA, upB, urB;
        neighbours(t, upA, urA, upB, urB);
        code(t, a.Middle(upA, urA), b.Middle(upB, urB));
    }
    for (; t < steps; ++t) edgeStep(t);
}

// 16 x 16 bytes transposed: o[c] byte r = x[r] byte c.
inline void Transpose16(const __m128i x[16], __m128i o[16]) {
    __m128i a[16], b[16];
    for (int i = 0; i < 8; ++i) {
        a[i] = _mm_unpacklo_epi8(x[2 * i], x[2 * i + 1]);
        a[i + 8] = _mm_unpackhi_epi8(x[2 * i], x[2 * i + 1]);
    }
    for (int i = 0; i < 4; ++i) {
        b[i] = _mm_unpacklo_epi16(a[2 * i], a[2 * i + 1]);
        b[i + 4] = _mm_unpackhi_epi16(a[2 * i], a[2 * i + 1]);
        b[i + 8] = _mm_unpacklo_epi16(a[2 * i + 8], a[2 * i + 9]);
        b[i + 12] = _mm_unpackhi_epi16(a[2 * i + 8], a[2 * i + 9]);
    }
    // b[4q + i]: rows 4i..4i+3 of columns 4q..4q+3, one column per 32-bit lane.
    for (int q = 0; q < 4; ++q) {
        const __m128i lo0 = _mm_unpacklo_epi32(b[4 * q], b[4 * q + 1]);
        const __m128i lo1 = _mm_unpacklo_epi32(b[4 * q + 2], b[4 * q + 3]);
        const __m128i hi0 = _mm_unpackhi_epi32(b[4 * q], b[4 * q + 1]);
        const __m128i hi1 = _mm_unpackhi_epi32(b[4 * q + 2], b[4 * q + 3]);
        o[4 * q] = _mm_unpacklo_epi64(lo0, lo1);
        o[4 * q + 1] = _mm_unpackhi_epi64(lo0, lo1);
        o[4 * q + 2] = _mm_unpacklo_epi64(hi0, hi1);
        o[4 * q + 3] = _mm_unpackhi_epi64(hi0, hi1);
    }
}

inline std::ptrdiff_t Skew(bool chroma, std::uint32_t i) { return std::ptrdiff_t(LaneSkew(chroma, i)); }

// Each register's 16 lanes are transposed as one block of 16 x 16 bytes.
inline void Gather(const std::uint16_t* const rows[kLanes], bool chroma, std::uint32_t steps,
                   std::uint8_t* in) {
    const __m128i ones = _mm_set1_epi8(-1);
    for (std::uint32_t t = 0; t < steps; t += 16) {
        for (std::uint32_t half = 0; half < kLanes; half += 16) {
            __m128i x[16], o[16];
            for (std::uint32_t i = 0; i < 16; ++i) {
                const std::uint16_t* p = rows[half + i] + (std::ptrdiff_t(t) - Skew(chroma, half + i));
                x[i] = _mm_xor_si128(_mm_packus_epi16(Load(p), Load(p + 8)), ones);
            }
            Transpose16(x, o);
            for (std::uint32_t k = 0; k < 16; ++k) Store(in + kLanes * (t + k) + half, o[k]);
        }
    }
}

inline void Scatter(const std::uint8_t* codes, bool chroma, std::uint32_t steps,
                    std::uint16_t* const rows[kLanes]) {
    const __m128i zero = _mm_setzero_si128();
    for (std::uint32_t t = 0; t < steps; t += 16) {
        for (std::uint32_t half = 0; half < kLanes; half += 16) {
            __m128i x[16], o[16];
            for (std::uint32_t k = 0; k < 16; ++k) x[k] = Load(codes + kLanes * (t + k) + half);
            Transpose16(x, o);
            for (std::uint32_t i = 0; i < 16; ++i) {
                std::uint16_t* p = rows[half + i] + (std::ptrdiff_t(t) - Skew(chroma, half + i));
                Store(p, _mm_unpacklo_epi8(o[i], zero));
                Store(p + 8, _mm_unpackhi_epi8(o[i], zero));
            }
        }
    }
}

}  // namespace
}  // namespace tv::lanes
