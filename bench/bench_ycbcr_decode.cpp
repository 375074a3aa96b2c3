// SPDX-License-Identifier: MIT
// Decompression into YCbCr destinations (ICM_TAVRIN_YCBCR on), through DriverProc:
//  - Trq4Ycbcr: a TRQ4 frame into T4PL, I420 or YUY2 and the same frame into 24-bit RGB
//    back to back in one loop; vs_rgb = YCbCr road / RGB road (the goal for T4PL: at
//    most 1);
//  - RawYcbcr: a raw frame into another layout and libyuv's conversion between the same
//    layouts (I420ToYUY2, YUY2ToI420, I420Copy) back to back; ratio = ours / libyuv.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/bitmap.h"
#include "platform/services.h"
#include "tavrin/messages.h"

namespace {

using namespace tv;
using Clock = std::chrono::steady_clock;

// Measures decoding times by timestamping two conversions inside each benchmark iteration and
// dividing their summed durations, so both sides of a ratio run under nearly the same conditions.
// Helpers build the destination headers and a synthetic RGB picture, one benchmark body compares
// two decoders fed the same compressed frame, and the other compares a codec with libyuv. Setup
// and buffer allocation stay outside the timed loop. The results come out as averaged microsecond
// counters, and the combinations are registered during static initialization.
struct Size {
    int w, h;
};
constexpr Size kSizes[] = {{640, 480}, {1920, 1080}};

double Us(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// Starts from an RGB header and replaces the tag and image size, since callers allocate their
// buffers from biSizeImage. At 640x480, T4PL gives 307200 + 2 * 160 * 240 = 384000 bytes, YUY2
// 614400 and I420 460800. Odd sizes round chroma up for YUY2 and I420, but the T4PL divisions
// round down.
BITMAPINFOHEADER YcbcrHeader(FOURCC tag, int w, int h) {
    const std::uint32_t W = std::uint32_t(w), H = std::uint32_t(h);
    const WORD bits = tag == kTagT4pl ? 10 : tag == kTagYuy2 ? 16 : 12;
    BITMAPINFOHEADER hd = host::RgbHeader(w, h, bits);
    hd.biCompression = tag;
    if (tag == kTagT4pl) {
        hd.biSizeImage = W * H + 2 * (W / 4) * (H / 2);
    } else if (tag == kTagYuy2) {
        hd.biSizeImage = 4 * ((W + 1) / 2) * H;
    } else {
        hd.biSizeImage = W * H + 2 * ((W + 1) / 2) * ((H + 1) / 2);
    }
    return hd;
}

std::vector<std::uint8_t> Picture(Size s) {
    const std::size_t stride = DibStride(s.w, 24);
    std::vector<std::uint8_t> p(stride * s.h);
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            std::uint8_t* px = &p[std::size_t(y) * stride + 3 * std::size_t(x)];
            // The gradients stay inside a byte, so no cast wraps. At 640x480 blue falls from 200
            // to 51, green climbs from 40 to 209 and red from 30 to 219.
            px[0] = std::uint8_t(200 - 150 * (x + y) / (s.w + s.h));
            px[1] = std::uint8_t(40 + 170 * y / s.h);
            px[2] = std::uint8_t(30 + 190 * x / s.w);
        }
    }
    return p;
}

void BM_Trq4Ycbcr(benchmark::State& state, Size s, FOURCC tag, bool simd) {
    host::Driver driver;
    // This switch outlives the function, so it is set before the codecs are opened and put back
    // after the loop; otherwise a portable run would slow the benchmarks that follow it.
    seams::PretendNoMmx(!simd);
    host::Codec enc(driver, kHandlerTrq4), rgb(driver, kHandlerTrq4), ycbcr(driver, kHandlerTrq4);
    host::Format format;
    std::vector<std::uint8_t> frame;
    const std::vector<std::uint8_t> pic = Picture(s);
    enc.Compress(host::RgbHeader(s.w, s.h, 24), pic.data(), format, frame);
    // Both decoders get identical settings, which leaves the destination format as the only
    // difference between the two timings.
    for (const host::Codec* c : {&rgb, &ycbcr}) {
        c->Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF);
        c->Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON);
    }
    BITMAPINFOHEADER rgbOut = host::RgbHeader(s.w, s.h, 24);
    BITMAPINFOHEADER yOut = YcbcrHeader(tag, s.w, s.h);
    std::vector<std::uint8_t> rgbBits(rgbOut.biSizeImage), yBits(yOut.biSizeImage);
    rgb.DecompressBegin(format.header(), &rgbOut);
    ycbcr.DecompressBegin(format.header(), &yOut);
    double ours = 0, road = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ycbcr.Decompress(*format.header(), frame.data(), yOut, yBits.data());
        // Makes the compiler treat the decoded bytes as observed, so the stores cannot be dropped
        // or postponed past the next clock reading.
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        rgb.Decompress(*format.header(), frame.data(), rgbOut, rgbBits.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        // t1 closes the first interval and opens the second. The library's own time per iteration
        // covers both decodes, so only these sums separate them.
        ours += Us(t0, t1);
        road += Us(t1, t2);
    }
    seams::PretendNoMmx(false);
    const double n = double(state.iterations());
    state.counters["ycbcr_us"] = ours / n;
    state.counters["rgb_us"] = road / n;
    state.counters["vs_rgb"] = road > 0 ? ours / road : 0;
}

// Ours from `from` to `to`, and libyuv's conversion of the same layouts.
void BM_RawYcbcr(benchmark::State& state, Size s, FOURCC handler, FOURCC from, FOURCC to) {
    host::Driver driver;
    host::Codec c(driver, handler);
    c.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON);
    c.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF);
    BITMAPINFOHEADER in = YcbcrHeader(from, s.w, s.h);
    BITMAPINFOHEADER out = YcbcrHeader(to, s.w, s.h);
    std::vector<std::uint8_t> src(in.biSizeImage), dst(out.biSizeImage), peer(out.biSizeImage);
    // Values run from 16 to 235. The i / 333 term breaks up what would otherwise repeat every 220
    // bytes: at i = 333 the sum is 2331 + 1, its remainder 132, and the byte 148.
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = std::uint8_t(16 + (i * 7 + i / 333) % 220);
    c.DecompressBegin(&in, &out);
    // Halving without rounding up agrees with YcbcrHeader only because the sizes in kSizes are
    // even; an odd size would put the chroma planes at other offsets than the header implies.
    const int w = s.w, h = s.h, cw = w / 2;
    std::uint8_t* py = peer.data();
    std::uint8_t* pu = py + std::size_t(w) * h;
    std::uint8_t* pv = pu + std::size_t(cw) * (h / 2);
    const std::uint8_t* sy = src.data();
    // The chroma pointers mean something only for a planar source. With YUY2 they still fall
    // inside the larger packed buffer, and the branch that reads YUY2 ignores them.
    const std::uint8_t* su = sy + std::size_t(w) * h;
    const std::uint8_t* sv = su + std::size_t(cw) * (h / 2);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        c.Decompress(in, src.data(), out, dst.data());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        // The final branch takes both layouts to be I420, so a newly registered pair needs its own
        // case here. libyuv writes to peer, never to dst, and its packed rows are 2 * w bytes
        // apart.
        if (from == kTagI420 && to == kTagYuy2) {
            libyuv::I420ToYUY2(sy, w, su, cw, sv, cw, py, 2 * w, w, h);
        } else if (from == kTagYuy2) {
            libyuv::YUY2ToI420(sy, 2 * w, py, w, pu, cw, pv, cw, w, h);
        } else {
            libyuv::I420Copy(sy, w, su, cw, sv, cw, py, w, pu, cw, pv, cw, w, h);
        }
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        ours += Us(t0, t1);
        theirs += Us(t1, t2);
    }
    const double n = double(state.iterations());
    state.counters["ours_us"] = ours / n;
    state.counters["libyuv_us"] = theirs / n;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

// The lambda runs for its side effect while globals are initialized. It registers 12 TRQ4 cases (2
// sizes, 2 variants, 3 tags) and 6 raw ones.
const bool kRegistered = [] {
    for (Size s : kSizes) {
        const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
        for (bool simd : {true, false}) {
            const std::string variant = simd ? "/simd" : "/portable";
            for (FOURCC tag : {kTagT4pl, kTagI420, kTagYuy2}) {
                benchmark::RegisterBenchmark(
                    ("Trq4Ycbcr/" + size + "/" + host::FourCCString(tag) + variant).c_str(),
                    BM_Trq4Ycbcr, s, tag, simd);
            }
        }
        benchmark::RegisterBenchmark(("RawYcbcr/" + size + "/I420toYUY2").c_str(), BM_RawYcbcr, s,
                                     kHandlerI420, kTagI420, kTagYuy2);
        benchmark::RegisterBenchmark(("RawYcbcr/" + size + "/YUY2toI420").c_str(), BM_RawYcbcr, s,
                                     kHandlerYuy2, kTagYuy2, kTagI420);
        benchmark::RegisterBenchmark(("RawYcbcr/" + size + "/I420toI420").c_str(), BM_RawYcbcr, s,
                                     kHandlerI420, kTagI420, kTagI420);
    }
    return true;
}();

}  // namespace
