#include "corner_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    bool cr;         // the Cr sample, else the Cb sample
    int gain;        // scores it adds
    double delta;    // change of the chroma value
    double cost;     // squared change of R, G and B it costs one pixel
};

void ReadPixel(const CornerInput& in, int x, int row, double rgb[3]) {
    const std::uint8_t* p = in.dib + std::size_t(row) * in.stride;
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

void WritePixel(const CornerInput& in, int x, int row, const double rgb[3]) {
    std::uint8_t* p = in.dib + std::size_t(row) * in.stride;
    const auto c = [&](int i) { return std::uint8_t(std::clamp(std::lround(rgb[i]), 0L, 255L)); };
    switch (in.bitCount) {
    case 8: p[x] = in.nearest->Index(c(2), c(1), c(0)); break;
    case 16: {
        // Rounded to the nearest of the 32 levels, so that small changes are kept.
        const auto q = [&](int i) { return unsigned(std::min(31L, std::lround(c(i) * 31.0 / 255.0))); };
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

bool FitCorners(int width, int height, const CornerInput& in, int attempt, CornerChoice choice) {
    if (width < 4 || height < 2) return false;
    const Corner corners[4] = {
        {height - 2, 0, height - 1},          // top left of the picture
        {height - 2, width - 4, height - 1},  // top right
        {0, 0, 0},                            // bottom left
        {0, width - 4, 0},                    // bottom right
    };
    const auto sourceYuv = [&](int x, int row) {
        double rgb[3];
        ReadPixel(in, x, row, rgb);
        return ToYuv(rgb[0], rgb[1], rgb[2]);
    };

    if (attempt >= kCornerFitAttempts - 1) {
        // Last resort: neutral grey at each pixel's own luma passes every band.
        for (const Corner& c : corners) {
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
        return true;
    }

    // The corners as the codec will code them: luma of each pixel of the tested line,
    // chroma the mean of the block's 8 pixels. The coding moves both a little; the
    // margin, which grows with each attempt, makes up for it.
    const int margin = 1 << attempt;  // 1, 2, 4, 8, 16
    int total = 0;
    Fix fixes[8];
    int fixCount = 0;
    for (int k = 0; k < 4; ++k) {
        const Corner& c = corners[k];
        double u = 0, v = 0;
        for (int row = c.row; row < c.row + 2; ++row) {
            for (int x = c.col; x < c.col + 4; ++x) {
                const Yuv p = sourceYuv(x, row);
                u += p.u / 8, v += p.v / 8;
            }
        }
        Band band{-1000, 1000, -1000, 1000};
        int cbScore = 0, crScore = 0;
        for (int x = c.col; x < c.col + 4; ++x) {
            const Band s = BandFor(sourceYuv(x, c.lumaRow).y);
            band = {std::max(band.cbLo, s.cbLo), std::min(band.cbHi, s.cbHi),
                    std::max(band.crLo, s.crLo), std::min(band.crHi, s.crHi)};
            // With a margin: a sample close to an edge may cross it when coded again.
            cbScore += (s.cbLo + margin < u && u < s.cbHi - margin) ? 1 : 0;
            crScore += (s.crLo + margin < v && v < s.crHi - margin) ? 1 : 0;
        }
        total += cbScore + crScore;
        const auto target = [&](double value, int lo, int hi) {
            const double low = lo + 1 + margin, high = hi - 1 - margin;
            if (low > high) return (lo + hi) / 2.0;
            return std::clamp(value, low, high);
        };
        const double du = target(u, band.cbLo, band.cbHi) - u;
        const double dv = target(v, band.crLo, band.crHi) - v;
        const double cbWeight = choice == CornerChoice::kCr ? 1e6 : 1, crWeight = choice == CornerChoice::kCb ? 1e6 : 1;
        if (cbScore < 4) fixes[fixCount++] = {k, false, 4 - cbScore, du, du * du * kCbCost * cbWeight};
        if (crScore < 4) fixes[fixCount++] = {k, true, 4 - crScore, dv, dv * dv * kCrCost * crWeight};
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
    if (best <= 0) return false;

    for (int i = 0; i < fixCount; ++i) {
        if (!(best & (1 << i))) continue;
        const Corner& c = corners[fixes[i].corner];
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

double PictureError(const std::uint8_t* decoded, int width, int height, const CornerInput& source) {
    const std::size_t stride = DibStride(width, 24);
    const std::size_t step = std::size_t(source.bitCount / 8);
    double sum = 0;
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* d = decoded + std::size_t(row) * stride;
        const std::uint8_t* s = source.dib + std::size_t(row) * source.stride;
        std::int64_t rowSum = 0;
        if (source.bitCount >= 24) {
            for (int x = 0; x < width; ++x, d += 3, s += step) {
                for (int i = 0; i < 3; ++i) {
                    const int e = int(s[i]) - int(d[i]);
                    rowSum += e * e;
                }
            }
        } else {
            for (int x = 0; x < width; ++x, d += 3) {
                double rgb[3];
                ReadPixel(source, x, row, rgb);
                for (int i = 0; i < 3; ++i) {
                    const int e = int(rgb[i]) - int(d[2 - i]);
                    rowSum += e * e;
                }
            }
        }
        sum += double(rowSum);
    }
    return sum;
}

}  // namespace tavrin
