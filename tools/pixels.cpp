#include "pixels.h"

#include <atomic>
#include <cmath>
#include <cstring>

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

void PictureToDib(const Bgr24Picture& pic, int bitCount, const NearestColour* nearest,
                  std::uint8_t* dib) {
    const int w = pic.width, h = pic.height;
    const std::size_t stride = DibStride(w, bitCount);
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
        case 8:
            std::memset(d, 0, stride);
            for (int x = 0; x < w; ++x, s += 3) d[x] = nearest->Index(s[0], s[1], s[2]);
            break;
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
