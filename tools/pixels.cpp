// SPDX-License-Identifier: MIT
#include "pixels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace tavrin {

std::size_t DibStride(int width, int bitCount) {
    return ((std::size_t(width) * std::size_t(bitCount) + 31) / 32) * 4;
}

std::size_t DibSize(int width, int height, int bitCount) {
    return DibStride(width, bitCount) * std::size_t(height < 0 ? -height : height);
}

NearestColour::NearestColour(const Palette& palette)
    : palette_(palette), memo_(std::size_t(1) << 24, 0xFF) {}

std::uint8_t NearestColour::Index(std::uint8_t b, std::uint8_t g, std::uint8_t r) const {
    const std::size_t key = (std::size_t(r) << 16) | (std::size_t(g) << 8) | b;
    // Workers share the memo; a byte written twice is written with the same value.
    std::atomic_ref<std::uint8_t> slot(memo_[key]);
    const std::uint8_t known = slot.load(std::memory_order_relaxed);
    if (known != 0xFF) return known;
    int best = 0;
    long bestDistance = -1;
    for (std::size_t i = 0; i < palette_.size() && i < 255; ++i) {
        const long db = long(palette_[i].rgbBlue) - b;
        const long dg = long(palette_[i].rgbGreen) - g;
        const long dr = long(palette_[i].rgbRed) - r;
        const long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    slot.store(std::uint8_t(best), std::memory_order_relaxed);
    return std::uint8_t(best);
}

// BT.601 studio-range YCbCr, the space the fixed palette is laid out in (a cube of three
// Cb classes, three Cr classes and 26 luma levels).
struct Ycc {
    float y, cb, cr;
};

// The palette's colours in YCbCr, and the error one pixel hands on at most: half the
// step between neighbouring entries per component, the most a colour the palette can
// reach is away from its nearest entry.
struct PaletteInYcc {
    std::vector<Ycc> entries;
    Ycc limit{255, 255, 255};
};

namespace {

Ycc ToYcc(float b, float g, float r) {
    return {16.0f + 0.2568f * r + 0.5041f * g + 0.0979f * b,
            128.0f - 0.1482f * r - 0.2910f * g + 0.4392f * b,
            128.0f + 0.4392f * r - 0.3678f * g - 0.0714f * b};
}

std::shared_ptr<const PaletteInYcc> MakePaletteInYcc(const Palette& palette) {
    auto c = std::make_shared<PaletteInYcc>();
    for (const auto& e : palette) c->entries.push_back(ToYcc(e.rgbBlue, e.rgbGreen, e.rgbRed));
    if (palette.size() == 234) {
        // The fixed palette's steps (index 78 c + 26 r + k): luma levels along the grey
        // block (c = r = 1), the Cb and Cr classes at a middle level.
        const auto& e = c->entries;
        c->limit = {(e[129].y - e[104].y) / 25 / 2, (e[2 * 78 + 26 + 13].cb - e[26 + 13].cb) / 4,
                    (e[78 + 2 * 26 + 13].cr - e[78 + 13].cr) / 4};
    }
    return c;
}

}  // namespace

const PaletteInYcc& NearestColour::Cube() const {
    std::call_once(cubeOnce_, [this] { cube_ = MakePaletteInYcc(palette_); });
    return *cube_;
}

namespace {

std::uint8_t ToByte(float v) { return std::uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : int(v + 0.5f)); }

// The palette entry nearest to a colour given in YCbCr, by distance in RGB (memoised).
// The colour goes back to RGB with the inverse of ToYcc.
int NearestOf(const NearestColour& nearest, const Ycc& v) {
    const float y = 1.1644f * (v.y - 16), cb = v.cb - 128, cr = v.cr - 128;
    return nearest.Index(ToByte(y + 2.0172f * cb), ToByte(y - 0.3918f * cb - 0.8130f * cr),
                         ToByte(y + 1.5960f * cr));
}

// One row of error diffusion in YCbCr: `err` holds the error carried into this row (one
// Ycc per pixel, one pixel of margin at each end), `next` collects what goes to the row
// below. The error handed on is held to half a step of the palette, so that colours no
// entry comes near (strong reds) do not push their error onto their neighbours.
void DitherRow(const std::uint8_t* s, int w, bool leftToRight, const NearestColour& nearest,
               std::vector<Ycc>& err, std::vector<Ycc>& next, std::uint8_t* d) {
    const PaletteInYcc& c = nearest.Cube();
    std::fill(next.begin(), next.end(), Ycc{0, 0, 0});
    const int step = leftToRight ? 1 : -1;
    for (int i = 0; i < w; ++i) {
        const int x = leftToRight ? i : w - 1 - i;
        const std::uint8_t* p = s + 3 * x;
        const Ycc v = ToYcc(p[0], p[1], p[2]);
        const Ycc& e = err[std::size_t(x + 1)];
        const Ycc want{v.y + e.y, v.cb + e.cb, v.cr + e.cr};
        const int index = NearestOf(nearest, want);
        d[x] = std::uint8_t(index);
        const Ycc& got = c.entries[std::size_t(index)];
        const Ycc q{std::clamp(want.y - got.y, -c.limit.y, c.limit.y),
                    std::clamp(want.cb - got.cb, -c.limit.cb, c.limit.cb),
                    std::clamp(want.cr - got.cr, -c.limit.cr, c.limit.cr)};
        auto add = [](Ycc& t, const Ycc& delta, float weight) {
            t.y += delta.y * weight;
            t.cb += delta.cb * weight;
            t.cr += delta.cr * weight;
        };
        const std::size_t here = std::size_t(x + 1);
        add(err[here + std::size_t(step)], q, 7.0f / 16);
        add(next[here - std::size_t(step)], q, 3.0f / 16);
        add(next[here], q, 5.0f / 16);
        add(next[here + std::size_t(step)], q, 1.0f / 16);
    }
    err.swap(next);
}

}  // namespace

void ExtendPicture(Bgr24Picture& pic, int width, int height) {
    if (width <= pic.width && height <= pic.height) return;
    Bgr24Picture grown;
    grown.Resize(width, height);
    const std::size_t rowBytes = std::size_t(pic.width) * 3;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = pic.Row(y < pic.height ? y : pic.height - 1);
        std::uint8_t* d = grown.Row(y);
        std::memcpy(d, s, rowBytes);
        for (int x = pic.width; x < width; ++x) std::memcpy(d + 3 * x, s + rowBytes - 3, 3);
    }
    pic = std::move(grown);
}

void PictureToDib(const Bgr24Picture& pic, int bitCount, const NearestColour* nearest,
                  std::uint8_t* dib) {
    const int w = pic.width, h = pic.height;
    const std::size_t stride = DibStride(w, bitCount);
    std::vector<Ycc> err, next;
    if (bitCount == 8) {
        err.assign(std::size_t(w + 2), Ycc{0, 0, 0});
        next.assign(err.size(), Ycc{0, 0, 0});
    }
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = pic.Row(h - 1 - y);  // first row in memory is the bottom
        std::uint8_t* d = dib + std::size_t(y) * stride;
        switch (bitCount) {
            case 24:
                std::memcpy(d, s, std::size_t(w) * 3);
                std::memset(d + std::size_t(w) * 3, 0, stride - std::size_t(w) * 3);
                break;
            case 32:
                for (int x = 0; x < w; ++x, s += 3, d += 4) {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                    d[3] = 0;
                }
                break;
            case 16:
                std::memset(d, 0, stride);
                for (int x = 0; x < w; ++x, s += 3, d += 2) {
                    const unsigned v = (unsigned(s[2] >> 3) << 10) | (unsigned(s[1] >> 3) << 5) |
                                       unsigned(s[0] >> 3);
                    d[0] = std::uint8_t(v);
                    d[1] = std::uint8_t(v >> 8);
                }
                break;
            case 8: {
                // Walked top to bottom, as the picture is seen.
                std::uint8_t* row = dib + std::size_t(h - 1 - y) * stride;
                std::memset(row + w, 0, stride - std::size_t(w));
                DitherRow(pic.Row(y), w, y % 2 == 0, *nearest, err, next, row);
                break;
            }
            default:
                break;
        }
    }
}

void DibToPicture(const std::uint8_t* dib, int width, int height, int bitCount,
                  const Palette* palette, Bgr24Picture& pic) {
    const bool topDown = height < 0;
    const int h = topDown ? -height : height;
    if (pic.width != width || pic.height != h || pic.bytes.size() != pic.Size() + kSwsSlack) {
        pic.Resize(width, h);
    }
    const std::size_t stride = DibStride(width, bitCount);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = dib + std::size_t(topDown ? y : h - 1 - y) * stride;
        std::uint8_t* d = pic.Row(y);
        switch (bitCount) {
            case 24:
                std::memcpy(d, s, std::size_t(width) * 3);
                break;
            case 32:
                for (int x = 0; x < width; ++x, s += 4, d += 3) {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                }
                break;
            case 16:
                for (int x = 0; x < width; ++x, s += 2, d += 3) {
                    const unsigned v = unsigned(s[0]) | (unsigned(s[1]) << 8);
                    const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                    d[0] = std::uint8_t((b << 3) | (b >> 2));
                    d[1] = std::uint8_t((g << 3) | (g >> 2));
                    d[2] = std::uint8_t((r << 3) | (r >> 2));
                }
                break;
            case 8:
                for (int x = 0; x < width; ++x, d += 3) {
                    const unsigned i = s[x];
                    if (palette && i < palette->size()) {
                        d[0] = (*palette)[i].rgbBlue;
                        d[1] = (*palette)[i].rgbGreen;
                        d[2] = (*palette)[i].rgbRed;
                    } else {
                        d[0] = d[1] = d[2] = 0;
                    }
                }
                break;
            default:
                std::memset(d, 0, std::size_t(width) * 3);
                break;
        }
    }
}

double SquaredError(const Bgr24Picture& a, const Bgr24Picture& b) {
    double sum = 0;
    const std::size_t n = std::min(a.Size(), b.Size());
    for (std::size_t i = 0; i < n; ++i) {
        const int d = int(a.bytes[i]) - int(b.bytes[i]);
        sum += double(d * d);
    }
    return sum;
}

double PsnrFromSquaredError(double squaredError, double samples) {
    if (samples <= 0) return 0;
    if (squaredError <= 0) return 99.0;
    const double mse = squaredError / samples;
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace tavrin
