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

// Index tables as bytes for the pair kernels (a smaller footprint in the cache).
constexpr auto kIndex30Bytes = IndexTable<std::uint8_t>(kThresholds30);
constexpr auto kIndex14Bytes = IndexTable<std::uint8_t>(kThresholds14);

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

struct LumaTables {
    const std::int16_t* level;  // indexed by r, -255..255
    const std::uint8_t* index;  // indexed by r
    const std::uint8_t* base;   // indexed by P
};

// One luma sample: keeps its code and returns its reconstruction. Inputs and
// predictions lie in 16..235 (or P is 128), so |r| <= 219 and the error needs no limit;
// the reconstruction alone is on the chain that feeds the next prediction.
inline int CodeLuma(const LumaTables& t, int P, int s, std::uint8_t* code) {
    const int r = s - P;
    const int c = t.index[r] - t.base[P];
    *code = std::uint8_t(c < 0 ? 0 : c);
    return ClampLuma(P + t.level[r]);
}

inline int CodeChroma(int P, int mean, std::uint8_t* code) {
    const int r = mean - P;
    *code = kChromaIndex[std::size_t(r + 255)];
    return ClampChroma(P + kChromaLevelOf[std::size_t(r + 255)]);
}

template <bool First>
void CodeLumaPair(const LumaTables& t, const PairRows& p) {
    std::uint8_t* const E = p.even;
    std::uint8_t* const O = p.odd;
    const std::uint8_t* const in = p.oddInput;
    std::uint8_t* const ec = p.evenCodes;
    std::uint8_t* const oc = p.oddCodes;
    const std::uint32_t W = p.width;

    // Even line up to sample 2, then the odd line follows two samples behind: odd sample
    // j needs even samples j and j+1, and the even line still needs the previous odd
    // line's samples x and x+1, which the odd line overwrites only when it reaches them.
    int e = CodeLuma(t, First ? 128 : O[0], E[0], &ec[0]);
    E[0] = std::uint8_t(e);
    for (std::uint32_t x = 1; x < 3; ++x) {
        e = CodeLuma(t, First ? e : (O[x + 1] + 2 * e + O[x]) >> 2, E[x], &ec[x]);
        E[x] = std::uint8_t(e);
    }
    int o = CodeLuma(t, E[0], in[0], &oc[0]);
    O[0] = std::uint8_t(o);
    for (std::uint32_t x = 3; x + 1 < W; ++x) {
        e = CodeLuma(t, First ? e : (O[x + 1] + 2 * e + O[x]) >> 2, E[x], &ec[x]);
        E[x] = std::uint8_t(e);
        const std::uint32_t j = x - 2;
        o = CodeLuma(t, (E[j + 1] + 2 * o + E[j]) >> 2, in[j], &oc[j]);
        O[j] = std::uint8_t(o);
    }
    e = CodeLuma(t, First ? e : (e + O[W - 1]) >> 1, E[W - 1], &ec[W - 1]);
    E[W - 1] = std::uint8_t(e);
    for (std::uint32_t j = W - 3; j < W - 1; ++j) {
        o = CodeLuma(t, (E[j + 1] + 2 * o + E[j]) >> 2, in[j], &oc[j]);
        O[j] = std::uint8_t(o);
    }
    o = CodeLuma(t, (o + E[W - 1]) >> 1, in[W - 1], &oc[W - 1]);
    O[W - 1] = std::uint8_t(o);
}

void CodeChromaPair(const PairRows& p, bool first) {
    const std::uint32_t n = p.width / 4;
    std::uint8_t* const R = p.crRow;
    std::uint8_t* const B = p.cbRow;
    int r, b;
    if (first) {
        r = b = 128;
        for (std::uint32_t j = 0; j < n; ++j) {
            r = CodeChroma(r, p.crSum[j] >> 3, &p.crCodes[j]);
            b = CodeChroma(b, p.cbSum[j] >> 3, &p.cbCodes[j]);
            R[j] = std::uint8_t(r);
            B[j] = std::uint8_t(b);
        }
        return;
    }
    r = CodeChroma(R[0], p.crSum[0] >> 3, &p.crCodes[0]);
    b = CodeChroma(B[0], p.cbSum[0] >> 3, &p.cbCodes[0]);
    if (n == 1) {
        R[0] = std::uint8_t(r);
        B[0] = std::uint8_t(b);
        return;
    }
    // Sample j reads the previous row at j and j+1 before this row's sample j is stored.
    for (std::uint32_t j = 1; j + 1 < n; ++j) {
        const int pr = (R[j + 1] + 2 * r + R[j]) >> 2;
        const int pb = (B[j + 1] + 2 * b + B[j]) >> 2;
        R[j - 1] = std::uint8_t(r);
        B[j - 1] = std::uint8_t(b);
        r = CodeChroma(pr, p.crSum[j] >> 3, &p.crCodes[j]);
        b = CodeChroma(pb, p.cbSum[j] >> 3, &p.cbCodes[j]);
    }
    const int pr = (r + R[n - 1]) >> 1;
    const int pb = (b + B[n - 1]) >> 1;
    R[n - 2] = std::uint8_t(r);
    B[n - 2] = std::uint8_t(b);
    r = CodeChroma(pr, p.crSum[n - 1] >> 3, &p.crCodes[n - 1]);
    b = CodeChroma(pb, p.cbSum[n - 1] >> 3, &p.cbCodes[n - 1]);
    R[n - 1] = std::uint8_t(r);
    B[n - 1] = std::uint8_t(b);
}

// Eight codes of b bits packed least significant bit first (codes as bytes in x).
inline std::uint32_t Pack8(std::uint64_t x, int b) {
    if (b == 4) {
        x = (x | (x >> 4)) & 0x00FF00FF00FF00FFull;
        x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
        x = (x | (x >> 16)) & 0xFFFFFFFFull;
    } else {
        x = (x | (x >> 5)) & 0x003F003F003F003Full;
        x = (x | (x >> 10)) & 0x00000FFF00000FFFull;
        x = (x | (x >> 20)) & 0xFFFFFFull;
    }
    return std::uint32_t(x);
}

inline std::uint64_t Load8(const std::uint8_t* p, std::uint32_t n) {
    std::uint8_t bytes[8] = {};
    std::memcpy(bytes, p, n);
    std::uint64_t x = 0;
    for (int i = 7; i >= 0; --i) x = (x << 8) | bytes[i];
    return x;
}

inline std::uint8_t* PutGroup(std::uint8_t* out, std::uint32_t bits, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = std::uint8_t(bits >> (8 * i));
    return out + bytes;
}

inline std::uint8_t* PadTo(std::uint8_t* out, std::uint8_t* start, std::uint32_t bytes) {
    std::uint8_t* const end = start + bytes;
    while (out < end) *out++ = 0;
    return end;
}

}  // namespace

void CodePair(const PairRows& rows, bool firstPair, bool highQuality) {
    const LumaTables t = highQuality
                             ? LumaTables{kLevelOf30.data() + 255, kIndex30Bytes.data() + 255,
                                          LumaWindowBase30}
                             : LumaTables{kLevelOf14.data() + 255, kIndex14Bytes.data() + 255,
                                          LumaWindowBase14};
    if (firstPair) {
        CodeLumaPair<true>(t, rows);
    } else {
        CodeLumaPair<false>(t, rows);
    }
    CodeChromaPair(rows, firstPair);
}

std::uint8_t* PackEvenSegment(const std::uint8_t* codes, std::uint32_t W, int b,
                              std::uint8_t* out) {
    std::uint8_t* const start = out;
    std::uint32_t x = 0;
    for (; x + 8 <= W; x += 8) out = PutGroup(out, Pack8(Load8(codes + x, 8), b), b);
    if (x < W) out = PutGroup(out, Pack8(Load8(codes + x, W - x), b), b);
    return PadTo(out, start, EvenSegmentBytes(W, b));
}

std::uint8_t* PackOddSegment(const std::uint8_t* lumaCodes, const std::uint8_t* cbCodes,
                             const std::uint8_t* crCodes, std::uint32_t W, int b,
                             std::uint8_t* out) {
    std::uint8_t* const start = out;
    const std::uint32_t n = W / 4;
    for (std::uint32_t x = 0; x < W; x += 32) {
        for (std::uint32_t g = x; g < x + 32; g += 8) {
            const std::uint32_t have = g < W ? (W - g < 8 ? W - g : 8) : 0;
            out = PutGroup(out, Pack8(Load8(lumaCodes + g, have), b), b);
        }
        const std::uint32_t j = x / 4;
        const std::uint32_t have = n - j < 8 ? n - j : 8;
        out = PutGroup(out, Pack8(Load8(cbCodes + j, have), 3), 3);
        out = PutGroup(out, Pack8(Load8(crCodes + j, have), 3), 3);
    }
    return PadTo(out, start, OddSegmentBytes(W, b));
}

}  // namespace tv
