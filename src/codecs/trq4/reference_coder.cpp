// SPDX-License-Identifier: MIT
#include "codecs/trq4/reference_coder.h"

#include <array>
#include <cstring>

#include "codecs/trq4/frame_format.h"

namespace tv {
namespace {

// Codes a luma line or a pair of chroma rows by predicting each sample, quantising the error
// through a lookup table and writing the reconstruction back over the source sample. Later
// predictions therefore read reconstructed values from the line itself and from the one above. The
// codes first go to a byte-per-code buffer, which the two writers then pack into bits.
// LineCoderInit comes first, then for each line the coding, then the packing, with LineCoderReset
// before the next line.
template <typename T, typename E, std::size_t N>
constexpr std::array<T, 511> IndexTable(const std::array<E, N>& thresholds) {
    std::array<T, 511> table{};
    for (int r = -255; r <= 255; ++r) {
        // k stops at the first threshold not below r. The search has no bound of its own, so the
        // last threshold must be at least 255; a shorter range would fail at compile time, as the
        // tables are constexpr.
        std::size_t k = 0;
        while (r > thresholds[k]) ++k;
        table[std::size_t(r + 255)] = T(k);
    }
    return table;
}

constexpr auto kIndex30 = IndexTable<std::int32_t>(LumaThresholds30);
constexpr auto kIndex14 = IndexTable<std::int32_t>(LumaThresholds14);
constexpr auto kChromaIndex = IndexTable<std::uint8_t>(ChromaThresholds8);

inline int Limit255(int r) { return r < -255 ? -255 : (r > 255 ? 255 : r); }
inline int ClampLuma(int v) { return v < 16 ? 16 : (v > 235 ? 235 : v); }
inline int ClampChroma(int v) { return v < 16 ? 16 : (v > 240 ? 240 : v); }

// memcpy because a byte pointer promises no 32-bit alignment.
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
    // The offset is in bytes, so it serves both luma and chroma, provided the two buffers have the
    // same layout.
    return c.other + (c.samplePos - c.lineStart);
}

}  // namespace

constexpr std::array<std::int32_t, 511> LumaIndex30 = kIndex30;
constexpr std::array<std::int32_t, 511> LumaIndex14 = kIndex14;
constexpr std::array<std::uint8_t, 511> ChromaIndex8 = kChromaIndex;

int Quantise30(int P, int r) {
    // The code counts intervals from a base chosen by P; an interval below that base gets code 0.
    const int code = LumaIndex30[std::size_t(r + 255)] - LumaWindowBase30[P];
    return code < 0 ? 0 : code;
}
// The level is taken by the full interval index, so the floor at 0 in Quantise30 plays no part
// here.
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

// other is left alone: the caller sets it when the buffers change roles.
void LineCoderReset(LineCoder& c) {
    c.samplePos = c.lineStart;
    c.codeCursor = c.codeStart;
}

int PredictLeft(const LineCoder& c) { return SampleAt(c, c.samplePos - c.step); }
int PredictAbove(const LineCoder& c) { return SampleAt(c, Above(c)); }
// Needs a left neighbour and one above to the right, so it suits neither end of a line. With 110
// to the left, 100 above and 103 above right: (103 + 220 + 100) >> 2 = 105.
int PredictMiddle(const LineCoder& c) {
    return (SampleAt(c, Above(c) + c.step) + 2 * PredictLeft(c) + PredictAbove(c)) >> 2;
}
int PredictEnd(const LineCoder& c) { return (PredictLeft(c) + PredictAbove(c)) >> 1; }

void LumaCodeSample(LineCoder& c, int P) {
    // r is taken before the sample is overwritten, and its limits keep the table index r + 255
    // within 0..510.
    const int r = Limit255(int(*c.samplePos) - P);
    *c.codeCursor++ = std::uint8_t(c.quantise(P, r));
    *c.samplePos = std::uint8_t(ClampLuma(c.reconstruct(P, r)));
    c.samplePos += c.step;
}

void ChromaCodeSample(LineCoder& c, int P) {
    // The sum of 8 values becomes a truncated mean: 1031 >> 3 = 128. Since the slot ends up
    // holding the reconstruction, a row must be refilled with sums before it is coded again.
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
    // The first and last samples are coded outside the loop, so count must be at least 2 here.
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
    // A row of one sample, from a luma width of 4, is already complete after the prediction from
    // above.
    if (n >= 2) {
        ChromaCodeSample(cr, PredictEnd(cr));
        ChromaCodeSample(cb, PredictEnd(cb));
    }
}

void WriteEvenLine(LineCoder& luma) {
    BitWriter& w = *luma.writer;
    luma.codeCursor = luma.codeStart;
    for (std::uint32_t i = 0; i < luma.count; ++i)
        BitWriterPut(w, *luma.codeCursor++, luma.codeBits);
    // Zero codes fill the last group of 8, so that it takes codeBits whole bytes: 12 codes get 4
    // more. A count divisible by 8 gets none.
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
        // Cb is packed before Cr, the reverse of the coding order in CodeChromaRows.
        for (int i = 0; i < 8; ++i) BitWriterPut(w, *cb.codeCursor++, 3);
        for (int i = 0; i < 8; ++i) BitWriterPut(w, *cr.codeCursor++, 3);
    }
    const std::uint32_t rem = luma.count % 32;
    if (rem != 0) {
        // The rest is padded to a full block, the cursors advancing only over real codes. A width
        // of 176 leaves 16 luma codes and 4 of each chroma after five blocks, filled up to 32, 8
        // and 8.
        for (std::uint32_t i = 0; i < 32; ++i) BitWriterPut(w, i < rem ? *luma.codeCursor++ : 0, b);
        for (std::uint32_t i = 0; i < 8; ++i)
            BitWriterPut(w, i < rem / 4 ? *cb.codeCursor++ : 0, 3);
        for (std::uint32_t i = 0; i < 8; ++i)
            BitWriterPut(w, i < rem / 4 ? *cr.codeCursor++ : 0, 3);
    }
    BitWriterAlign(w);
}

}  // namespace tv
