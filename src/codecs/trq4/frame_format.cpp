// SPDX-License-Identifier: MIT
#include "codecs/trq4/frame_format.h"

#include <array>

namespace tv {

namespace {

// Works out the three reconstruction tables at compile time, so that decoding a sample is one
// lookup by code and prediction. The two builders fill std::array tables from the quantiser levels
// in the header, with every entry clamped to the sample range. The macros then list those elements
// in the exported plain arrays, one run of 2048 for 8 codes and two runs for 16.
constexpr std::uint8_t Clamp(int v, int lo, int hi) {
    return std::uint8_t(v < lo ? lo : (v > hi ? hi : v));
}

template <int Codes, std::size_t N>
constexpr std::array<std::uint8_t, Codes * 256> LumaTable(const std::array<std::int16_t, N>& levels,
                                                          const std::array<std::uint8_t, 256>& bases) {
    std::array<std::uint8_t, Codes * 256> table{};
    for (int code = 0; code < Codes; ++code) {
        for (int p = 0; p < 256; ++p) {
            // The window base turns a short code into an interval index. With 4-bit codes and P =
            // 128 the base is 7, so code 8 picks interval 15, level 3, and the entry is 131.
            const int index = code + bases[std::size_t(p)];
            table[std::size_t(code * 256 + p)] = Clamp(p + levels[std::size_t(index)], 16, 235);
        }
    }
    return table;
}

constexpr std::array<std::uint8_t, 8 * 256> ChromaTable() {
    std::array<std::uint8_t, 8 * 256> table{};
    for (int code = 0; code < 8; ++code) {
        for (int p = 0; p < 256; ++p) {
            // Eight codes cover all eight chroma intervals, so no base is added. For P = 128, code
            // 5 gives 141, while code 7 gives 309, held to 240.
            table[std::size_t(code * 256 + p)] = Clamp(p + ChromaLevels8[std::size_t(code)], 16, 240);
        }
    }
    return table;
}

constexpr auto kDecode4 = LumaTable<16>(LumaLevels30, LumaWindowBase30);
constexpr auto kDecode3 = LumaTable<8>(LumaLevels14, LumaWindowBase14);
constexpr auto kDecodeChroma = ChromaTable();

// Spells out the elements of a compile-time table as a brace initialiser, so that the
// exported arrays are constant data and nothing runs when the library is loaded.
#define TV_E16(t, i)                                                                            \
    t[(i) + 0], t[(i) + 1], t[(i) + 2], t[(i) + 3], t[(i) + 4], t[(i) + 5], t[(i) + 6],         \
        t[(i) + 7], t[(i) + 8], t[(i) + 9], t[(i) + 10], t[(i) + 11], t[(i) + 12], t[(i) + 13], \
        t[(i) + 14], t[(i) + 15]
#define TV_E256(t, i)                                                                           \
    TV_E16(t, (i) + 0), TV_E16(t, (i) + 16), TV_E16(t, (i) + 32), TV_E16(t, (i) + 48),          \
        TV_E16(t, (i) + 64), TV_E16(t, (i) + 80), TV_E16(t, (i) + 96), TV_E16(t, (i) + 112),    \
        TV_E16(t, (i) + 128), TV_E16(t, (i) + 144), TV_E16(t, (i) + 160), TV_E16(t, (i) + 176), \
        TV_E16(t, (i) + 192), TV_E16(t, (i) + 208), TV_E16(t, (i) + 224), TV_E16(t, (i) + 240)
#define TV_E2048(t, i)                                                                        \
    TV_E256(t, (i) + 0), TV_E256(t, (i) + 256), TV_E256(t, (i) + 512), TV_E256(t, (i) + 768), \
        TV_E256(t, (i) + 1024), TV_E256(t, (i) + 1280), TV_E256(t, (i) + 1536),               \
        TV_E256(t, (i) + 1792)

}  // namespace

// The extern declaration in the header gives these const arrays external linkage; without it they
// would be local to this translation unit.
const std::uint8_t LumaDecodeTable4[16 * 256] = {TV_E2048(kDecode4, 0), TV_E2048(kDecode4, 2048)};
const std::uint8_t LumaDecodeTable3[8 * 256] = {TV_E2048(kDecode3, 0)};
const std::uint8_t ChromaDecodeTable[8 * 256] = {TV_E2048(kDecodeChroma, 0)};

#undef TV_E2048
#undef TV_E256
#undef TV_E16

}  // namespace tv
