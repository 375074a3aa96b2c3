// SPDX-License-Identifier: MIT
// TRQ4 compression speed through the host, side by side with libyuv's RGB24ToI420 of the
// same picture, timed back to back round by round in one loop, each side warm
// (bench_warm.h). Counters: fps of ICM_COMPRESS, the per-frame times, and ratio = TRQ4 time
// / RGB24ToI420 time; for 32-bit input also argb_ratio, against libyuv's ARGBToI420 of the
// 32-bit frame itself.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "bench/bench_warm.h"
#include "codecs/trq4/encoder_kernels.h"
#include "codecs/trq4/lane_coder.h"
#include "platform/bitmap.h"
#include "host/host.h"

namespace {

std::vector<std::uint8_t> MakeFrame(int w, int h, int bytesPerPixel) {
    const std::uint32_t stride = tv::DibStride(w, tv::WORD(bytesPerPixel * 8));
    std::vector<std::uint8_t> bits(std::size_t(stride) * h);
    std::mt19937 rng(11);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = bits.data() + std::size_t(y) * stride + std::size_t(x) * bytesPerPixel;
            p[0] = std::uint8_t((x * 255 / w + rng() % 32) & 255);
            p[1] = std::uint8_t((y * 255 / h + rng() % 16) & 255);
            p[2] = std::uint8_t(((x + y) / 3 + rng() % 8) & 255);
            if (bytesPerPixel == 4) p[3] = 0;
        }
    }
    return bits;
}

// libyuv's conversion of a frame (bottom-up, as the bitmap) into I420 planes.
struct Peer {
    std::vector<std::uint8_t> bits, y, u, v;
    int w, h, bytesPerPixel;
    Peer(std::vector<std::uint8_t> b, int width, int height, int bpp)
        : bits(std::move(b)),
          y(std::size_t(width) * height),
          u(std::size_t(width / 2) * (height / 2)),
          v(u.size()),
          w(width),
          h(height),
          bytesPerPixel(bpp) {}
    void Convert() {
        const int stride = int(tv::DibStride(w, tv::WORD(bytesPerPixel * 8)));
        if (bytesPerPixel == 3) {
            libyuv::RGB24ToI420(bits.data(), stride, y.data(), w, u.data(), w / 2, v.data(), w / 2,
                                w, -h);
        } else {
            libyuv::ARGBToI420(bits.data(), stride, y.data(), w, u.data(), w / 2, v.data(), w / 2,
                               w, -h);
        }
        benchmark::DoNotOptimize(y.data());
    }
};

void BM_Trq4Compress(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const int bpp = int(state.range(2)) / 8;
    const tv::DWORD quality = state.range(3) ? 10000 : 4000;
    const std::vector<std::uint8_t> bits = MakeFrame(w, h, bpp);
    // The peer converts the same picture as 24-bit pixels; for 32-bit input, ARGBToI420
    // of the frame itself as well.
    Peer rgb24(bpp == 3 ? bits : MakeFrame(w, h, 3), w, h, 3);
    Peer argb(bpp == 4 ? bits : std::vector<std::uint8_t>(), w, h, 4);

    tv::host::Driver driver;
    tv::host::Codec codec(driver, tv::kHandlerTrq4);
    const tv::BITMAPINFOHEADER in = tv::host::RgbHeader(w, h, tv::WORD(bpp * 8));
    tv::host::Format out;
    if (codec.CompressGetFormat(in, out) != tv::ICERR_OK ||
        codec.CompressBegin(&in, out.header()) != tv::ICERR_OK) {
        state.SkipWithError("compression refused");
        return;
    }
    std::vector<std::uint8_t> frame(out.header()->biSizeImage);
    tv::DWORD ckid = 0, flags = 0;
    tv::ICCOMPRESS c{};
    c.lpbiOutput = out.header();
    c.lpOutput = frame.data();
    c.lpbiInput = const_cast<tv::BITMAPINFOHEADER*>(&in);
    c.lpInput = const_cast<std::uint8_t*>(bits.data());
    c.lpckid = &ckid;
    c.lpdwFlags = &flags;
    c.dwQuality = quality;
    // Round by round: our frame, then the peers' conversions of the same picture, so that
    // the machine's load falls on both alike, each timed warm (bench_warm.h).
    auto compress = [&] {
        const bool ok =
            codec.Send(tv::ICM_COMPRESS, &c, reinterpret_cast<void*>(sizeof c)) == tv::ICERR_OK;
        benchmark::DoNotOptimize(frame.data());
        return ok;
    };
    if (!compress()) {
        state.SkipWithError("compression failed");
        return;
    }
    double ours = 0, peer = 0, argbPeer = 0;
    for (auto _ : state) {
        ours += tv::bench::WarmSeconds(compress);
        peer += tv::bench::WarmSeconds([&] { rgb24.Convert(); });
        if (bpp == 4) argbPeer += tv::bench::WarmSeconds([&] { argb.Convert(); });
    }
    codec.CompressEnd();
    const double n = double(state.iterations());
    state.counters["fps"] = benchmark::Counter(n / ours);
    state.counters["trq4_ms"] = ours / n * 1e3;
    state.counters["libyuv_ms"] = peer / n * 1e3;
    state.counters["ratio"] = ours / peer;
    if (bpp == 4) {
        state.counters["argb_ms"] = argbPeer / n * 1e3;
        state.counters["argb_ratio"] = ours / argbPeer;
    }
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "bits", "high"});
    for (int bits : {24, 32}) {
        for (auto [w, h] : {std::pair{352, 288}, std::pair{640, 480}, std::pair{1920, 1080},
                             std::pair{3840, 2160}}) {
            for (int high : {1, 0}) b->Args({w, h, bits, high});
        }
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Trq4Compress)->Apply(Sizes);

}  // namespace

// The lane kernels alone on one batch of 640-sample lines: time per step of 32 lanes.
namespace {

void BM_LaneKernel(benchmark::State& state) {
    const bool chroma = state.range(0) != 0;
    const std::uint32_t n = 640;
    const std::uint32_t steps = tv::LaneSteps(chroma, n);
    std::vector<std::uint8_t> in(32 * (steps + 32)), codes(in.size()), recon(in.size()),
        above(n + 128, 127);
    std::mt19937 rng(3);
    for (auto& b : in) b = std::uint8_t(255 - (16 + rng() % 220));
    const tv::LaneKernels* k = &tv::LaneTableOfLevel(tv::CpuSimdLevel());
    if (tv::LaneBatchesAtOnce(tv::CpuSimdLevel()) == 0) {
        state.SkipWithError("no lane kernels here");
        return;
    }
    const tv::LaneBatch batch{in.data(),
                              codes.data(),
                              recon.data(),
                              above.data() + 32,
                              above.data() + 32,
                              n,
                              steps,
                              0,
                              chroma ? &tv::LaneChroma8 : &tv::LaneLuma30};
    for (auto _ : state) {
        (chroma ? k->chroma : k->luma)(batch);
        benchmark::DoNotOptimize(codes.data());
    }
    state.counters["ns_per_step"] =
        benchmark::Counter(double(state.iterations()) * steps,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LaneKernel)->ArgName("chroma")->Arg(0)->Arg(1);

}  // namespace

// The lane kernels on 64 lines of 640 samples with their chroma rows, as the frame
// driver codes them: two blocks of 32 lines in one loop (four: 1), or one block after
// the other (four: 0). Time per line.
namespace {

void BM_LaneBlocks(benchmark::State& state) {
    const bool four = state.range(0) != 0;
    const std::uint32_t W = 640, n = W / 4;
    const std::uint32_t ls = tv::LaneSteps(false, W), cs = tv::LaneSteps(true, n);
    const tv::LaneKernels* k = &tv::LaneTableOfLevel(tv::CpuSimdLevel());
    if (tv::LaneBatchesAtOnce(tv::CpuSimdLevel()) < (four ? 2u : 1u)) {
        state.SkipWithError("no such lane kernel here");
        return;
    }
    std::mt19937 rng(3);
    struct Batch {
        std::vector<std::uint8_t> in, codes, recon, aboveA, aboveB;
    };
    auto make = [&](std::uint32_t steps, std::uint32_t len) {
        Batch b{std::vector<std::uint8_t>(32 * (steps + 32)), {}, {}, {}, {}};
        for (auto& x : b.in) x = std::uint8_t(255 - (16 + rng() % 220));
        b.codes = b.recon = b.in;
        b.aboveA = b.aboveB = std::vector<std::uint8_t>(len + 128, 127);
        return b;
    };
    Batch b[4] = {make(ls, W), make(cs, n), make(ls, W), make(cs, n)};
    auto batch = [&](Batch& x, std::uint32_t len, std::uint32_t steps, const tv::LaneQuantiser* q) {
        return tv::LaneBatch{x.in.data(),
                             x.codes.data(),
                             x.recon.data(),
                             x.aboveA.data() + 32,
                             x.aboveB.data() + 32,
                             len,
                             steps,
                             0,
                             q};
    };
    const tv::LaneBatch la = batch(b[0], W, ls, &tv::LaneLuma30),
                        ca = batch(b[1], n, cs, &tv::LaneChroma8),
                        lb = batch(b[2], W, ls, &tv::LaneLuma30),
                        cb = batch(b[3], n, cs, &tv::LaneChroma8);
    for (auto _ : state) {
        if (four) {
            k->four(la, ca, lb, cb);
        } else {
            k->both(la, ca);
            k->both(lb, cb);
        }
        benchmark::DoNotOptimize(b[2].codes.data());
    }
    state.counters["ns_per_line"] = benchmark::Counter(
        double(state.iterations()) * 64, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LaneBlocks)->ArgName("four")->Arg(0)->Arg(1);

}  // namespace

// The encoder's pair kernel alone (the RGB to YCbCr conversion of the lane path) on a pair
// of 640-pixel lines in cache, 24- or 32-bit, at the processor's level: time per pixel,
// and ARGBToI420 of the same two lines (32-bit) as its peer.
namespace {

void BM_PairKernel(benchmark::State& state) {
    const int bpp = int(state.range(0)) / 8;
    const std::uint32_t W = 640;
    std::mt19937 rng(5);
    std::vector<std::uint8_t> lines(2 * W * std::size_t(bpp) + 64);
    for (auto& b : lines) b = std::uint8_t(rng());
    std::vector<std::uint8_t> luma(2 * W + 64), chroma(W / 2 + 64);
    const tv::Trq4EncodeKernels& k = tv::Trq4EncodeTableOfLevel(tv::CpuSimdLevel());
    const tv::PairKernel kernel = bpp == 3 ? k.convertPair24 : k.convertPair32;
    const std::uint8_t* line1 = lines.data() + W * std::size_t(bpp);
    for (auto _ : state) {
        kernel(lines.data(), line1, W, luma.data(), luma.data() + W, chroma.data(),
               chroma.data() + W / 4);
        benchmark::DoNotOptimize(luma.data());
        benchmark::DoNotOptimize(chroma.data());
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(
        double(state.iterations()) * 2 * W, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PairKernel)->ArgName("bits")->Arg(24)->Arg(32);

}  // namespace

// The lane gather and scatter alone on 32 lines of 640 samples (luma): time per line.
namespace {

void BM_LaneGatherScatter(benchmark::State& state) {
    const bool scatter = state.range(0) != 0;
    const std::uint32_t n = 640, steps = tv::LaneSteps(false, n), margin = 96;
    const tv::LaneKernels& k = tv::LaneTableOfLevel(tv::CpuSimdLevel());
    std::vector<std::uint8_t> lines(32 * (n + 2 * margin), 7), in(32 * (steps + 32), 9);
    const std::uint8_t* rows[32];
    std::uint8_t* out[32];
    for (std::uint32_t i = 0; i < 32; ++i) {
        out[i] = lines.data() + i * (n + 2 * margin) + margin;
        rows[i] = out[i];
    }
    for (auto _ : state) {
        if (scatter) {
            k.scatter(in.data(), false, steps, out);
        } else {
            k.gather(rows, false, steps, in.data());
        }
        benchmark::DoNotOptimize(lines.data());
        benchmark::DoNotOptimize(in.data());
    }
    state.counters["ns_per_line"] = benchmark::Counter(
        double(state.iterations()) * 32, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LaneGatherScatter)->ArgName("scatter")->Arg(0)->Arg(1);

}  // namespace
