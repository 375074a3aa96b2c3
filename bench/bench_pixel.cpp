// SPDX-License-Identifier: MIT
// Pixel pipeline speed, side by side with libyuv and memcpy in one run: every converter
// (portable and SIMD variant), the scaler, libyuv's I420ToRGB24 / I420ToARGB /
// I420ToARGB1555 / ScalePlane(bilinear) with its SIMD and with SIMD masked off, and memcpy
// of the output frame. Each of our benchmarks reports its ratios as counters (the peers
// run first), and a summary table is printed when the program ends.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pixel/converters.h"
#include "pixel/palette.h"
#include "pixel/scaler.h"

namespace {

// Luma size of a frame in pixels. Frame and the converter calls take the chroma planes as w / 2 by
// h / 2, so both numbers have to be even.
struct Size {
    int w, h;
};
// Each entry is a multiple of 4 both ways, so ScaleSource's 3/4 is exact: 640x480 gives 480x360,
// 1920x1080 gives 1440x810.
constexpr Size kSizes[] = {{352, 288}, {640, 480}, {1920, 1080}};

// The result, such as "640x480", ends every benchmark name and every key in Times(), so a change
// here reaches registration, ratios and summary alike.
std::string SizeName(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

// Nanoseconds per frame of every benchmark, by name, from its last (longest) run.
std::map<std::string, double>& Times() {
    // A function-local static is built on the first call, whichever code makes it. Measure writes
    // the map; SetRatio and Summary read it, and take a missing key to mean that the benchmark has
    // not run.
    static std::map<std::string, double> times;
    return times;
}

// One I420 picture plus an output buffer. The generator's seed is fixed, so benchmarks of the same
// size all convert identical pixels and their times can be compared.
struct Frame {
    std::vector<std::uint8_t> y, u, v, out;
    explicit Frame(Size s) {
        std::mt19937 rng(1);
        y.resize(std::size_t(s.w) * s.h);
        u.resize(std::size_t(s.w / 2) * (s.h / 2));
        v.resize(u.size());
        // rng() % 220 is 0 to 219, so luma stays within 16 to 235; the chroma lines below reach 16
        // to 240.
        for (auto& b : y) b = std::uint8_t(16 + rng() % 220);
        for (auto& b : u) b = std::uint8_t(16 + rng() % 225);
        for (auto& b : v) b = std::uint8_t(16 + rng() % 225);
        // Sized for the deepest output, 4 bytes per pixel, so the same buffer serves every format
        // and the scaler's one-byte plane.
        out.resize(std::size_t(s.w) * s.h * 4 + 64);
    }
};

// Runs body once per iteration and records the time per frame.
template <typename Body>
void Measure(benchmark::State& state, const std::string& name, Body body) {
    // The clock spans the whole loop. Buffers and names must be prepared before Measure is called,
    // or their cost would count as frame time.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        body();
        // Makes the compiler assume that memory is read here, so it cannot drop the body's writes
        // to a buffer nobody looks at.
        benchmark::ClobberMemory();
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    // Assigned, not added: the library may call a benchmark several times with growing iteration
    // counts, and each call replaces the earlier figure.
    if (state.iterations() > 0) Times()[name] = ns / double(state.iterations());
}

// With peerOverSelf the counter is a speed: peer 300 ns and self 200 ns give 1.5, above 1 when
// self is faster. Without it the counter is a cost: the same times give 0.67.
void SetRatio(benchmark::State& state, const char* counter, const std::string& self,
              const std::string& peer, bool peerOverSelf) {
    auto& t = Times();
    // count() is asked before operator[], which would insert a zero entry for a missing name. If
    // the peer was filtered out or has not run yet, the counter is simply left out.
    if (t.count(self) == 0 || t.count(peer) == 0 || t[self] <= 0 || t[peer] <= 0) return;
    state.counters[counter] = peerOverSelf ? t[peer] / t[self] : t[self] / t[peer];
}

// ---- peers -------------------------------------------------------------------------

void Memcpy(benchmark::State& state, Size s, int bpp) {
    Frame f(s);
    std::vector<std::uint8_t> src(std::size_t(s.w) * s.h * bpp, 1);
    // The key carries bits per pixel, for example "memcpy24/640x480"; Convert rebuilds it from its
    // own bpp to find the baseline with the same output size.
    Measure(state, "memcpy" + std::to_string(bpp * 8) + "/" + SizeName(s),
            [&] { std::memcpy(f.out.data(), src.data(), src.size()); });
    state.SetBytesProcessed(state.iterations() * std::int64_t(src.size()));
}

enum class Peer { kRgb24, kArgb, kArgb1555, kScale };

// Only the stem of the key; Libyuv and Register add "_C" and the size. PeerOf, Scale and Summary
// spell the same stems out, so a renamed one must change there too or its ratios vanish without an
// error.
const char* PeerName(Peer p) {
    switch (p) {
        case Peer::kRgb24:
            return "libyuv_I420ToRGB24";
        case Peer::kArgb:
            return "libyuv_I420ToARGB";
        case Peer::kArgb1555:
            return "libyuv_I420ToARGB1555";
        case Peer::kScale:
            return "libyuv_ScalePlaneBilinear";
    }
    return "";
}

// The scaler's job: a plane of 3/4 the size resized to the named size.
Size ScaleSource(Size s) { return Size{s.w * 3 / 4, s.h * 3 / 4}; }

void Libyuv(benchmark::State& state, Size s, Peer p, bool simd) {
    Frame f(s);
    const Size src = ScaleSource(s);
    std::vector<std::uint8_t> plane(std::size_t(src.w) * src.h, 100);
    // The mask applies to the whole process, so it is set before timing starts and lifted again
    // after Measure.
    libyuv::MaskCpuFlags(simd ? 0 : 1);  // 0: detect again, all SIMD; 1: none
    const std::string name = std::string(PeerName(p)) + (simd ? "" : "_C") + "/" + SizeName(s);
    Measure(state, name, [&] {
        switch (p) {
            case Peer::kRgb24:
                libyuv::I420ToRGB24(f.y.data(), s.w, f.u.data(), s.w / 2, f.v.data(), s.w / 2,
                                    f.out.data(), s.w * 3, s.w, s.h);
                break;
            case Peer::kArgb:
                libyuv::I420ToARGB(f.y.data(), s.w, f.u.data(), s.w / 2, f.v.data(), s.w / 2,
                                   f.out.data(), s.w * 4, s.w, s.h);
                break;
            case Peer::kArgb1555:
                libyuv::I420ToARGB1555(f.y.data(), s.w, f.u.data(), s.w / 2, f.v.data(), s.w / 2,
                                       f.out.data(), s.w * 2, s.w, s.h);
                break;
            case Peer::kScale:
                libyuv::ScalePlane(plane.data(), src.w, src.w, src.h, f.out.data(), s.w, s.w, s.h,
                                   libyuv::kFilterBilinear);
                break;
        }
    });
    // Without this, a "_C" run would leave SIMD masked for later libyuv calls, and Summary would
    // report no AVX2.
    libyuv::MaskCpuFlags(0);
}

// ---- ours --------------------------------------------------------------------------

struct Ours {
    // Name plus size is the key in Times(). bpp sets the output stride and picks both the memcpy
    // baseline and the libyuv peer. twin has to match another row's name exactly, or the
    // comparison is skipped.
    const char* name;
    tv::RgbConverter fn;
    int bpp;
    bool simd;
    const char* twin;  // the other variant of the same converter
};
// Each portable row stands before its SIMD twin. Register keeps this order, and Convert reads the
// twin's time while the SIMD run finishes, so the portable one must already be recorded.
constexpr Ours kOurs[] = {
    {"YuvToRgb24Portable", tv::YuvToRgb24Portable, 3, false, "YuvToRgb24Mmx"},
    {"YuvToRgb24Mmx", tv::YuvToRgb24Mmx, 3, true, "YuvToRgb24Portable"},
    {"YuvToRgb32Portable", tv::YuvToRgb32Portable, 4, false, "YuvToRgb32Mmx"},
    {"YuvToRgb32Mmx", tv::YuvToRgb32Mmx, 4, true, "YuvToRgb32Portable"},
    {"YuvToRgb16Portable", tv::YuvToRgb16Portable, 2, false, "YuvToRgb16Mmx"},
    {"YuvToRgb16Mmx", tv::YuvToRgb16Mmx, 2, true, "YuvToRgb16Portable"},
    {"YuvToRgb8Portable", tv::YuvToRgb8Portable, 1, false, "YuvToRgb8Mmx"},
    {"YuvToRgb8Mmx", tv::YuvToRgb8Mmx, 1, true, "YuvToRgb8Portable"},
};

// Gives the SIMD name, without "_C". One byte per pixel has no libyuv peer here, so callers must
// check for null.
const char* PeerOf(int bpp) {
    switch (bpp) {
        case 2:
            return "libyuv_I420ToARGB1555";
        case 3:
            return "libyuv_I420ToRGB24";
        case 4:
            return "libyuv_I420ToARGB";
        default:
            return nullptr;
    }
}

void Convert(benchmark::State& state, Size s, const Ours& o) {
    Frame f(s);
    const std::string name = std::string(o.name) + "/" + SizeName(s);
    Measure(state, name, [&] {
        // The planes are tightly packed: luma stride w, chroma stride w / 2, output stride w *
        // bpp, which is 1920 bytes for 640 pixels at 3 bytes.
        o.fn(f.y.data(), f.u.data(), f.v.data(), s.w, s.h, s.w, s.w / 2, f.out.data(), s.w * o.bpp);
    });
    state.SetItemsProcessed(state.iterations() * std::int64_t(s.w) * s.h);
    SetRatio(state, "x_memcpy_time", name, "memcpy" + std::to_string(o.bpp * 8) + "/" + SizeName(s),
             false);
    if (const char* peer = PeerOf(o.bpp)) {
        // Like is compared with like: a SIMD converter with libyuv's SIMD run, a portable one with
        // the "_C" run.
        const std::string p = std::string(peer) + (o.simd ? "" : "_C") + "/" + SizeName(s);
        SetRatio(state, o.simd ? "speed_vs_libyuv" : "speed_vs_libyuv_C", name, p, true);
    }
    if (o.simd)
        SetRatio(state, "speed_vs_portable", name, std::string(o.twin) + "/" + SizeName(s), true);
}

void Scale(benchmark::State& state, Size s) {
    Frame f(s);
    const Size src = ScaleSource(s);
    std::vector<std::uint8_t> plane(std::size_t(src.w) * src.h, 100);
    // Source size over output size, scaled by 1024. For 480 to 640 this is 480 * 1024 / 640 = 768,
    // or 0.75; the height below gives the same.
    const std::int32_t X = std::int32_t((std::uint32_t(src.w) * 1024u) / std::uint32_t(s.w));
    const std::int32_t S = std::int32_t((std::uint32_t(src.h) * 1024u) / std::uint32_t(s.h));
    const std::string name = "ResamplePlane/" + SizeName(s);
    Measure(state, name, [&] {
        // Heights come before widths in this call, for source and output alike. The table is
        // looked up inside the timed body, once per frame.
        tv::ResamplePlane(plane.data(), f.out.data(), src.h, src.w, s.h, s.w, X, S,
                          tv::PixelTableOfLevel(tv::CpuSimdLevel()));
    });
    SetRatio(state, "speed_vs_libyuv", name, "libyuv_ScalePlaneBilinear/" + SizeName(s), true);
    SetRatio(state, "speed_vs_libyuv_C", name, "libyuv_ScalePlaneBilinear_C/" + SizeName(s), true);
    // The scaler writes one byte per pixel, hence the 8-bit memcpy as baseline.
    SetRatio(state, "x_memcpy_time", name, "memcpy8/" + SizeName(s), false);
}

// ---- registration and summary ----------------------------------------------------

int Register() {
    // Within a size, memcpy and libyuv are registered ahead of our code. Benchmarks run in
    // registration order by default, so the times SetRatio needs are there by then.
    for (Size s : kSizes) {
        for (int bpp : {1, 2, 3, 4})
            benchmark::RegisterBenchmark(
                ("memcpy" + std::to_string(bpp * 8) + "/" + SizeName(s)).c_str(), Memcpy, s, bpp);
        for (Peer p : {Peer::kRgb24, Peer::kArgb, Peer::kArgb1555, Peer::kScale}) {
            for (bool simd : {true, false})
                benchmark::RegisterBenchmark(
                    (std::string(PeerName(p)) + (simd ? "" : "_C") + "/" + SizeName(s)).c_str(),
                    Libyuv, s, p, simd);
        }
        for (const Ours& o : kOurs)
            benchmark::RegisterBenchmark((std::string(o.name) + "/" + SizeName(s)).c_str(), Convert,
                                         s, o);
        benchmark::RegisterBenchmark(("ResamplePlane/" + SizeName(s)).c_str(), Scale, s);
    }
    return 0;
}
// The initializer does the registering before main starts; the value itself carries nothing.
const int registered = Register();

// Printed after the benchmarks have run (at exit).
struct Summary {
    Summary() { Times(); }  // built first, so still there when this is destroyed
    ~Summary() {
        auto& t = Times();
        if (t.empty()) return;
        // Returns 0 for a benchmark that did not run, which the code below treats as no value, and
        // avoids adding entries to the map.
        auto get = [&](const std::string& n) { return t.count(n) ? t[n] : 0.0; };
        std::printf(
            "\nPixel pipeline summary (time per frame; speed = peer time / our time, "
            "memcpy = our time / memcpy time of the output frame)\n");
        std::printf("libyuv AVX2: %s\n", libyuv::TestCpuFlag(libyuv::kCpuHasAVX2) ? "yes" : "no");
        std::printf("%-22s %-10s %10s %9s %9s %9s %9s\n", "ours", "size", "us/frame", "vs yuv",
                    "vs yuv C", "vs port.", "x memcpy");
        for (Size s : kSizes) {
            const std::string sz = SizeName(s);
            for (const Ours& o : kOurs) {
                const double self = get(std::string(o.name) + "/" + sz);
                // A converter left out by a filter gets no row.
                if (self <= 0) continue;
                const char* peer = PeerOf(o.bpp);
                const double simdPeer = peer ? get(std::string(peer) + "/" + sz) : 0;
                const double cPeer = peer ? get(std::string(peer) + "_C/" + sz) : 0;
                const double twin = get(std::string(o.twin) + "/" + sz);
                const double mc = get("memcpy" + std::to_string(o.bpp * 8) + "/" + sz);
                auto cell = [](double v) {
                    // One printf below holds four of these strings at once, so each call takes the
                    // next of eight buffers; a single shared buffer would show the last value in
                    // every column.
                    static char buf[8][16];
                    static int k = 0;
                    char* b = buf[k++ & 7];
                    if (v > 0)
                        std::snprintf(b, 16, "%.2f", v);
                    else
                        std::snprintf(b, 16, "-");
                    return b;
                };
                // Times are kept in nanoseconds, so / 1000 prints microseconds. SIMD rows fill "vs
                // yuv" and "vs port.", portable rows fill "vs yuv C", and the rest show a dash.
                std::printf("%-22s %-10s %10.1f %9s %9s %9s %9s\n", o.name, sz.c_str(), self / 1000,
                            cell(o.simd && simdPeer > 0 ? simdPeer / self : 0),
                            cell(!o.simd && cPeer > 0 ? cPeer / self : 0),
                            cell(o.simd && twin > 0 ? twin / self : 0), cell(mc > 0 ? self / mc : 0));
            }
            const double sc = get("ResamplePlane/" + sz);
            if (sc > 0) {
                const double p = get("libyuv_ScalePlaneBilinear/" + sz);
                const double pc = get("libyuv_ScalePlaneBilinear_C/" + sz);
                const double mc = get("memcpy8/" + sz);
                // ResamplePlane has a single entry, so it is set against both libyuv runs, and the
                // portable column is always a dash.
                std::printf("%-22s %-10s %10.1f %9.2f %9.2f %9s %9.2f\n", "ResamplePlane",
                            sz.c_str(), sc / 1000, p > 0 ? p / sc : 0, pc > 0 ? pc / sc : 0, "-",
                            mc > 0 ? sc / mc : 0);
            }
        }
        std::fflush(stdout);
    }
} summary;

}  // namespace
