// Interleaved decoding of several lines of a plane: the same samples as the row
// decoders, with the lines' prediction chains overlapped.
#include <cstring>

#include "codecs/trq4/row_decoders.h"

namespace tv {
namespace {

template <std::uint32_t B, std::uint32_t Shift>
inline const std::uint8_t* GroupAddress(const WaveLine& l, std::uint32_t g) {
    return l.codes + (g >> Shift) * l.blockStride + (g & ((1u << Shift) - 1)) * B;
}

template <std::uint32_t B, bool Wide>
inline std::uint32_t LoadGroup(const std::uint8_t* p) {
    if constexpr (Wide) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    } else {
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
    }
}

// One group of one line by the general rule (first and last samples, short last group).
template <std::uint32_t B, std::uint32_t Shift, bool Wide>
void GeneralGroup(const WaveLine& l, std::uint32_t g, std::uint32_t L, const std::uint8_t* T) {
    constexpr std::uint32_t mask = (1u << B) - 1;
    std::uint8_t* line = l.row;
    const std::uint8_t* above = line - L;
    std::uint32_t w = LoadGroup<B, Wide>(GroupAddress<B, Shift>(l, g));
    for (std::uint32_t k = 0; k < 8; ++k, w >>= B) {
        const std::uint32_t x = 8 * g + k;
        if (x >= L) break;
        int P;
        if (x == 0) {
            P = above[0];
        } else if (x == L - 1) {
            P = (above[L - 1] + line[L - 2]) >> 1;
        } else {
            P = (above[x] + 2 * line[x - 1] + above[x + 1]) >> 2;
        }
        line[x] = T[(w & mask) * 256 + std::uint32_t(P)];
    }
}

template <std::uint32_t B, std::uint32_t Shift, bool Wide, int K>
void Wave(const WaveLine* lines, std::uint32_t L, const std::uint8_t* T) {
    constexpr std::uint32_t mask = (1u << B) - 1;
    const std::uint32_t nG = (L + 7) / 8;
    const std::uint32_t inner = (L - 1) / 8;  // groups 1 .. inner-1 hold neither end sample
    const std::uint32_t minLag = lines[0].lag;
    const std::uint32_t maxLag = lines[K - 1].lag;
    for (std::uint32_t s = 0; s < nG + maxLag; ++s) {
        if (s >= 1 + maxLag && s < inner + minLag) {
            std::uint32_t w[K];
            std::uint32_t left[K];
            const std::uint8_t* a[K];
            std::uint8_t* d[K];
            for (int i = 0; i < K; ++i) {
                const std::uint32_t g = s - lines[i].lag;
                w[i] = LoadGroup<B, Wide>(GroupAddress<B, Shift>(lines[i], g));
                d[i] = lines[i].row + 8 * g;
                a[i] = d[i] - L;
                left[i] = d[i][-1];
            }
            for (int k = 0; k < 8; ++k) {
                for (int i = 0; i < K; ++i) {
                    const std::uint32_t sum = a[i][k] + a[i][k + 1] + 2 * left[i];
                    left[i] = T[((w[i] & mask) << 8) + (sum >> 2)];
                    w[i] >>= B;
                    d[i][k] = std::uint8_t(left[i]);
                }
            }
        } else {
            for (int i = 0; i < K; ++i) {
                if (s < lines[i].lag) continue;
                const std::uint32_t g = s - lines[i].lag;
                if (g < nG) GeneralGroup<B, Shift, Wide>(lines[i], g, L, T);
            }
        }
    }
}

}  // namespace

void DecodeLumaWave(const WaveLine* lines, int K, std::uint32_t L, std::uint32_t b,
                    const std::uint8_t* table) {
    if (b == 4) {
        if (K == 4) return Wave<4, 2, true, 4>(lines, L, table);
        if (K == 2) return Wave<4, 2, true, 2>(lines, L, table);
        return Wave<4, 2, true, 1>(lines, L, table);
    }
    if (K == 4) return Wave<3, 2, true, 4>(lines, L, table);
    if (K == 2) return Wave<3, 2, true, 2>(lines, L, table);
    return Wave<3, 2, true, 1>(lines, L, table);
}

void DecodeChromaWave(const WaveLine* lines, int K, std::uint32_t L, const std::uint8_t* table) {
    if (K == 4) return Wave<3, 0, false, 4>(lines, L, table);
    return Wave<3, 0, false, 2>(lines, L, table);
}

}  // namespace tv
