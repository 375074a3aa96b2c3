// SPDX-License-Identifier: MIT
#include "codecs/trq4/row_decoders.h"

#include <cstring>

#include "codecs/trq4/frame_format.h"

namespace tv {
namespace {

// A code group of b bytes read as a little-endian integer, one byte at a time so that
// nothing past the group is touched.
inline std::uint32_t ReadGroup(const std::uint8_t* p, std::uint32_t b) {
    std::uint32_t w = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
    if (b == 4) w |= std::uint32_t(p[3]) << 24;
    return w;
}

// Offset past `used` bytes of a stream, rounded up to a multiple of 4 from its start.
inline const std::uint8_t* RoundedEnd(const CodeStream* s, const std::uint8_t* pos) {
    const std::size_t off = std::size_t(pos - s->start);
    return s->start + ((off + 3) & ~std::size_t(3));
}

// Prediction of sample x of a line of L samples (x > 0 uses the line's own samples).
inline int Predict(const std::uint8_t* line, const std::uint8_t* above, std::uint32_t x,
                   std::uint32_t L) {
    if (x == 0) return above[0];
    if (x == L - 1) return (above[L - 1] + line[L - 2]) >> 1;
    return (above[x] + 2 * line[x - 1] + above[x + 1]) >> 2;
}

// What both forms of a row decoder take from the cursor: the code size, the row length
// (kB and kL of 0 take them from the cursor), the line and the one above, the table,
// the codes, and the samples the n groups cover.
struct RowStart {
    std::uint32_t b, L;
    std::uint8_t* line;
    const std::uint8_t* above;
    const std::uint8_t* T;
    const std::uint8_t* p;
    std::uint32_t mask, count;
};

template <std::uint32_t kB, std::uint32_t kL>
inline RowStart RowOf(const PlaneCursor* c, std::uint32_t n) {
    const std::uint32_t b = kB != 0 ? kB : c->codeBits;
    const std::uint32_t L = kL != 0 ? kL : c->width;
    return RowStart{
        b, L, c->cur, c->cur - L, c->table, c->stream->pos, (1u << b) - 1, 8 * n < L ? 8 * n : L};
}

// The plain form: code by code, prediction by position. kB and kL of 0 take the code
// size and the row length from the cursor.
template <std::uint32_t kB, std::uint32_t kL>
void DecodeRowPortable(PlaneCursor* c, std::uint32_t n) {
    const auto [b, L, line, above, T, p, mask, count] = RowOf<kB, kL>(c, n);
    for (std::uint32_t g = 0; g < n; ++g) {
        std::uint32_t w = ReadGroup(p + g * b, b);
        for (std::uint32_t k = 0; k < 8; ++k, w >>= b) {
            const std::uint32_t x = 8 * g + k;
            if (x >= count) break;
            line[x] = T[(w & mask) * 256 + std::uint32_t(Predict(line, above, x, L))];
        }
    }
    c->stream->pos = RoundedEnd(c->stream, p + n * b);
}

// The optimised form: the prediction sum carries the code at bit 10, so one shift gives
// the table index code * 256 + P; groups wholly inside the line run unrolled with no
// test per sample.
template <std::uint32_t kB, std::uint32_t kL>
void DecodeRowFast(PlaneCursor* c, std::uint32_t n) {
    const auto [b, L, line, above, T, p, mask, count] = RowOf<kB, kL>(c, n);
    if (count == 0) {
        c->stream->pos = RoundedEnd(c->stream, p + n * b);
        return;
    }
    // Groups 1 .. inner-1 hold no first and no last sample of the line.
    const std::uint32_t inner = L >= 2 ? (L - 2 + 1) / 8 : 0;  // groups ending at or before L-2
    std::uint32_t g = 0;
    // Group 0 and any group holding the last sample go through the general rule.
    // Structured bindings are captured by copy: clang 14 cannot capture them implicitly.
    auto general = [b = b, L = L, line = line, above = above, T = T, p = p, mask = mask,
                    count = count](std::uint32_t group) {
        std::uint32_t w = ReadGroup(p + group * b, b);
        for (std::uint32_t k = 0; k < 8; ++k, w >>= b) {
            const std::uint32_t x = 8 * group + k;
            if (x >= count) break;
            line[x] = T[(w & mask) * 256 + std::uint32_t(Predict(line, above, x, L))];
        }
    };
    general(g++);
    std::uint32_t left = line[7 < count ? 7 : count - 1];
    for (; g < inner && g < n; ++g) {
        std::uint64_t w = std::uint64_t(ReadGroup(p + g * b, b)) << 10;
        const std::uint8_t* a = above + 8 * g;
        std::uint8_t* d = line + 8 * g;
        for (std::uint32_t k = 0; k < 8; ++k) {
            const std::uint32_t sum =
                a[k] + a[k + 1] + 2 * left + std::uint32_t(w & (std::uint64_t(mask) << 10));
            left = T[sum >> 2];
            d[k] = std::uint8_t(left);
            w >>= b;
        }
    }
    for (; g < n; ++g) general(g);
    c->stream->pos = RoundedEnd(c->stream, p + n * b);
}

// Entry index = 32 * mode + 4 * widthIndex + 2 * variant + plane.
template <std::uint32_t W>
constexpr void FillWidth(RowDecoder* e, std::uint32_t index) {
    e[0 + 4 * index + 0] = DecodeRowPortable<3, W>;
    e[0 + 4 * index + 1] = DecodeRowPortable<3, W / 4>;
    e[0 + 4 * index + 2] = DecodeRowFast<3, W>;
    e[0 + 4 * index + 3] = DecodeRowFast<3, W / 4>;
    e[32 + 4 * index + 0] = DecodeRowPortable<4, W>;
    e[32 + 4 * index + 1] = DecodeRowPortable<3, W / 4>;
    e[32 + 4 * index + 2] = DecodeRowFast<4, W>;
    e[32 + 4 * index + 3] = DecodeRowFast<3, W / 4>;
}

struct DecoderTable {
    RowDecoder e[64];
};

constexpr DecoderTable BuildTable() {
    DecoderTable t{};
    FillWidth<352>(t.e, 0);
    FillWidth<176>(t.e, 1);
    FillWidth<128>(t.e, 2);
    FillWidth<320>(t.e, 3);
    FillWidth<160>(t.e, 4);
    FillWidth<80>(t.e, 5);
    FillWidth<512>(t.e, 6);
    FillWidth<96>(t.e, 7);
    return t;
}

constexpr DecoderTable kRowDecoderTable = BuildTable();

// Decoders of any other width: [mode][variant][plane].
constexpr RowDecoder kGenericDecoders[2][2][2] = {
    {{DecodeRowPortable<3, 0>, DecodeRowPortable<3, 0>}, {DecodeRowFast<3, 0>, DecodeRowFast<3, 0>}},
    {{DecodeRowPortable<4, 0>, DecodeRowPortable<3, 0>}, {DecodeRowFast<4, 0>, DecodeRowFast<3, 0>}},
};

}  // namespace

int ChooseRowDecoders(std::uint32_t width, std::uint32_t variant, std::uint32_t mode,
                      RowDecoder* luma, RowDecoder* chroma) {
    if (mode > 1 || width < 4 || width % 4 != 0) return 0;
    const std::uint32_t v = variant != 0 ? 1 : 0;
    for (std::uint32_t i = 0; i < 8; ++i) {
        if (kRowDecoderWidths[i] == width) {
            const std::uint32_t base = 32 * mode + 4 * i + 2 * v;
            *luma = kRowDecoderTable.e[base];
            *chroma = kRowDecoderTable.e[base + 1];
            return 1;
        }
    }
    *luma = kGenericDecoders[mode][v][0];
    *chroma = kGenericDecoders[mode][v][1];
    return 1;
}

int LumaLookup(const std::uint8_t* table, int P, int c) { return table[c * 256 + P]; }

int ChromaLookup(const std::uint8_t*, int P, int c) {
    const int s = P + ChromaLevels8[c];
    return s < 0 ? 0 : (s > 255 ? 255 : s);
}

void DecodeFirstLine(PlaneCursor* c, std::uint32_t n, bool luma) {
    const std::uint32_t b = c->codeBits;
    const std::uint32_t mask = (1u << b) - 1;
    const std::uint32_t count = 8 * n < c->width ? 8 * n : c->width;
    const int lo = 16, hi = luma ? 235 : 240;
    const std::uint8_t* p = c->stream->pos;
    std::uint8_t* line = c->cur;
    int P = 128;
    for (std::uint32_t g = 0; g < n; ++g) {
        std::uint32_t w = ReadGroup(p + g * b, b);
        for (std::uint32_t k = 0; k < 8; ++k, w >>= b) {
            const std::uint32_t x = 8 * g + k;
            if (x >= count) break;
            int s = c->lookup(c->table, P, int(w & mask));
            s = s < lo ? lo : (s > hi ? hi : s);
            line[x] = std::uint8_t(s);
            P = s;
        }
    }
    c->stream->pos = p + n * b;
}

}  // namespace tv
