// SPDX-License-Identifier: MIT
// The TRQ4 lane decoder alone: the planes of one frame decoded in lane batches (the AVX2
// level's plane decode without the output stage), at two sizes and both modes, with the
// same frame's plane decode by the interleaved row decoders in the same rounds. ratio =
// lanes / interleaved; lanes_us is the figure to compare between two trees.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/trq4/decode_kernels.h"
#include "codecs/trq4/frame_decoder.h"
#include "codecs/trq4/lane_decoder.h"
#include "host/host.h"
#include "platform/bitmap.h"

namespace {

using namespace tv;

// A bottom-up 24-bit picture: gradients, noise and a few hard edges.
std::vector<std::uint8_t> Picture(int w, int h) {
    const std::size_t stride = DibStride(w, 24);
    std::vector<std::uint8_t> p(stride * h);
    std::uint32_t seed = 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = &p[std::size_t(y) * stride + 3 * std::size_t(x)];
            // A linear congruential step that wraps modulo 2^32. The fixed starting seed gives the
            // same noise on every run, so timings compare across builds. The top three bits make
            // noise of 0 to 7; the first pixel gets 1.
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 29);
            // The ranges leave room for the noise, so the byte casts below never wrap: red peaks
            // at 30 + 189 + 7 = 226, and blue stays between 51 and 207.
            int r = 30 + 190 * x / w + noise, g = 40 + 170 * y / h + noise,
                b = 200 - 150 * (x + y) / (w + h) + noise;
            // Tiles of 40 by 30 pixels, one in five along each row of tiles, get a flat colour
            // without noise, which makes the hard edges.
            if (((x / 40) + (y / 30)) % 5 == 0) r = 220, g = 40, b = 50;
            px[0] = std::uint8_t(b);
            px[1] = std::uint8_t(g);
            px[2] = std::uint8_t(r);
        }
    }
    return p;
}

void BM_Trq4LanePlanes(benchmark::State& state, int w, int h, int mode) {
    // The table is looked up only at a level that lane decoding serves; otherwise the null pointer
    // leads to the skip below.
    const LanePairDecoder lanes =
        (LaneDecodeServes(CpuSimdLevel()) ? LaneDecodeTableOfLevel(CpuSimdLevel()).pairs : nullptr);
    if (lanes == nullptr) {
        state.SkipWithError("no lane decoder at this level");
        return;
    }
    host::Driver driver;
    host::Codec c(driver, kHandlerTrq4);
    host::Format format;
    std::vector<std::uint8_t> frame;
    // The quality and job.mode below both follow from mode, so the job describes the stream that
    // was coded. The temporary picture lives until this call returns.
    c.Compress(host::RgbHeader(w, h, 24), Picture(w, h).data(), format, frame, mode ? 10000 : 3000);
    const std::uint32_t W = std::uint32_t(w), H = std::uint32_t(h);
    // A chroma plane is a quarter of the width by half the height: 640x480 gives 160 * 480 / 2 =
    // 38400 bytes.
    std::vector<std::uint8_t> y(W * H), u(W / 4 * H / 2), v(u.size()), lg(2 * LumaGatherHalf(W)),
        ug(2 * ChromaGatherHalf(W)), vg(ug.size()), work(LaneWorkBytes(W));
    PlaneJob job{};
    job.coded = frame.data() + 4;
    job.width = W;
    job.height = H;
    job.mode = std::uint32_t(mode);
    job.variant = 1;
    job.y = y.data();
    job.u = u.data();
    job.v = v.data();
    job.lumaGather = lg.data();
    job.uGather = ug.data();
    job.vGather = vg.data();
    job.kernels = &Trq4DecodeTableOfLevel(CpuSimdLevel());
    // Both jobs share the input and the output planes and differ only in the lane fields, which
    // stay zero in job and so select the row decoders.
    PlaneJob laneJob = job;
    laneJob.lanes = lanes;
    laneJob.laneWork = work.data();
    using Clock = std::chrono::steady_clock;
    double inLanes = 0, interleaved = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        DecodePlanes(laneJob, nullptr);
        benchmark::ClobberMemory();
        // One clock reading ends the lane run and starts the row run, so nothing between them goes
        // uncounted.
        const auto t1 = Clock::now();
        DecodePlanes(job, nullptr);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        inLanes += std::chrono::duration<double, std::micro>(t1 - t0).count();
        interleaved += std::chrono::duration<double, std::micro>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["lanes_us"] = inLanes / n;
    state.counters["rows_us"] = interleaved / n;
    // Below 1 the lanes are faster.
    state.counters["ratio"] = interleaved > 0 ? inLanes / interleaved : 0;
}

// Initialising this constant registers the benchmarks before main runs, under names such as
// Trq4LanePlanes/640x480/mode1.
const bool kRegistered = [] {
    for (auto [w, h] : {std::pair{640, 480}, std::pair{1920, 1080}}) {
        for (int mode : {1, 0}) {
            benchmark::RegisterBenchmark(("Trq4LanePlanes/" + std::to_string(w) + "x" +
                                          std::to_string(h) + "/mode" + std::to_string(mode))
                                             .c_str(),
                                         BM_Trq4LanePlanes, w, h, mode);
        }
    }
    return true;
}();

}  // namespace
