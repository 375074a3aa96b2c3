#include "codecs/raw/raw_ycbcr_source.h"

#include <cstring>

#include "codecs/raw/raw_convert.h"
#include "platform/simd_ladder.h"

namespace tv {
namespace {

// Luma row y of the source, W samples, to out.
void CopyLuma(const YcbcrSource& s, int y, int W, std::uint8_t* out, int outStep) {
    const std::uint8_t* row = LumaRow(s, y);
    if (s.yStep == 1 && outStep == 1) {
        std::memcpy(out, row, std::size_t(W));
        return;
    }
    for (int x = 0; x < W; ++x) out[std::size_t(x) * outStep] = row[std::size_t(x) * s.yStep];
}

bool Planar420(const YcbcrSource& s) {
    return s.layout == YcbcrSourceLayout::kI420 || s.layout == YcbcrSourceLayout::kYv12;
}

const RawYcbcrKernels kScalar = {
    .yuy2FromPlanar = Yuy2FromPlanarScalar,
    .i420FromYuy2 = I420FromYuy2Scalar,
};

const RawYcbcrKernels* TableOfLevel(SimdLevel level) {
#if defined(TAVRIN_X86)
    if (level == SimdLevel::kSse2) return &kRawYcbcrKernelsSse2;
#else
    (void)level;
#endif
    return nullptr;
}

}  // namespace

void Yuy2FromPlanarScalar(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                          int W, std::uint8_t* out) {
    for (int j = 0; j < W / 2; ++j) {
        out[4 * j] = y[2 * j];
        out[4 * j + 1] = cb[j];
        out[4 * j + 2] = y[2 * j + 1];
        out[4 * j + 3] = cr[j];
    }
}

void I420FromYuy2Scalar(const std::uint8_t* a, const std::uint8_t* b, int W, std::uint8_t* y0,
                        std::uint8_t* y1, std::uint8_t* cb, std::uint8_t* cr) {
    for (int x = 0; x < W; ++x) {
        y0[x] = a[2 * x];
        y1[x] = b[2 * x];
    }
    for (int j = 0; j < W / 2; ++j) {
        cb[j] = std::uint8_t((a[4 * j + 1] + b[4 * j + 1] + 1) >> 1);
        cr[j] = std::uint8_t((a[4 * j + 3] + b[4 * j + 3] + 1) >> 1);
    }
}

const RawYcbcrKernels& RawYcbcrKernelsFor(SimdLevel level) {
    static const SimdLadder<RawYcbcrKernels> ladder(kScalar, TableOfLevel);  // built once
    return ladder[level];
}

void YcbcrToI420Frame(const YcbcrSource& s, int W, int H, std::uint8_t* out, SimdLevel level) {
    std::uint8_t* u = out + std::size_t(W) * H;
    std::uint8_t* v = u + std::size_t(W / 2) * (H / 2);
    if (s.layout == YcbcrSourceLayout::kYuy2) {  // the rounded mean of the two rows
        const RawYcbcrKernels& k = RawYcbcrKernelsFor(level);
        for (int r = 0; r < H / 2; ++r) {
            k.i420FromYuy2(LumaRow(s, 2 * r), LumaRow(s, 2 * r + 1), W, out + std::size_t(2 * r) * W,
                           out + std::size_t(2 * r + 1) * W, u + std::size_t(r) * (W / 2),
                           v + std::size_t(r) * (W / 2));
        }
        return;
    }
    for (int y = 0; y < H; ++y) CopyLuma(s, y, W, out + std::size_t(y) * W, 1);
    for (int r = 0; r < H / 2; ++r) {
        std::uint8_t* ur = u + std::size_t(r) * (W / 2);
        std::uint8_t* vr = v + std::size_t(r) * (W / 2);
        if (Planar420(s)) {  // the same grid: a copy (of the first W / 2 samples)
            std::memcpy(ur, s.cb + std::size_t(r) * s.cStride, std::size_t(W / 2));
            std::memcpy(vr, s.cr + std::size_t(r) * s.cStride, std::size_t(W / 2));
        } else {
            ChromaBlockMeans(s, 2 * r, 1, 1, W / 2, ur, vr, 1);
        }
    }
}

void YcbcrToYuy2Frame(const YcbcrSource& s, int W, int H, std::uint8_t* out, SimdLevel level) {
    const RawYcbcrKernels& k = RawYcbcrKernelsFor(level);
    const std::size_t rowBytes = std::size_t(W) * 2;
    for (int y = 0; y < H; ++y) {
        std::uint8_t* o = out + std::size_t(y) * rowBytes;
        if (s.layout == YcbcrSourceLayout::kYuy2) {  // the same layout: a copy of the row's start
            std::memcpy(o, LumaRow(s, y), rowBytes);
            continue;
        }
        if (Planar420(s)) {  // each chroma row serves two rows
            const std::size_t c = std::size_t(y / 2) * s.cStride;
            k.yuy2FromPlanar(LumaRow(s, y), s.cb + c, s.cr + c, W, o);
            continue;
        }
        CopyLuma(s, y, W, o, 2);
        ChromaBlockMeans(s, y, 0, 1, W / 2, o + 1, o + 3, 4);
    }
}

void YcbcrToYvu9Frame(const YcbcrSource& s, int W, int H, std::uint8_t* out, SimdLevel) {
    const Yvu9Geometry g = Yvu9GeometryFor(W, H);
    std::uint8_t* v = out + std::size_t(W) * H;
    std::uint8_t* u = v + std::size_t(W) * H / 16;
    for (int y = 0; y < H; ++y) CopyLuma(s, y, W, out + std::size_t(y) * W, 1);
    const std::size_t samples = std::size_t(g.fullBands) * g.fullSamples + std::size_t(g.shortSamples);
    if (s.layout == YcbcrSourceLayout::kYvu9) {
        // The coded size keeps the source's bands and samples per band: the chroma planes
        // are the source's.
        std::memcpy(v, s.cr, samples);
        std::memcpy(u, s.cb, samples);
        return;
    }
    for (int band = 0; band < g.fullBands; ++band) {
        const std::size_t at = std::size_t(band) * g.fullSamples;
        ChromaBlockMeans(s, 4 * band, 2, 2, g.fullSamples, u + at, v + at, 1);
    }
    if (g.shortSamples > 0) {
        const std::size_t at = std::size_t(g.fullBands) * g.fullSamples;
        ChromaBlockMeans(s, 4 * g.fullBands, 1, 3, g.shortSamples, u + at, v + at, 1);
    }
}

}  // namespace tv
