// TRQ4 compression speed through the host, side by side with libyuv's RGB24ToI420 of the
// same picture in the same run. Counters: fps of ICM_COMPRESS, the per-frame times, and
// ratio = TRQ4 time / RGB24ToI420 time; for 32-bit input also argb_ratio, against
// libyuv's ARGBToI420 of the 32-bit frame itself.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/bitmap.h"
#include "host/host.h"

namespace {

using Clock = std::chrono::steady_clock;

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

// Seconds per frame of the libyuv conversion of this frame (bottom-up, as the bitmap).
double PeerSeconds(const std::vector<std::uint8_t>& bits, int w, int h, int bytesPerPixel) {
    std::vector<std::uint8_t> y(std::size_t(w) * h), u(std::size_t(w / 2) * (h / 2)),
        v(std::size_t(w / 2) * (h / 2));
    const int stride = int(tv::DibStride(w, tv::WORD(bytesPerPixel * 8)));
    auto once = [&] {
        if (bytesPerPixel == 3) {
            libyuv::RGB24ToI420(bits.data(), stride, y.data(), w, u.data(), w / 2, v.data(), w / 2,
                                w, -h);
        } else {
            libyuv::ARGBToI420(bits.data(), stride, y.data(), w, u.data(), w / 2, v.data(), w / 2, w,
                               -h);
        }
        benchmark::DoNotOptimize(y.data());
    };
    for (int i = 0; i < 3; ++i) once();
    int n = 0;
    const auto start = Clock::now();
    do {
        once();
        ++n;
    } while (Clock::now() - start < std::chrono::milliseconds(200));
    return std::chrono::duration<double>(Clock::now() - start).count() / n;
}

void BM_Trq4Compress(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const int bpp = int(state.range(2)) / 8;
    const tv::DWORD quality = state.range(3) ? 10000 : 4000;
    const std::vector<std::uint8_t> bits = MakeFrame(w, h, bpp);
    // The peer converts the same picture as 24-bit pixels.
    const double peer = PeerSeconds(bpp == 3 ? bits : MakeFrame(w, h, 3), w, h, 3);
    const double argbPeer = bpp == 4 ? PeerSeconds(bits, w, h, 4) : 0.0;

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
    const auto start = Clock::now();
    for (auto _ : state) {
        if (codec.Send(tv::ICM_COMPRESS, &c, reinterpret_cast<void*>(sizeof c)) != tv::ICERR_OK) {
            state.SkipWithError("compression failed");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    codec.CompressEnd();
    const double perFrame = seconds / double(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["trq4_ms"] = perFrame * 1e3;
    state.counters["libyuv_ms"] = peer * 1e3;
    state.counters["ratio"] = perFrame / peer;
    if (bpp == 4) state.counters["argb_ratio"] = perFrame / argbPeer;
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "bits", "high"});
    for (int bits : {24, 32}) {
        for (auto [w, h] : {std::pair{352, 288}, std::pair{640, 480}, std::pair{1920, 1080}}) {
            for (int high : {1, 0}) b->Args({w, h, bits, high});
        }
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Trq4Compress)->Apply(Sizes);

}  // namespace
