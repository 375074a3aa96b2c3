// SPDX-License-Identifier: MIT
#include "corner_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrin {

namespace {

// Studio-range BT.601, the conversions the codecs use in both directions.
struct Yuv {
    double y, u, v;
};
Yuv ToYuv(double r, double g, double b) {
    return {16.0 + (65.738 * r + 129.057 * g + 25.064 * b) / 256.0,
            128.0 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256.0,
            128.0 + (112.439 * r - 94.154 * g - 18.285 * b) / 256.0};
}
// Squared change of R, G and B per unit of Cb and of Cr moved along their gradients.
constexpr double kCbCost = 65536.0 / (37.945 * 37.945 + 74.494 * 74.494 + 112.439 * 112.439);
constexpr double kCrCost = 65536.0 / (112.439 * 112.439 + 94.154 * 94.154 + 18.285 * 18.285);

// One corner: its 4x2 block starts at bitmap row `row` (the lower of its two rows in
// memory) and column `col`; its luma test reads bitmap row `lumaRow`.
struct Corner {
    int row, col, lumaRow;
};

// The corner test's bands for one luma sample, as the output stage computes them.
struct Band {
    int cbLo, cbHi, crLo, crHi;  // a chroma value passes when lo < value < hi
};
Band BandFor(double luma) {
    const int yy = std::clamp(int(std::lround(luma)) - 16, 0, 255);
    const int e = (yy * -63) / 219, f = (yy * -80) / 219;
    return {e + 112, e + 207, f + 112, f + 224};
}

struct Fix {
    int corner;
    bool cr;       // the Cr sample, else the Cb sample
    int gain;      // scores it adds
    double delta;  // change of the chroma value
    double cost;   // squared change of R, G and B it costs one pixel
};

void ReadRowPixel(const CornerInput& in, const std::uint8_t* p, int x, double rgb[3]) {
    switch (in.bitCount) {
        case 8: {
            const tv::RGBQUAD& q = (*in.palette)[p[x] < in.palette->size() ? p[x] : 0];
            rgb[0] = q.rgbRed, rgb[1] = q.rgbGreen, rgb[2] = q.rgbBlue;
            break;
        }
        case 16: {
            const unsigned v = unsigned(p[2 * x]) | (unsigned(p[2 * x + 1]) << 8);
            const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            rgb[0] = (r << 3) | (r >> 2), rgb[1] = (g << 3) | (g >> 2), rgb[2] = (b << 3) | (b >> 2);
            break;
        }
        default: {
            const std::uint8_t* s = p + std::size_t(x) * std::size_t(in.bitCount / 8);
            rgb[0] = s[2], rgb[1] = s[1], rgb[2] = s[0];
            break;
        }
    }
}

void ReadPixel(const CornerInput& in, int x, int row, double rgb[3]) {
    ReadRowPixel(in, in.dib + std::size_t(row) * in.stride, x, rgb);
}

void WritePixel(const CornerInput& in, int x, int row, const double rgb[3]) {
    std::uint8_t* p = in.dib + std::size_t(row) * in.stride;
    const auto c = [&](int i) { return std::uint8_t(std::clamp(std::lround(rgb[i]), 0L, 255L)); };
    switch (in.bitCount) {
        case 8:
            p[x] = in.nearest->Index(c(2), c(1), c(0));
            break;
        case 16: {
            // Rounded to the nearest of the 32 levels, so that small changes are kept.
            const auto q = [&](int i) {
                return unsigned(std::min(31L, std::lround(c(i) * 31.0 / 255.0)));
            };
            const unsigned v = (q(0) << 10) | (q(1) << 5) | q(2);
            p[2 * x] = std::uint8_t(v), p[2 * x + 1] = std::uint8_t(v >> 8);
            break;
        }
        default: {
            std::uint8_t* d = p + std::size_t(x) * std::size_t(in.bitCount / 8);
            d[0] = c(2), d[1] = c(1), d[2] = c(0);
            break;
        }
    }
}

// Moves a pixel's Cb (which = 0) or Cr (which = 1) by want[which] with the smallest
// change of R, G and B, which is what the picture's error is measured in: along that
// chroma's gradient, over the channels that stay inside 0..255 (a channel that would
// leave it is held at its bound and the others make up for it).
void ShiftChroma(double rgb[3], const double want[2], int which) {
    static const double kGrad[2][3] = {{-37.945 / 256, -74.494 / 256, 112.439 / 256},
                                       {112.439 / 256, -94.154 / 256, -18.285 / 256}};
    const double* g = kGrad[which];
    double need = want[which];
    bool free[3] = {true, true, true};
    for (int round = 0; round < 3 && need != 0; ++round) {
        double norm = 0;
        for (int i = 0; i < 3; ++i)
            if (free[i]) norm += g[i] * g[i];
        if (norm <= 0) return;
        bool clamped = false;
        for (int i = 0; i < 3 && !clamped; ++i) {
            if (!free[i]) continue;
            const double moved = rgb[i] + need * g[i] / norm;
            if (moved < 0 || moved > 255) {
                const double bound = moved < 0 ? 0 : 255;
                need -= (bound - rgb[i]) * g[i];
                rgb[i] = bound;
                free[i] = false;
                clamped = true;
            }
        }
        if (clamped) continue;
        for (int i = 0; i < 3; ++i)
            if (free[i]) rgb[i] += need * g[i] / norm;
        need = 0;
    }
}

}  // namespace

namespace {

void CornersOf(int width, int height, Corner corners[4]) {
    corners[0] = {height - 2, 0, height - 1};          // top left of the picture
    corners[1] = {height - 2, width - 4, height - 1};  // top right
    corners[2] = {0, 0, 0};                            // bottom left
    corners[3] = {0, width - 4, 0};                    // bottom right
}

// A corner as a reader of `yuvAt` sees it: the bands of its four tested luma samples
// (intersected) and its Cb and Cr.
struct CornerSamples {
    Band band[4];
    Band common;
    double u, v;
};

template <typename YuvAt>
CornerSamples ReadCorner(const Corner& c, YuvAt yuvAt, bool blockMean, int width) {
    CornerSamples s{};
    s.common = {-1000, 1000, -1000, 1000};
    for (int i = 0; i < 4; ++i) {
        s.band[i] = BandFor(yuvAt(c.col + i, c.lumaRow).y);
        s.common = {std::max(s.common.cbLo, s.band[i].cbLo), std::min(s.common.cbHi, s.band[i].cbHi),
                    std::max(s.common.crLo, s.band[i].crLo), std::min(s.common.crHi, s.band[i].crHi)};
    }
    if (blockMean) {
        // What the encoder codes: the mean chroma of the block's 8 pixels.
        for (int row = c.row; row < c.row + 2; ++row) {
            for (int x = c.col; x < c.col + 4; ++x) {
                const Yuv p = yuvAt(x, row);
                s.u += p.u / 8, s.v += p.v / 8;
            }
        }
    } else {
        // What was decoded: the widening keeps the first and the last chroma sample of a
        // row as they are, so the two outer pixels of the tested line show the sample.
        const int outer = c.col == 0 ? 0 : width - 2;
        const Yuv a = yuvAt(outer, c.lumaRow), b = yuvAt(outer + 1, c.lumaRow);
        s.u = (a.u + b.u) / 2, s.v = (a.v + b.v) / 2;
    }
    return s;
}

}  // namespace

namespace {

// The corner test's scores of a corner whose samples are these.
int Scores(const CornerSamples& cs) {
    int score = 0;
    for (const Band& b : cs.band) {
        score += (b.cbLo < cs.u && cs.u < b.cbHi) ? 1 : 0;
        score += (b.crLo < cs.v && cs.v < b.crHi) ? 1 : 0;
    }
    return score;
}

// A pixel of a 24-bit bottom-up bitmap of `width` pixels in Y'CbCr.
Yuv DecodedYuv(const std::uint8_t* decoded, int width, int x, int row) {
    const std::uint8_t* p = decoded + std::size_t(row) * DibStride(width, 24) + std::size_t(x) * 3;
    return ToYuv(p[2], p[1], p[0]);
}

}  // namespace

bool FitCorners(int width, int height, const CornerInput& in, CornerMargins& m, CornerChoice choice,
                const CornerScope& scope) {
    if (width < 4 || height < 2) return false;
    Corner corners[4];
    CornersOf(width, height, corners);
    const auto sourceYuv = [&](int x, int row) {
        double rgb[3];
        ReadPixel(in, x, row, rgb);
        return ToYuv(rgb[0], rgb[1], rgb[2]);
    };
    const auto codedYuv = [&](int x, int row) { return DecodedYuv(scope.coded, width, x, row); };

    // The corners as the codec will code them. The coding moves the values (a DPCM
    // coder only reaches certain steps from its prediction); each sample's margin, which
    // grows where a coded frame still fell outside the bands, makes up for it.
    int total = 0;
    Fix fixes[8];
    int fixCount = 0;
    for (int k = 0; k < 4; ++k) {
        if (!(scope.movable & (1u << k))) {
            total += Scores(scope.coded ? ReadCorner(corners[k], codedYuv, false, width)
                                        : ReadCorner(corners[k], sourceYuv, true, width));
            continue;
        }
        const CornerSamples cs = ReadCorner(corners[k], sourceYuv, true, width);
        const int mb = m.margin[k][0], mr = m.margin[k][1];
        int cbScore = 0, crScore = 0;
        for (const Band& b : cs.band) {
            cbScore += (b.cbLo + mb < cs.u && cs.u < b.cbHi - mb) ? 1 : 0;
            crScore += (b.crLo + mr < cs.v && cs.v < b.crHi - mr) ? 1 : 0;
        }
        total += cbScore + crScore;
        const auto target = [&](double value, int lo, int hi, int margin) {
            const double low = lo + 1 + margin, high = hi - 1 - margin;
            if (low > high) return (lo + hi) / 2.0;
            return std::clamp(value, low, high);
        };
        const double du = target(cs.u, cs.common.cbLo, cs.common.cbHi, mb) - cs.u;
        const double dv = target(cs.v, cs.common.crLo, cs.common.crHi, mr) - cs.v;
        double cbWeight = choice == CornerChoice::kCr ? 1e6 : 1;
        double crWeight = choice == CornerChoice::kCb ? 1e6 : 1;
        if (choice == CornerChoice::kSeen) {
            cbWeight = m.seenInside[k][0] ? 1e-6 : 1;
            crWeight = m.seenInside[k][1] ? 1e-6 : 1;
        }
        if (cbScore < 4)
            fixes[fixCount++] = {k, false, 4 - cbScore, du, du * du * kCbCost * cbWeight};
        if (crScore < 4)
            fixes[fixCount++] = {k, true, 4 - crScore, dv, dv * dv * kCrCost * crWeight};
    }

    // The fewest changed samples that bring the total to 16, and of those the cheapest.
    int best = -1, bestCount = 99;
    double bestCost = 0;
    for (int set = 0; set < (1 << fixCount); ++set) {
        int gain = 0, count = 0;
        double cost = 0;
        for (int i = 0; i < fixCount; ++i) {
            if (!(set & (1 << i))) continue;
            gain += fixes[i].gain;
            cost += fixes[i].cost;
            ++count;
        }
        if (total + gain < 16) continue;
        if (count < bestCount || (count == bestCount && cost < bestCost)) {
            best = set, bestCount = count, bestCost = cost;
        }
    }
    for (auto& f : m.fixed) f[0] = f[1] = false;
    if (best <= 0) return false;

    for (int i = 0; i < fixCount; ++i) {
        if (!(best & (1 << i))) continue;
        const Corner& c = corners[fixes[i].corner];
        m.fixed[fixes[i].corner][fixes[i].cr ? 1 : 0] = true;
        const double want[2] = {fixes[i].cr ? 0 : fixes[i].delta, fixes[i].cr ? fixes[i].delta : 0};
        for (int row = c.row; row < c.row + 2; ++row) {
            for (int x = c.col; x < c.col + 4; ++x) {
                double rgb[3];
                ReadPixel(in, x, row, rgb);
                ShiftChroma(rgb, want, fixes[i].cr ? 1 : 0);
                WritePixel(in, x, row, rgb);
            }
        }
    }
    return true;
}

void WidenMargins(const std::uint8_t* decoded, int width, int height, bool refused, CornerMargins& m) {
    Corner corners[4];
    CornersOf(width, height, corners);
    const auto decodedYuv = [&](int x, int row) { return DecodedYuv(decoded, width, x, row); };
    bool widened = false;
    for (int k = 0; k < 4; ++k) {
        if (!m.fixed[k][0] && !m.fixed[k][1]) continue;
        const CornerSamples cs = ReadCorner(corners[k], decodedYuv, false, width);
        const bool cbIn = cs.common.cbLo < cs.u && cs.u < cs.common.cbHi;
        const bool crIn = cs.common.crLo < cs.v && cs.v < cs.common.crHi;
        for (int c = 0; c < 2; ++c) {
            if (m.fixed[k][c] && (c == 0 ? cbIn : crIn)) m.seenInside[k][c] = true;
            if (m.fixed[k][c] && !(c == 0 ? cbIn : crIn)) {
                m.margin[k][c] = std::min(64, 2 * m.margin[k][c]);
                widened = true;
            }
        }
    }
    // Every moved sample looks inside its bands, yet the frame was refused: the decoded
    // values were misread (clamped colours), so every margin grows.
    if (!widened && refused) {
        for (auto& c : m.margin) c[0] = std::min(64, 2 * c[0]), c[1] = std::min(64, 2 * c[1]);
    }
}

void TurnCornersGrey(int width, int height, const CornerInput& in, unsigned which) {
    Corner corners[4];
    CornersOf(width, height, corners);
    for (int k = 0; k < 4; ++k) {
        if (!(which & (1u << k))) continue;
        const Corner& c = corners[k];
        for (int row = c.row; row < c.row + 2; ++row) {
            for (int x = c.col; x < c.col + 4; ++x) {
                double rgb[3];
                ReadPixel(in, x, row, rgb);
                const double grey = 1.164 * (ToYuv(rgb[0], rgb[1], rgb[2]).y - 16.0);
                const double g[3] = {grey, grey, grey};
                WritePixel(in, x, row, g);
            }
        }
    }
}

namespace {

// Squared differences of n bytes, summed (n at most 1 << 14, so that 32 bits hold it).
std::uint32_t SquaredBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
        const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
        acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
    sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
#endif
    for (; i < n; ++i) {
        const int e = int(a[i]) - int(b[i]);
        sum += std::uint32_t(e * e);
    }
    return sum;
}

}  // namespace

std::int64_t RowError(const std::uint8_t* d, const std::uint8_t* s, int width,
                      const CornerInput& source) {
    return RowErrorSpan(d, s, 0, width, source);
}

std::int64_t RowErrorSpan(const std::uint8_t* d, const std::uint8_t* s, int first, int end,
                          const CornerInput& source) {
    std::int64_t sum = 0;
    if (source.bitCount == 24) {
        for (int x0 = first; x0 < end; x0 += 4096) {
            const int n = std::min(end, x0 + 4096) - x0;
            sum += SquaredBytes(d + 3 * std::size_t(x0), s + 3 * std::size_t(x0), 3 * std::size_t(n));
        }
        return sum;
    }
    if (source.bitCount == 32) {
        for (int x = first; x < end; ++x) {
            for (int i = 0; i < 3; ++i) {
                const int e = int(s[4 * std::size_t(x) + std::size_t(i)]) -
                              int(d[3 * std::size_t(x) + std::size_t(i)]);
                sum += e * e;
            }
        }
        return sum;
    }
    for (int x = first; x < end; ++x) {
        double rgb[3];
        ReadRowPixel(source, s, x, rgb);
        for (int i = 0; i < 3; ++i) {
            const int e = int(rgb[i]) - int(d[3 * std::size_t(x) + std::size_t(2 - i)]);
            sum += e * e;
        }
    }
    return sum;
}

double PictureError(const std::uint8_t* decoded, int width, int height, const CornerInput& source) {
    const std::size_t stride = DibStride(width, 24);
    std::int64_t sum = 0;
    for (int row = 0; row < height; ++row) {
        sum += RowError(decoded + std::size_t(row) * stride,
                        source.dib + std::size_t(row) * source.stride, width, source);
    }
    return double(sum);
}

}  // namespace tavrin
