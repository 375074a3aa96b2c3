// SPDX-License-Identifier: MIT
// TRQ4 decompression speed: ICM_DECOMPRESS through DriverProc at three sizes, both modes,
// portable and optimised variants, side by side in one run with libyuv's conversion of
// the same size and memcpy of the output frame. The Vs benchmarks time our decode to 8,
// 16, 24 or 32 bits and libyuv's I420ToRGB24 / I420ToARGB / I420ToARGB1555 back to back
// in one loop, each side warm (bench_warm.h), and report
// their ratio as a counter, and for 8 and 16 bits also the ratio to our 24-bit decode of
// the same rounds; the Planes benchmarks time the plane decode alone.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_warm.h"
#include "codecs/trq4/decode_kernels.h"
#include "codecs/trq4/frame_decoder.h"
#include "platform/bitmap.h"
#include "host/host.h"
#include "platform/services.h"

namespace {

using namespace tv;

struct Size {
    int w, h;
};
constexpr Size kSizes[] = {{352, 288}, {640, 480}, {1920, 1080}, {3840, 2160}};

// A bottom-up 24-bit picture with gradients and a few hard edges.
std::vector<std::uint8_t> Picture(int w, int h) {
    std::vector<std::uint8_t> p(std::size_t(DibStride(w, 24)) * h);
    const std::size_t stride = DibStride(w, 24);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = &p[std::size_t(y) * stride + 3 * std::size_t(x)];
            int r = 30 + 190 * x / w, g = 40 + 170 * y / h, b = 200 - 150 * (x + y) / (w + h);
            if (((x / 40) + (y / 30)) % 5 == 0) r = 220, g = 40, b = 50;
            px[0] = std::uint8_t(b);
            px[1] = std::uint8_t(g);
            px[2] = std::uint8_t(r);
        }
    }
    return p;
}

struct Stream {
    host::Format format;
    std::vector<std::uint8_t> frame;
    BITMAPINFOHEADER out;
    std::vector<std::uint8_t> bits;
};

Stream Encode(const host::Codec& c, Size s, int mode) {
    Stream st;
    const auto pic = Picture(s.w, s.h);
    const BITMAPINFOHEADER in = host::RgbHeader(s.w, s.h, 24);
    c.Compress(in, pic.data(), st.format, st.frame, mode ? 10000 : 3000);
    st.out = host::RgbHeader(s.w, s.h, 24);
    st.bits.assign(st.out.biSizeImage, 0);
    return st;
}

struct Yuv {
    std::vector<std::uint8_t> y, u, v, out;
    explicit Yuv(Size s) {
        y.assign(std::size_t(s.w) * s.h, 100);
        u.assign(std::size_t(s.w / 2) * (s.h / 2), 120);
        v.assign(u.size(), 140);
        for (std::size_t i = 0; i < y.size(); ++i) y[i] = std::uint8_t(16 + (i * 7) % 220);
        out.assign(std::size_t(s.w) * s.h * 3, 0);
    }
    void Convert(Size s) {
        libyuv::I420ToRGB24(y.data(), s.w, u.data(), s.w / 2, v.data(), s.w / 2, out.data(),
                            s.w * 3, s.w, s.h);
    }
};

void BM_Trq4Decompress(benchmark::State& state, Size s, int mode, bool simd) {
    host::Driver driver;
    seams::PretendNoMmx(!simd);
    host::Codec c(driver, kHandlerTrq4);
    Stream st = Encode(c, s, mode);
    c.DecompressBegin(st.format.header(), &st.out);
    for (auto _ : state) {
        c.Decompress(*st.format.header(), st.frame.data(), st.out, st.bits.data());
        benchmark::ClobberMemory();
    }
    c.DecompressEnd();
    seams::PretendNoMmx(false);
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Trq4Planes(benchmark::State& state, Size s, int mode, bool simd) {
    host::Driver driver;
    host::Codec c(driver, kHandlerTrq4);
    Stream st = Encode(c, s, mode);
    const std::uint32_t W = std::uint32_t(s.w), H = std::uint32_t(s.h);
    std::vector<std::uint8_t> y(W * H), u(W / 4 * H / 2), v(u.size()), lg(2 * LumaGatherHalf(W)),
        ug(2 * ChromaGatherHalf(W)), vg(ug.size());
    PlaneJob job{st.frame.data() + 4,
                 W,
                 H,
                 std::uint32_t(mode),
                 simd ? 1u : 0u,
                 y.data(),
                 u.data(),
                 v.data(),
                 lg.data(),
                 ug.data(),
                 vg.data(),
                 nullptr,
                 0,
                 &Trq4DecodeTableOfLevel(CpuSimdLevel())};
    for (auto _ : state) {
        DecodePlanes(job, nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LibyuvI420ToRGB24(benchmark::State& state, Size s) {
    Yuv yuv(s);
    for (auto _ : state) {
        yuv.Convert(s);
        benchmark::ClobberMemory();
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MemcpyRgb24(benchmark::State& state, Size s) {
    std::vector<std::uint8_t> a(std::size_t(s.w) * s.h * 3, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// libyuv's conversion of an I420 frame to the layout of a destination depth: 24 and 32
// bits RGB24 and ARGB, 16 bits ARGB1555 (our 5-5-5); 8 bits has no peer there.
void PeerConvert(Yuv& yuv, Size s, int depth) {
    switch (depth) {
        case 32:
            libyuv::I420ToARGB(yuv.y.data(), s.w, yuv.u.data(), s.w / 2, yuv.v.data(), s.w / 2,
                               yuv.out.data(), s.w * 4, s.w, s.h);
            break;
        case 16:
            libyuv::I420ToARGB1555(yuv.y.data(), s.w, yuv.u.data(), s.w / 2, yuv.v.data(), s.w / 2,
                                   yuv.out.data(), s.w * 2, s.w, s.h);
            break;
        default:
            yuv.Convert(s);
            break;
    }
}

// A stream to decode to `depth` bits: the same frame, its header naming that depth (the
// bitstream does not depend on it).
Stream ForDepth(const Stream& st24, Size s, int depth) {
    Stream st = st24;
    st.format.header()->biBitCount = WORD(depth);
    st.out = host::RgbHeader(s.w, s.h, WORD(depth));
    st.bits.assign(std::size_t(DibStride(s.w, WORD(depth))) * s.h, 0);
    return st;
}

// Our decode to `depth` bits and libyuv's conversion of the same size to that layout,
// back to back round by round in one loop, and for 8 and 16 bits our own 24-bit decode
// in the same rounds: ratio = ours / libyuv, vs24 = ours / our 24-bit decode.
void BM_Trq4VsLibyuv(benchmark::State& state, Size s, int mode, bool simd, int depth) {
    host::Driver driver;
    seams::PretendNoMmx(!simd);
    host::Codec c(driver, kHandlerTrq4), c24(driver, kHandlerTrq4);
    const Stream st24 = Encode(c, s, mode);
    Stream st = ForDepth(st24, s, depth), ref = ForDepth(st24, s, 24);
    Yuv yuv(s);
    yuv.out.assign(std::size_t(s.w) * s.h * 4, 0);
    c.DecompressBegin(st.format.header(), &st.out);
    const bool vs24 = depth <= 16;
    if (vs24) c24.DecompressBegin(ref.format.header(), &ref.out);
    // Each side timed warm (bench_warm.h), in the same rounds.
    auto decode = [&] { c.Decompress(*st.format.header(), st.frame.data(), st.out, st.bits.data()); };
    auto convert = [&] { PeerConvert(yuv, s, depth); };
    auto decode24 = [&] {
        c24.Decompress(*ref.format.header(), ref.frame.data(), ref.out, ref.bits.data());
    };
    double ours = 0, peer = 0, ours24 = 0;
    for (auto _ : state) {
        ours += 1e6 * bench::WarmSeconds(decode);
        if (depth != 8) peer += 1e6 * bench::WarmSeconds(convert);
        if (vs24) ours24 += 1e6 * bench::WarmSeconds(decode24);
    }
    c.DecompressEnd();
    if (vs24) c24.DecompressEnd();
    seams::PretendNoMmx(false);
    const double n = double(state.iterations());
    state.counters["trq4_us"] = ours / n;
    if (depth != 8) {
        state.counters["libyuv_us"] = peer / n;
        state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    }
    if (vs24) state.counters["vs24"] = ours24 > 0 ? ours / ours24 : 0;
}

std::string Name(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

const bool kRegistered = [] {
    for (Size s : kSizes) {
        const std::string size = Name(s);
        benchmark::RegisterBenchmark(("Peer/libyuv_I420ToRGB24/" + size).c_str(),
                                     BM_LibyuvI420ToRGB24, s);
        benchmark::RegisterBenchmark(("Peer/memcpy_rgb24/" + size).c_str(), BM_MemcpyRgb24, s);
        for (int mode : {1, 0}) {
            for (bool simd : {false, true}) {
                const std::string tail =
                    size + "/mode" + std::to_string(mode) + (simd ? "/simd" : "/portable");
                benchmark::RegisterBenchmark(("Trq4Decompress/" + tail).c_str(), BM_Trq4Decompress,
                                             s, mode, simd);
                benchmark::RegisterBenchmark(("Trq4Planes/" + tail).c_str(), BM_Trq4Planes, s, mode,
                                             simd);
                for (int depth : {24, 32, 16, 8}) {
                    benchmark::RegisterBenchmark(
                        ("Trq4VsLibyuv/" + tail + "/rgb" + std::to_string(depth)).c_str(),
                        BM_Trq4VsLibyuv, s, mode, simd, depth);
                }
            }
        }
    }
    return true;
}();

}  // namespace
