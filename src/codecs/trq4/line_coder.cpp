#include "codecs/trq4/line_coder.h"

#include <array>
#include <cstring>

#include "codecs/trq4/frame_format.h"

namespace tv {
namespace {

// The quantiser tables again as compile-time arrays, for the derived tables below.
constexpr std::array<int, 30> kThresholds30 = {
    -247, -231, -212, -194, -176, -159, -140, -116, -97, -79, -61, -43, -25, -10, 0,
    9,    25,   44,   62,   80,   97,   116,  140,  159, 177, 195, 213, 231, 246, 255};
constexpr std::array<int, 30> kLevels30 = {
    -253, -239, -218, -201, -184, -166, -148, -126, -105, -87, -69, -52, -33, -16, -4,
    3,    16,   33,   53,   70,   88,   106,  127,  149,  167, 185, 201, 219, 238, 253};
constexpr std::array<int, 14> kThresholds14 = {-234, -197, -158, -98, -59, -23, 0,
                                               22,   59,   98,   158, 197, 233, 255};
constexpr std::array<int, 14> kLevels14 = {-253, -207, -170, -117, -74, -36, -7,
                                           5,    36,   74,   117,  170, 207, 253};
constexpr std::array<int, 8> kChromaThresholds = {-108, -24, -8, 0, 7, 23, 108, 255};
constexpr std::array<int, 8> kChromaLevels = {-182, -35, -14, -3, 1, 13, 34, 181};

template <typename T, std::size_t N>
constexpr std::array<T, 511> IndexTable(const std::array<int, N>& thresholds) {
    std::array<T, 511> table{};
    for (int r = -255; r <= 255; ++r) {
        std::size_t k = 0;
        while (r > thresholds[k]) ++k;
        table[std::size_t(r + 255)] = T(k);
    }
    return table;
}

// Reconstruction offset of the interval of r, indexed by r + 255.
template <std::size_t N>
constexpr std::array<std::int16_t, 511> LevelTable(const std::array<int, N>& thresholds,
                                                   const std::array<int, N>& levels) {
    std::array<std::int16_t, 511> table{};
    const auto index = IndexTable<int>(thresholds);
    for (std::size_t i = 0; i < 511; ++i) table[i] = std::int16_t(levels[std::size_t(index[i])]);
    return table;
}

constexpr auto kIndex30 = IndexTable<std::int32_t>(kThresholds30);
constexpr auto kIndex14 = IndexTable<std::int32_t>(kThresholds14);
constexpr auto kChromaIndex = IndexTable<std::uint8_t>(kChromaThresholds);
constexpr auto kLevelOf30 = LevelTable(kThresholds30, kLevels30);
constexpr auto kLevelOf14 = LevelTable(kThresholds14, kLevels14);
constexpr auto kChromaLevelOf = LevelTable(kChromaThresholds, kChromaLevels);

template <std::size_t N>
constexpr std::array<std::uint8_t, 256> BaseTable(const std::array<int, N>& ends) {
    std::array<std::uint8_t, 256> bases{};
    std::size_t range = 0;
    for (int p = 0; p < 256; ++p) {
        while (p > ends[range]) ++range;
        bases[std::size_t(p)] = std::uint8_t(N - 1 - range);
    }
    return bases;
}
constexpr auto kBase30 = BaseTable(std::array<int, 15>{9, 24, 42, 60, 78, 96, 115, 139, 158, 175, 193, 211, 230, 246, 255});
constexpr auto kBase14 = BaseTable(std::array<int, 7>{22, 58, 97, 157, 196, 233, 255});


inline int Limit255(int r) { return r < -255 ? -255 : (r > 255 ? 255 : r); }
inline int ClampLuma(int v) { return v < 16 ? 16 : (v > 235 ? 235 : v); }
inline int ClampChroma(int v) { return v < 16 ? 16 : (v > 240 ? 240 : v); }

inline std::uint32_t LoadSlot(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void StoreSlot(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// The sample at p of a coder's buffers: a byte for luma, a 32-bit slot for chroma.
inline int SampleAt(const LineCoder& c, const std::uint8_t* p) {
    return c.step == 1 ? int(*p) : int(LoadSlot(p) & 0xFF);
}
inline const std::uint8_t* Above(const LineCoder& c) {
    return c.other + (c.samplePos - c.lineStart);
}

}  // namespace

constexpr std::array<std::int32_t, 511> LumaIndex30 = kIndex30;
constexpr std::array<std::int32_t, 511> LumaIndex14 = kIndex14;
constexpr std::array<std::uint8_t, 511> ChromaIndex8 = kChromaIndex;

int Quantise30(int P, int r) {
    const int code = LumaIndex30[std::size_t(r + 255)] - LumaWindowBase30[P];
    return code < 0 ? 0 : code;
}
int Reconstruct30(int P, int r) { return P + LumaLevels30[LumaIndex30[std::size_t(r + 255)]]; }
int Quantise14(int P, int r) {
    const int code = LumaIndex14[std::size_t(r + 255)] - LumaWindowBase14[P];
    return code < 0 ? 0 : code;
}
int Reconstruct14(int P, int r) { return P + LumaLevels14[LumaIndex14[std::size_t(r + 255)]]; }

void LineCoderInit(LineCoder& c, std::uint8_t* work, std::uint8_t* other, int step,
                   std::uint32_t count, int codeBits, LumaQuantise quantise,
                   LumaReconstruct reconstruct, std::uint8_t* codes, BitWriter* writer) {
    c.samplePos = c.lineStart = work;
    c.other = other;
    c.step = step;
    c.count = count;
    c.codeBits = codeBits;
    c.quantise = quantise;
    c.reconstruct = reconstruct;
    c.writer = writer;
    c.codeCursor = c.codeStart = codes;
}

void LineCoderReset(LineCoder& c) {
    c.samplePos = c.lineStart;
    c.codeCursor = c.codeStart;
}

int PredictLeft(const LineCoder& c) { return SampleAt(c, c.samplePos - c.step); }
int PredictAbove(const LineCoder& c) { return SampleAt(c, Above(c)); }
int PredictMiddle(const LineCoder& c) {
    return (SampleAt(c, Above(c) + c.step) + 2 * PredictLeft(c) + PredictAbove(c)) >> 2;
}
int PredictEnd(const LineCoder& c) { return (PredictLeft(c) + PredictAbove(c)) >> 1; }

void LumaCodeSample(LineCoder& c, int P) {
    const int r = Limit255(int(*c.samplePos) - P);
    *c.codeCursor++ = std::uint8_t(c.quantise(P, r));
    *c.samplePos = std::uint8_t(ClampLuma(c.reconstruct(P, r)));
    c.samplePos += c.step;
}

void ChromaCodeSample(LineCoder& c, int P) {
    const std::uint32_t mean = LoadSlot(c.samplePos) >> 3;
    StoreSlot(c.samplePos, mean);
    const int r = Limit255(int(mean) - P);
    const int code = ChromaIndex8[std::size_t(r + 255)];
    *c.codeCursor++ = std::uint8_t(code);
    StoreSlot(c.samplePos, std::uint32_t(ClampChroma(P + ChromaLevels8[code])));
    c.samplePos += 4;
}

void CodeLumaLine(LineCoder& c, bool firstLine) {
    if (firstLine) {
        LumaCodeSample(c, 128);
        for (std::uint32_t i = 1; i < c.count; ++i) LumaCodeSample(c, PredictLeft(c));
        return;
    }
    LumaCodeSample(c, PredictAbove(c));
    for (std::uint32_t i = 2; i < c.count; ++i) LumaCodeSample(c, PredictMiddle(c));
    LumaCodeSample(c, PredictEnd(c));
}

void CodeChromaRows(LineCoder& cr, LineCoder& cb, bool firstRow) {
    const std::uint32_t n = cr.count;
    if (firstRow) {
        ChromaCodeSample(cr, 128);
        ChromaCodeSample(cb, 128);
        for (std::uint32_t i = 1; i < n; ++i) {
            ChromaCodeSample(cr, PredictLeft(cr));
            ChromaCodeSample(cb, PredictLeft(cb));
        }
        return;
    }
    ChromaCodeSample(cr, PredictAbove(cr));
    ChromaCodeSample(cb, PredictAbove(cb));
    for (std::uint32_t i = 2; i < n; ++i) {
        ChromaCodeSample(cr, PredictMiddle(cr));
        ChromaCodeSample(cb, PredictMiddle(cb));
    }
    if (n >= 2) {
        ChromaCodeSample(cr, PredictEnd(cr));
        ChromaCodeSample(cb, PredictEnd(cb));
    }
}

void WriteEvenLine(LineCoder& luma) {
    BitWriter& w = *luma.writer;
    luma.codeCursor = luma.codeStart;
    for (std::uint32_t i = 0; i < luma.count; ++i) BitWriterPut(w, *luma.codeCursor++, luma.codeBits);
    for (std::uint32_t i = luma.count % 8; i != 0 && i < 8; ++i) BitWriterPut(w, 0, luma.codeBits);
    BitWriterAlign(w);
}

void WriteOddLine(LineCoder& luma, LineCoder& cr, LineCoder& cb) {
    BitWriter& w = *luma.writer;
    luma.codeCursor = luma.codeStart;
    cr.codeCursor = cr.codeStart;
    cb.codeCursor = cb.codeStart;
    const int b = luma.codeBits;
    for (std::uint32_t n = 0; n < luma.count / 32; ++n) {
        for (int i = 0; i < 32; ++i) BitWriterPut(w, *luma.codeCursor++, b);
        for (int i = 0; i < 8; ++i) BitWriterPut(w, *cb.codeCursor++, 3);
        for (int i = 0; i < 8; ++i) BitWriterPut(w, *cr.codeCursor++, 3);
    }
    const std::uint32_t rem = luma.count % 32;
    if (rem != 0) {
        for (std::uint32_t i = 0; i < 32; ++i) BitWriterPut(w, i < rem ? *luma.codeCursor++ : 0, b);
        for (std::uint32_t i = 0; i < 8; ++i) BitWriterPut(w, i < rem / 4 ? *cb.codeCursor++ : 0, 3);
        for (std::uint32_t i = 0; i < 8; ++i) BitWriterPut(w, i < rem / 4 ? *cr.codeCursor++ : 0, 3);
    }
    BitWriterAlign(w);
}

// ---- pair kernels -------------------------------------------------------------------

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the pair kernels read the reconstruction as the low byte of an entry");

template <std::size_t N>
constexpr std::array<std::uint8_t, 256> WindowBases(const std::array<int, N>& upperEnds) {
    std::array<std::uint8_t, 256> bases{};
    std::size_t range = 0;
    for (int p = 0; p < 256; ++p) {
        while (p > upperEnds[range]) ++range;
        bases[std::size_t(p)] = std::uint8_t(N - 1 - range);
    }
    return bases;
}

constexpr auto kBases30 = WindowBases(std::array<int, 15>{9, 24, 42, 60, 78, 96, 115, 139, 158,
                                                          175, 193, 211, 230, 246, 255});
constexpr auto kBases14 = WindowBases(std::array<int, 7>{22, 58, 97, 157, 196, 233, 255});
constexpr std::array<std::uint8_t, 256> kNoBases{};

// The whole coding of one sample as one lookup: entry [P * 256 + s] holds the
// reconstruction of input s at prediction P in its low byte and its code in its high
// byte, for every P and s in 0..255.
template <std::size_t N>
constexpr std::array<std::uint16_t, 65536> SampleTable(const std::array<int, N>& thresholds,
                                                       const std::array<int, N>& levels,
                                                       const std::array<std::uint8_t, 256>& bases,
                                                       int hi) {
    std::array<std::uint16_t, 65536> table{};
    for (int P = 0; P < 256; ++P) {
        for (int s = 0; s < 256; ++s) {
            const int r = s - P;
            std::size_t k = 0;
            while (r > thresholds[k]) ++k;
            const int code = int(k) - bases[std::size_t(P)];
            int v = P + levels[k];
            v = v < 16 ? 16 : (v > hi ? hi : v);
            table[std::size_t(P * 256 + s)] = std::uint16_t(v | ((code < 0 ? 0 : code) << 8));
        }
    }
    return table;
}

constexpr auto kSample30 = SampleTable(kThresholds30, kLevels30, kBases30, 235);
constexpr auto kSample14 = SampleTable(kThresholds14, kLevels14, kBases14, 235);
constexpr auto kChromaSample = SampleTable(kChromaThresholds, kChromaLevels, kNoBases, 240);

// The entries agree with the line coders' rules.
static_assert(kSample30[128 * 256 + 128] == (124 | (7 << 8)));
static_assert(kSample14[128 * 256 + 128] == (121 | (3 << 8)));
static_assert(kChromaSample[128 * 256 + 128] == (125 | (3 << 8)));

inline std::uint32_t Entry(const std::uint16_t* T, int P, int s) {
    return T[(unsigned(P) << 8) | unsigned(s)];
}

// Luma lines 2k and 2k+1. The odd line runs two samples behind the even one: odd sample
// j needs even samples j and j+1, and the even line still needs the previous odd line's
// samples x and x+1, which the odd line replaces only when it reaches them. The two
// chains of predictions are independent and overlap.
template <bool First>
void CodeLumaPair(const std::uint16_t* T, const PairRows& p) {
    const std::uint8_t* const ei = p.evenInput;
    const std::uint8_t* const oi = p.oddInput;
    std::uint16_t* const E = p.evenEntries;
    std::uint16_t* const O = p.oddEntries;
    // Reconstructions: the low bytes of the entries.
    const std::uint8_t* const Eb = reinterpret_cast<const std::uint8_t*>(E);
    const std::uint8_t* const Ob = reinterpret_cast<const std::uint8_t*>(O);
    const std::uint32_t W = p.width;

    std::uint32_t e = Entry(T, First ? 128 : Ob[0], ei[0]);
    E[0] = std::uint16_t(e);
    int up = First ? 0 : Ob[2];  // above-right of the previous sample, above of this one
    for (std::uint32_t x = 1; x < 3; ++x) {
        const int ar = First ? 0 : Ob[2 * (x + 1)];
        e = Entry(T, First ? int(e & 0xFF) : (ar + 2 * int(e & 0xFF) + up) >> 2, ei[x]);
        E[x] = std::uint16_t(e);
        up = ar;
    }
    std::uint32_t o = Entry(T, Eb[0], oi[0]);
    O[0] = std::uint16_t(o);
    int oup = Eb[2];
    for (std::uint32_t x = 3; x + 1 < W; ++x) {
        const int ar = First ? 0 : Ob[2 * (x + 1)];
        e = Entry(T, First ? int(e & 0xFF) : (ar + 2 * int(e & 0xFF) + up) >> 2, ei[x]);
        E[x] = std::uint16_t(e);
        up = ar;
        const std::uint32_t j = x - 2;
        const int oar = Eb[2 * (j + 1)];
        o = Entry(T, (oar + 2 * int(o & 0xFF) + oup) >> 2, oi[j]);
        O[j] = std::uint16_t(o);
        oup = oar;
    }
    e = Entry(T, First ? int(e & 0xFF) : (int(e & 0xFF) + up) >> 1, ei[W - 1]);
    E[W - 1] = std::uint16_t(e);
    for (std::uint32_t j = W - 3; j < W - 1; ++j) {
        const int oar = Eb[2 * (j + 1)];
        o = Entry(T, (oar + 2 * int(o & 0xFF) + oup) >> 2, oi[j]);
        O[j] = std::uint16_t(o);
        oup = oar;
    }
    O[W - 1] = std::uint16_t(Entry(T, (int(o & 0xFF) + oup) >> 1, oi[W - 1]));
}

// Chroma row k of Cr and Cb, the two chains interleaved. Each row is replaced in place:
// sample j reads the previous row at j and j+1 before its own entry is stored at j.
void CodeChromaPair(const PairRows& p, bool first) {
    const std::uint16_t* const T = kChromaSample.data();
    const std::uint32_t n = p.width / 4;
    std::uint16_t* const R = p.crEntries;
    std::uint16_t* const B = p.cbEntries;
    const std::uint8_t* const Rb = reinterpret_cast<const std::uint8_t*>(R);
    const std::uint8_t* const Bb = reinterpret_cast<const std::uint8_t*>(B);
    const std::uint16_t* const rs = p.crSum;
    const std::uint16_t* const bs = p.cbSum;
    if (first) {
        int r = 128, b = 128;
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::uint32_t er = Entry(T, r, rs[j] >> 3);
            const std::uint32_t eb = Entry(T, b, bs[j] >> 3);
            R[j] = std::uint16_t(er);
            B[j] = std::uint16_t(eb);
            r = int(er & 0xFF);
            b = int(eb & 0xFF);
        }
        return;
    }
    std::uint32_t er = Entry(T, Rb[0], rs[0] >> 3);
    std::uint32_t eb = Entry(T, Bb[0], bs[0] >> 3);
    if (n == 1) {
        R[0] = std::uint16_t(er);
        B[0] = std::uint16_t(eb);
        return;
    }
    int rUp = Rb[2], bUp = Bb[2];
    R[0] = std::uint16_t(er);
    B[0] = std::uint16_t(eb);
    for (std::uint32_t j = 1; j + 1 < n; ++j) {
        const int rAr = Rb[2 * (j + 1)], bAr = Bb[2 * (j + 1)];
        er = Entry(T, (rAr + 2 * int(er & 0xFF) + rUp) >> 2, rs[j] >> 3);
        eb = Entry(T, (bAr + 2 * int(eb & 0xFF) + bUp) >> 2, bs[j] >> 3);
        R[j] = std::uint16_t(er);
        B[j] = std::uint16_t(eb);
        rUp = rAr;
        bUp = bAr;
    }
    R[n - 1] = std::uint16_t(Entry(T, (int(er & 0xFF) + rUp) >> 1, rs[n - 1] >> 3));
    B[n - 1] = std::uint16_t(Entry(T, (int(eb & 0xFF) + bUp) >> 1, bs[n - 1] >> 3));
}

inline std::uint64_t Load64(const std::uint16_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The codes (high bytes) of four entries packed at b bits each.
inline std::uint32_t Pack4(std::uint64_t entries, int b) {
    const std::uint64_t c = (entries >> 8) & 0x00FF00FF00FF00FFull;
    if (b == 4) {
        const std::uint64_t t = (c | (c >> 12)) & 0x000000FF000000FFull;
        return std::uint32_t((t | (t >> 24)) & 0xFFFF);
    }
    const std::uint64_t t = (c | (c >> 13)) & 0x0000003F0000003Full;
    return std::uint32_t((t | (t >> 26)) & 0xFFF);
}

// One code group of 8 entries (have of them real, the rest standing as code 0).
inline std::uint8_t* PutGroup(std::uint8_t* out, const std::uint16_t* entries, std::uint32_t have,
                              int b) {
    std::uint64_t lo, hi;
    if (have >= 8) {
        lo = Load64(entries);
        hi = Load64(entries + 4);
    } else {
        std::uint16_t tmp[8] = {};
        for (std::uint32_t i = 0; i < have; ++i) tmp[i] = entries[i];
        lo = Load64(tmp);
        hi = Load64(tmp + 4);
    }
    const std::uint32_t bits = Pack4(lo, b) | (Pack4(hi, b) << (4 * b));
    out[0] = std::uint8_t(bits);
    out[1] = std::uint8_t(bits >> 8);
    out[2] = std::uint8_t(bits >> 16);
    if (b == 4) out[3] = std::uint8_t(bits >> 24);
    return out + b;
}

inline std::uint8_t* PadTo(std::uint8_t* out, std::uint8_t* start, std::uint32_t bytes) {
    std::uint8_t* const end = start + bytes;
    while (out < end) *out++ = 0;
    return end;
}

}  // namespace

void CodePair(const PairRows& rows, bool firstPair, bool highQuality) {
    const std::uint16_t* T = highQuality ? kSample30.data() : kSample14.data();
    if (firstPair) {
        CodeLumaPair<true>(T, rows);
    } else {
        CodeLumaPair<false>(T, rows);
    }
    CodeChromaPair(rows, firstPair);
}

std::uint8_t* PackEvenSegment(const std::uint16_t* entries, std::uint32_t W, int b,
                              std::uint8_t* out) {
    std::uint8_t* const start = out;
    for (std::uint32_t x = 0; x < W; x += 8) out = PutGroup(out, entries + x, W - x, b);
    return PadTo(out, start, EvenSegmentBytes(W, b));
}

std::uint8_t* PackOddSegment(const std::uint16_t* luma, const std::uint16_t* cb,
                             const std::uint16_t* cr, std::uint32_t W, int b, std::uint8_t* out) {
    std::uint8_t* const start = out;
    const std::uint32_t n = W / 4;
    for (std::uint32_t x = 0; x < W; x += 32) {
        for (std::uint32_t g = x; g < x + 32; g += 8) {
            out = PutGroup(out, luma + (g < W ? g : 0), g < W ? W - g : 0, b);
        }
        const std::uint32_t j = x / 4;
        out = PutGroup(out, cb + j, n - j, 3);
        out = PutGroup(out, cr + j, n - j, 3);
    }
    return PadTo(out, start, OddSegmentBytes(W, b));
}

}  // namespace tv
