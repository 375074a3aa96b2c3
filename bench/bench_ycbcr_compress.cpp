// SPDX-License-Identifier: MIT
// Compression from YCbCr sources (ICM_TAVRIN_YCBCR) side by side, round by round in one
// loop: TRQ4 from an I420 or YUY2 source against TRQ4 from the same picture as a 24-bit
// bitmap (ratio = YCbCr road / RGB road: at most 1 is the goal); the raw codecs from
// YCbCr against libyuv's conversion into the same layout (I420Copy, I420ToYUY2,
// YUY2ToI420).
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "platform/bitmap.h"
#include "tavrin/messages.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A smooth picture with some noise, as I420 planes.
struct Planes {
    int w, h;
    std::vector<std::uint8_t> i420;
    std::uint8_t* y() { return i420.data(); }
    std::uint8_t* u() { return i420.data() + std::size_t(w) * h; }
    std::uint8_t* v() { return u() + std::size_t(w / 2) * (h / 2); }
};

Planes MakePlanes(int w, int h) {
    Planes p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3 / 2)};
    std::mt19937 rng(5);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) p.y()[std::size_t(r) * w + c] = std::uint8_t(16 + (c * 200 / w + r / 4 + rng() % 16) % 219);
    for (int r = 0; r < h / 2; ++r) {
        for (int c = 0; c < w / 2; ++c) {
            p.u()[std::size_t(r) * (w / 2) + c] = std::uint8_t(64 + (c + rng() % 8) % 128);
            p.v()[std::size_t(r) * (w / 2) + c] = std::uint8_t(64 + (r + rng() % 8) % 128);
        }
    }
    return p;
}

tv::BITMAPINFOHEADER YuvHeader(int w, int h, tv::FOURCC tag, tv::WORD bits, tv::DWORD bytes) {
    tv::BITMAPINFOHEADER in = tv::host::RgbHeader(w, h, bits);
    in.biCompression = tag;
    in.biSizeImage = bytes;
    return in;
}

// Times ours and the peer round by round (ours false: stop) and sets the counters
// <ours>_ms, <peer>_ms and ratio = ours / peer.
template <typename Ours, typename Peer>
void RoundByRound(benchmark::State& state, const char* oursName, const char* peerName, Ours ours,
                  Peer peer) {
    double a = 0, b = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!ours()) break;
        const auto t1 = Clock::now();
        peer();
        const auto t2 = Clock::now();
        a += Seconds(t0, t1);
        b += Seconds(t1, t2);
    }
    const double n = double(state.iterations());
    state.counters[std::string(oursName) + "_ms"] = a / n * 1e3;
    state.counters[std::string(peerName) + "_ms"] = b / n * 1e3;
    state.counters["ratio"] = a / b;
}

// One begun compression sequence and its frame record.
struct Sequence {
    tv::host::Codec codec;
    tv::BITMAPINFOHEADER in;
    tv::host::Format out;
    std::vector<std::uint8_t> frame;
    tv::ICCOMPRESS c{};
    Sequence(const tv::host::Driver& driver, tv::FOURCC handler, bool ycbcr, const tv::BITMAPINFOHEADER& input,
             const void* bits)
        : codec(driver, handler), in(input) {
        if (ycbcr) codec.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON, 0);
        if (codec.CompressGetFormat(in, out) != tv::ICERR_OK || codec.CompressBegin(&in, out.header()) != tv::ICERR_OK)
            return;
        frame.resize(out.header()->biSizeImage);
        c.lpbiOutput = out.header();
        c.lpOutput = frame.data();
        c.lpbiInput = &in;
        c.lpInput = const_cast<void*>(bits);
        c.dwQuality = 10000;
    }
    ~Sequence() { codec.CompressEnd(); }
    bool ok() const { return !frame.empty(); }
    bool Run() {
        const bool done = codec.Send(tv::ICM_COMPRESS, &c, reinterpret_cast<void*>(sizeof c)) == tv::ICERR_OK;
        benchmark::DoNotOptimize(frame.data());
        return done;
    }
};

// TRQ4 from YCbCr (range 2: 0 I420, 1 YUY2) against TRQ4 from the same picture in 24 bits.
void BM_Trq4YcbcrRoad(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool yuy2 = state.range(2) != 0;
    Planes p = MakePlanes(w, h);
    const int stride = int(tv::DibStride(w, 24));
    std::vector<std::uint8_t> rgb(std::size_t(stride) * h), packed(std::size_t(w) * h * 2);
    libyuv::I420ToRGB24(p.y(), w, p.u(), w / 2, p.v(), w / 2, rgb.data(), stride, w, -h);  // bottom-up
    libyuv::I420ToYUY2(p.y(), w, p.u(), w / 2, p.v(), w / 2, packed.data(), 2 * w, w, h);
    tv::host::Driver driver;
    const tv::BITMAPINFOHEADER source = yuy2 ? YuvHeader(w, h, tv::kTagYuy2, 16, tv::DWORD(packed.size()))
                                             : YuvHeader(w, h, tv::kTagI420, 12, tv::DWORD(p.i420.size()));
    Sequence ycbcr(driver, tv::kHandlerTrq4, true, source, yuy2 ? packed.data() : p.i420.data());
    Sequence viaRgb(driver, tv::kHandlerTrq4, false, tv::host::RgbHeader(w, h, 24), rgb.data());
    if (!ycbcr.ok() || !viaRgb.ok()) {
        state.SkipWithError("compression refused");
        return;
    }
    RoundByRound(state, "ycbcr", "rgb", [&] { return ycbcr.Run(); }, [&] { viaRgb.Run(); });
}
BENCHMARK(BM_Trq4YcbcrRoad)
    ->ArgNames({"w", "h", "yuy2"})
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

// The raw codecs from YCbCr against libyuv into the same layout. pair: 0 I420 into the
// I420 codec (I420Copy), 1 I420 into YUY2 (I420ToYUY2), 2 YUY2 into I420 (YUY2ToI420).
void BM_RawFromYcbcr(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const int pair = int(state.range(2));
    Planes p = MakePlanes(w, h);
    std::vector<std::uint8_t> packed(std::size_t(w) * h * 2), peerOut(packed.size());
    libyuv::I420ToYUY2(p.y(), w, p.u(), w / 2, p.v(), w / 2, packed.data(), 2 * w, w, h);
    tv::host::Driver driver;
    const tv::BITMAPINFOHEADER source = pair == 2 ? YuvHeader(w, h, tv::kTagYuy2, 16, tv::DWORD(packed.size()))
                                                  : YuvHeader(w, h, tv::kTagI420, 12, tv::DWORD(p.i420.size()));
    Sequence seq(driver, pair == 1 ? tv::kHandlerYuy2 : tv::kHandlerI420, true, source,
                 pair == 2 ? packed.data() : p.i420.data());
    if (!seq.ok()) {
        state.SkipWithError("compression refused");
        return;
    }
    std::uint8_t* o = peerOut.data();
    std::uint8_t* ou = o + w * h;
    std::uint8_t* ov = ou + (w / 2) * (h / 2);
    RoundByRound(state, "ours", "libyuv", [&] { return seq.Run(); }, [&] {
        if (pair == 0) {
            libyuv::I420Copy(p.y(), w, p.u(), w / 2, p.v(), w / 2, o, w, ou, w / 2, ov, w / 2, w, h);
        } else if (pair == 1) {
            libyuv::I420ToYUY2(p.y(), w, p.u(), w / 2, p.v(), w / 2, o, 2 * w, w, h);
        } else {
            libyuv::YUY2ToI420(packed.data(), 2 * w, o, w, ou, w / 2, ov, w / 2, w, h);
        }
        benchmark::DoNotOptimize(o);
    });
}
void RawCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "pair"});
    for (auto [w, h] : {std::pair{640, 480}, std::pair{1920, 1080}}) {
        for (int pair : {0, 1, 2}) b->Args({w, h, pair});
    }
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_RawFromYcbcr)->Apply(RawCases);

}  // namespace
