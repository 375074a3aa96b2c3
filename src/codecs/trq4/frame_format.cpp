#include "codecs/trq4/frame_format.h"

#include <array>

namespace tv {

const std::int16_t LumaThresholds30[30] = {
    -247, -231, -212, -194, -176, -159, -140, -116, -97, -79, -61, -43, -25, -10, 0,
    9,    25,   44,   62,   80,   97,   116,  140,  159, 177, 195, 213, 231, 246, 255};
const std::int16_t LumaLevels30[30] = {
    -253, -239, -218, -201, -184, -166, -148, -126, -105, -87, -69, -52, -33, -16, -4,
    3,    16,   33,   53,   70,   88,   106,  127,  149,  167, 185, 201, 219, 238, 253};
const std::int16_t LumaThresholds14[14] = {-234, -197, -158, -98, -59, -23, 0,
                                           22,   59,   98,   158, 197, 233, 255};
const std::int16_t LumaLevels14[14] = {-253, -207, -170, -117, -74, -36, -7,
                                       5,    36,   74,   117,  170, 207, 253};
const std::int16_t ChromaThresholds8[8] = {-108, -24, -8, 0, 7, 23, 108, 255};
const std::int16_t ChromaLevels8[8] = {-182, -35, -14, -3, 1, 13, 34, 181};

namespace {

// A window base table from the upper ends of its ranges of P: the first range has the
// highest base, each following range one less, the last range base 0.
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

constexpr std::array<int, 15> kWindowEnds30 = {9,   24,  42,  60,  78,  96,  115, 139,
                                               158, 175, 193, 211, 230, 246, 255};
constexpr std::array<int, 7> kWindowEnds14 = {22, 58, 97, 157, 196, 233, 255};

constexpr auto kBases30 = WindowBases(kWindowEnds30);
constexpr auto kBases14 = WindowBases(kWindowEnds14);

constexpr std::array<std::int16_t, 30> kLevels30 = {
    -253, -239, -218, -201, -184, -166, -148, -126, -105, -87, -69, -52, -33, -16, -4,
    3,    16,   33,   53,   70,   88,   106,  127,  149,  167, 185, 201, 219, 238, 253};
constexpr std::array<std::int16_t, 14> kLevels14 = {-253, -207, -170, -117, -74, -36, -7,
                                                    5,    36,   74,   117,  170, 207, 253};
constexpr std::array<std::int16_t, 8> kChromaLevels = {-182, -35, -14, -3, 1, 13, 34, 181};

constexpr std::uint8_t Clamp(int v, int lo, int hi) {
    return std::uint8_t(v < lo ? lo : (v > hi ? hi : v));
}

template <int Codes, std::size_t N>
constexpr std::array<std::uint8_t, Codes * 256> LumaTable(
    const std::array<std::int16_t, N>& levels, const std::array<std::uint8_t, 256>& bases) {
    std::array<std::uint8_t, Codes * 256> table{};
    for (int code = 0; code < Codes; ++code) {
        for (int p = 0; p < 256; ++p) {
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
            table[std::size_t(code * 256 + p)] = Clamp(p + kChromaLevels[std::size_t(code)], 16, 240);
        }
    }
    return table;
}

constexpr auto kDecode4 = LumaTable<16>(kLevels30, kBases30);
constexpr auto kDecode3 = LumaTable<8>(kLevels14, kBases14);
constexpr auto kDecodeChroma = ChromaTable();

// Every window stays inside its table.
static_assert(kBases30[0] + 15 == 29 && kBases30[255] == 0);
static_assert(kBases14[0] + 7 == 13 && kBases14[255] == 0);

// Spells out the elements of a compile-time table as a brace initialiser, so that the
// exported arrays are constant data and nothing runs when the library is loaded.
#define TV_E16(t, i)                                                                        \
    t[(i) + 0], t[(i) + 1], t[(i) + 2], t[(i) + 3], t[(i) + 4], t[(i) + 5], t[(i) + 6],     \
        t[(i) + 7], t[(i) + 8], t[(i) + 9], t[(i) + 10], t[(i) + 11], t[(i) + 12],          \
        t[(i) + 13], t[(i) + 14], t[(i) + 15]
#define TV_E256(t, i)                                                                       \
    TV_E16(t, (i) + 0), TV_E16(t, (i) + 16), TV_E16(t, (i) + 32), TV_E16(t, (i) + 48),      \
        TV_E16(t, (i) + 64), TV_E16(t, (i) + 80), TV_E16(t, (i) + 96), TV_E16(t, (i) + 112), \
        TV_E16(t, (i) + 128), TV_E16(t, (i) + 144), TV_E16(t, (i) + 160),                    \
        TV_E16(t, (i) + 176), TV_E16(t, (i) + 192), TV_E16(t, (i) + 208),                    \
        TV_E16(t, (i) + 224), TV_E16(t, (i) + 240)
#define TV_E2048(t, i)                                                                      \
    TV_E256(t, (i) + 0), TV_E256(t, (i) + 256), TV_E256(t, (i) + 512), TV_E256(t, (i) + 768), \
        TV_E256(t, (i) + 1024), TV_E256(t, (i) + 1280), TV_E256(t, (i) + 1536),              \
        TV_E256(t, (i) + 1792)

}  // namespace

const std::uint8_t LumaWindowBase30[256] = {TV_E256(kBases30, 0)};
const std::uint8_t LumaWindowBase14[256] = {TV_E256(kBases14, 0)};
const std::uint8_t LumaDecodeTable4[16 * 256] = {TV_E2048(kDecode4, 0), TV_E2048(kDecode4, 2048)};
const std::uint8_t LumaDecodeTable3[8 * 256] = {TV_E2048(kDecode3, 0)};
const std::uint8_t ChromaDecodeTable[8 * 256] = {TV_E2048(kDecodeChroma, 0)};

#undef TV_E2048
#undef TV_E256
#undef TV_E16

}  // namespace tv
