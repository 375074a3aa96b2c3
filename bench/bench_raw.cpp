// SPDX-License-Identifier: MIT
// The raw codecs' conversions, side by side with libyuv's nearest routines in one run:
// RGB24 to I420 / YUY2 / YVU9 and back, and YUY2 unpacking. Ours run through the codecs'
// own frame functions (the code ICM_COMPRESS and ICM_DECOMPRESS run), YUY2 decoding also
// through DriverProc because it ends in the shared output stage. Each of our
// benchmarks reports libyuv_over_ours = libyuv's time / ours (1 or more: at least as
// fast), taken from alternating rounds of the two in the same benchmark (the fastest
// round of each), so that a change of the machine's load between benchmarks does not
// bias it; a summary table is printed when the program ends.
//
// Peers: RGB24ToI420 for RGB24 to I420 and to YVU9 (libyuv has no 4:1:0 format),
// ARGBToYUY2 from an ARGB frame for RGB24 to YUY2 (libyuv has no RGB24 to YUY2),
// I420ToRGB24 for I420 and YVU9 to RGB24, YUY2ToI420 for the unpacking and YUY2ToARGB for
// YUY2 to RGB (libyuv has no YUY2 to RGB24).
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_warm.h"
#include "codecs/raw/raw_convert.h"
#include "platform/bitmap.h"
#include "host/host.h"
#include "pixel/converters.h"
#include "platform/cpu.h"
#include "platform/services.h"

namespace {

using namespace tv;

struct Size {
    int w, h;
};
constexpr Size kSizes[] = {{640, 480}, {1920, 1080}};

std::string SizeName(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

struct Entry {
    double ns = 0;
    std::string peer;
    double ratio = 0;  // peer's time over ours, from interleaved rounds
};
std::map<std::string, Entry>& Table() {
    static std::map<std::string, Entry> table;
    return table;
}

using Body = std::function<void()>;

// Time per call of body over a round of calls lasting about 2 ms, warm: one call
// before the clock starts brings the body's data back into the caches the other side of
// the comparison used.
double RoundNs(const Body& body, int calls) {
    body();
    benchmark::ClobberMemory();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        body();
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
           calls;
}

// The ratio of the peer's time to ours, robust against a machine whose load changes:
// rounds of the two alternate, and the fastest round of each counts.
double InterleavedRatio(const Body& peer, const Body& ours) {
    const int calls = std::max(1, int(2e6 / std::max(1.0, RoundNs(ours, 1))));
    double bestPeer = 1e300, bestOurs = 1e300;
    for (int round = 0; round < 11; ++round) {
        bestPeer = std::min(bestPeer, RoundNs(peer, calls));
        bestOurs = std::min(bestOurs, RoundNs(ours, calls));
    }
    return bestPeer / bestOurs;
}

void Measure(benchmark::State& state, const std::string& name, const std::string& peerName,
             const Body& body, const Body& peer = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() == 0) return;
    Entry& e = Table()[name];
    e.ns = ns / double(state.iterations());
    e.peer = peerName;
    if (peer) {
        e.ratio = InterleavedRatio(peer, body);
        state.counters["libyuv_over_ours"] = e.ratio;
    }
}

// A natural-looking picture: gradients with a few hard-edged patches and some noise.
struct Frames {
    int w, h;
    std::vector<std::uint8_t> rgb24, argb, i420, yvu9, yuy2, out, y, u, v;
    explicit Frames(Size s) : w(s.w), h(s.h) {
        std::mt19937 rng(7);
        rgb24.resize(std::size_t(w) * h * 3);
        argb.resize(std::size_t(w) * h * 4);
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                std::uint8_t* p = &rgb24[(std::size_t(r) * w + c) * 3];
                const bool patch = ((r / 64) + (c / 96)) % 5 == 0;
                p[0] = std::uint8_t(patch ? 200 : (c * 255 / w + rng() % 9));
                p[1] = std::uint8_t(patch ? 40 : (r * 255 / h));
                p[2] = std::uint8_t(patch ? 90 : ((r + c) * 127 / (w + h) + rng() % 5));
                std::uint8_t* q = &argb[(std::size_t(r) * w + c) * 4];
                q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255;
            }
        }
        i420.resize(I420FrameBytes(w, h));
        yvu9.resize(Yvu9FrameBytes(w, h));
        yuy2.resize(Yuy2FrameBytes(w, h));
        RgbToI420Frame(Input(), i420.data());
        RgbToYvu9Frame(Input(), yvu9.data());
        RgbToYuy2Frame(Input(), yuy2.data());
        out.resize(std::size_t(w) * h * 4 + 64);
        y.resize(std::size_t(w) * h);
        u.resize(std::size_t(w) * h / 4);
        v.resize(u.size());
    }
    RgbInput Input() const {  // bottom-up 24-bit bitmap, w a multiple of 4
        return RgbInput{rgb24.data() + std::size_t(h - 1) * w * 3, -std::intptr_t(w) * 3, w, h, 24};
    }
    RgbOutput Output() { return RgbOutput{out.data(), std::intptr_t(w) * 3}; }
};

// ---- peers -----------------------------------------------------------------------------

enum class Peer { Rgb24ToI420, ArgbToYuy2, I420ToRgb24, Yuy2ToI420, Yuy2ToArgb };

Body PeerBody(Peer p, Frames& f) {
    const int w = f.w, h = f.h;
    switch (p) {
        case Peer::Rgb24ToI420:
            return [&f, w, h] {
                libyuv::RGB24ToI420(f.rgb24.data(), w * 3, f.y.data(), w, f.u.data(), w / 2,
                                    f.v.data(), w / 2, w, h);
            };
        case Peer::ArgbToYuy2:
            return
                [&f, w, h] { libyuv::ARGBToYUY2(f.argb.data(), w * 4, f.out.data(), w * 2, w, h); };
        case Peer::I420ToRgb24:
            return [&f, w, h] {
                const std::uint8_t* u = f.i420.data() + std::size_t(w) * h;
                libyuv::I420ToRGB24(f.i420.data(), w, u, w / 2, u + w * h / 4, w / 2, f.out.data(),
                                    w * 3, w, h);
            };
        case Peer::Yuy2ToI420:
            return [&f, w, h] {
                libyuv::YUY2ToI420(f.yuy2.data(), w * 2, f.y.data(), w, f.u.data(), w / 2,
                                   f.v.data(), w / 2, w, h);
            };
        case Peer::Yuy2ToArgb:
            return
                [&f, w, h] { libyuv::YUY2ToARGB(f.yuy2.data(), w * 2, f.out.data(), w * 4, w, h); };
    }
    return nullptr;
}

// ---- RGB to YUV -----------------------------------------------------------------------

void PeerRgb24ToI420(benchmark::State& state, Size s) {
    Frames f(s);
    const int w = f.w, h = f.h;
    Measure(state, "libyuv RGB24ToI420/" + SizeName(s), "", [&] {
        libyuv::RGB24ToI420(f.rgb24.data(), w * 3, f.y.data(), w, f.u.data(), w / 2, f.v.data(),
                            w / 2, w, h);
    });
}

void PeerArgbToYuy2(benchmark::State& state, Size s) {
    Frames f(s);
    Measure(state, "libyuv ARGBToYUY2/" + SizeName(s), "",
            [&] { libyuv::ARGBToYUY2(f.argb.data(), f.w * 4, f.out.data(), f.w * 2, f.w, f.h); });
}

void OursRgbToYuv(benchmark::State& state, Size s, int layout, int level) {
    Frames f(s);
    static const char* kNames[] = {"I420", "YUY2", "YVU9"};
    static const char* kPeers[] = {"libyuv RGB24ToI420/", "libyuv ARGBToYUY2/",
                                   "libyuv RGB24ToI420/"};
    const char* kLevel[] = {"scalar", "ssse3", "avx2"};
    // The frame functions take the best kernels of the processor; the seam limits them.
    tv::seams::LimitCpuFeatures(level == 0 ? 0 : (level == 1 ? 2 : 4));
    const RgbInput in = f.Input();
    Measure(
        state,
        std::string("ours RGB24 to ") + kNames[layout] + " " + kLevel[level] + "/" + SizeName(s),
        kPeers[layout] + SizeName(s),
        [&] {
            if (layout == 0) RgbToI420Frame(in, f.out.data());
            if (layout == 1) RgbToYuy2Frame(in, f.out.data());
            if (layout == 2) RgbToYvu9Frame(in, f.out.data());
        },
        PeerBody(layout == 1 ? Peer::ArgbToYuy2 : Peer::Rgb24ToI420, f));
    tv::seams::LimitCpuFeatures(4);
}

// ---- YUV to RGB -----------------------------------------------------------------------

void PeerI420ToRgb24(benchmark::State& state, Size s) {
    Frames f(s);
    const int w = f.w, h = f.h;
    const std::uint8_t* u = f.i420.data() + std::size_t(w) * h;
    Measure(state, "libyuv I420ToRGB24/" + SizeName(s), "", [&] {
        libyuv::I420ToRGB24(f.i420.data(), w, u, w / 2, u + w * h / 4, w / 2, f.out.data(), w * 3,
                            w, h);
    });
}

void OursI420ToRgb24(benchmark::State& state, Size s, bool mmx, int level) {
    Frames f(s);
    const int w = f.w, h = f.h;
    const char* kLevel[] = {"scalar", "ssse3", "avx2"};
    tv::seams::LimitCpuFeatures(level == 0 ? 0 : (level == 1 ? 2 : 4));
    const RgbOutput out = f.Output();
    const std::uint8_t* frame = f.i420.data();
    Measure(
        state,
        std::string("ours I420 to RGB24 ") + (mmx ? "mmx " : "portable ") + kLevel[level] + "/" +
            SizeName(s),
        "libyuv I420ToRGB24/" + SizeName(s),
        [&] {
            if (mmx) {  // what the codec's MMX path runs
                const std::uint8_t* u = frame + std::size_t(w) * h + std::size_t(h / 2 - 1) * (w / 2);
                YuvToRgb24Mmx(frame + std::size_t(h - 1) * w, u, u + w * h / 4, w, h, -w, -(w / 2),
                              out.bottom, out.upStep);
            } else {
                I420ToRgb24Frame(frame, w, h, out);
            }
        },
        PeerBody(Peer::I420ToRgb24, f));
    tv::seams::LimitCpuFeatures(4);
}

void OursYvu9ToRgb24(benchmark::State& state, Size s, int level) {
    Frames f(s);
    const char* kLevel[] = {"scalar", "ssse3", "avx2"};
    tv::seams::LimitCpuFeatures(level == 0 ? 0 : (level == 1 ? 2 : 4));
    const RgbOutput out = f.Output();
    Measure(
        state, std::string("ours YVU9 to RGB24 ") + kLevel[level] + "/" + SizeName(s),
        "libyuv I420ToRGB24/" + SizeName(s),
        [&] { Yvu9ToRgb24Frame(f.yvu9.data(), f.w, f.h, out); }, PeerBody(Peer::I420ToRgb24, f));
    tv::seams::LimitCpuFeatures(4);
}

// ---- YUY2 -----------------------------------------------------------------------------

void PeerYuy2ToI420(benchmark::State& state, Size s) {
    Frames f(s);
    const int w = f.w, h = f.h;
    Measure(state, "libyuv YUY2ToI420/" + SizeName(s), "", [&] {
        libyuv::YUY2ToI420(f.yuy2.data(), w * 2, f.y.data(), w, f.u.data(), w / 2, f.v.data(),
                           w / 2, w, h);
    });
}

void PeerYuy2ToArgb(benchmark::State& state, Size s) {
    Frames f(s);
    Measure(state, "libyuv YUY2ToARGB/" + SizeName(s), "",
            [&] { libyuv::YUY2ToARGB(f.yuy2.data(), f.w * 2, f.out.data(), f.w * 4, f.w, f.h); });
}

void OursYuy2Unpack(benchmark::State& state, Size s, bool mmx, int level) {
    Frames f(s);
    const char* kLevel[] = {"scalar", "ssse3", "avx2"};
    tv::seams::LimitCpuFeatures(level == 0 ? 0 : (level == 1 ? 2 : 4));
    Measure(
        state,
        std::string("ours YUY2 unpack ") + (mmx ? "mmx " : "portable ") + kLevel[level] + "/" +
            SizeName(s),
        "libyuv YUY2ToI420/" + SizeName(s),
        [&] {
            UnpackYuy2Frame(f.yuy2.data(), f.w, f.h, f.y.data(), f.w, f.u.data(), f.v.data(),
                            f.w / 4, mmx);
        },
        PeerBody(Peer::Yuy2ToI420, f));
    tv::seams::LimitCpuFeatures(4);
}

// The whole ICM_DECOMPRESS of a YUY2 frame: unpacking, then the output stage.
void OursYuy2ToRgb24(benchmark::State& state, Size s, bool mmx) {
    Frames f(s);
    tv::seams::PretendNoMmx(!mmx);
    host::Driver driver;
    host::Codec codec(driver, kHandlerYuy2);
    BITMAPINFOHEADER src{};
    src.biSize = 40;
    src.biWidth = f.w;
    src.biHeight = f.h;
    src.biPlanes = 1;
    src.biBitCount = 16;
    src.biCompression = kTagYuy2;
    src.biSizeImage = Yuy2FrameBytes(f.w, f.h);
    BITMAPINFOHEADER dst = host::RgbHeader(f.w, f.h, 24);
    codec.DecompressBegin(&src, &dst);
    tv::seams::PretendNoMmx(false);
    Measure(
        state,
        std::string("ours YUY2 to RGB24 via DriverProc ") + (mmx ? "mmx" : "portable") + "/" +
            SizeName(s),
        "libyuv YUY2ToARGB/" + SizeName(s),
        [&] { codec.Decompress(src, f.yuy2.data(), dst, f.out.data()); },
        PeerBody(Peer::Yuy2ToArgb, f));
    codec.DecompressEnd();
}

void Summary() {
    std::printf("\n%-58s %12s %10s\n", "raw codec conversion", "ns/frame", "libyuv/us");
    for (const auto& [name, e] : Table()) {
        if (e.peer.empty()) {
            std::printf("%-58s %12.0f %10s\n", name.c_str(), e.ns, "peer");
            continue;
        }
        std::printf("%-58s %12.0f %10.2f\n", name.c_str(), e.ns, e.ratio);
    }
}

int Register() {
    for (Size s : kSizes) {
        const std::string n = SizeName(s);
        benchmark::RegisterBenchmark(("raw/peer/RGB24ToI420/" + n).c_str(), PeerRgb24ToI420, s);
        benchmark::RegisterBenchmark(("raw/peer/ARGBToYUY2/" + n).c_str(), PeerArgbToYuy2, s);
        benchmark::RegisterBenchmark(("raw/peer/I420ToRGB24/" + n).c_str(), PeerI420ToRgb24, s);
        benchmark::RegisterBenchmark(("raw/peer/YUY2ToI420/" + n).c_str(), PeerYuy2ToI420, s);
        benchmark::RegisterBenchmark(("raw/peer/YUY2ToARGB/" + n).c_str(), PeerYuy2ToArgb, s);
        static const char* kLayouts[] = {"I420", "YUY2", "YVU9"};
        static const char* kLevels[] = {"scalar", "ssse3", "avx2"};
        for (int level = 0; level < 3; ++level) {
            for (int layout = 0; layout < 3; ++layout) {
                benchmark::RegisterBenchmark(("raw/ours/RGB24to" + std::string(kLayouts[layout]) +
                                              "/" + kLevels[level] + "/" + n)
                                                 .c_str(),
                                             OursRgbToYuv, s, layout, level);
            }
            benchmark::RegisterBenchmark(
                ("raw/ours/I420toRGB24/portable/" + std::string(kLevels[level]) + "/" + n).c_str(),
                OursI420ToRgb24, s, false, level);
            benchmark::RegisterBenchmark(
                ("raw/ours/YVU9toRGB24/" + std::string(kLevels[level]) + "/" + n).c_str(),
                OursYvu9ToRgb24, s, level);
            for (bool mmx : {false, true}) {
                benchmark::RegisterBenchmark(
                    ("raw/ours/YUY2unpack/" + std::string(mmx ? "mmx/" : "portable/") +
                     kLevels[level] + "/" + n)
                        .c_str(),
                    OursYuy2Unpack, s, mmx, level);
            }
        }
        benchmark::RegisterBenchmark(("raw/ours/I420toRGB24/mmx/" + n).c_str(), OursI420ToRgb24, s,
                                     true, 2);
        for (bool mmx : {false, true}) {
            benchmark::RegisterBenchmark(
                ("raw/ours/YUY2toRGB24/DriverProc/" + std::string(mmx ? "mmx/" : "portable/") + n)
                    .c_str(),
                OursYuy2ToRgb24, s, mmx);
        }
    }
    Table();  // constructed before the handler is registered, so destroyed after it ran
    std::atexit(Summary);
    return 0;
}

const int registered = Register();

}  // namespace

// ---- the codecs through DriverProc against libyuv, round by round -------------------------
//
// BM_RawVsLibyuv: one ICM_COMPRESS or ICM_DECOMPRESS of a frame through DriverProc (host/)
// and libyuv's conversion of the same frame, alternating in one loop. Each side is timed
// warm (bench_warm.h): it runs a few times untimed right before its timed call, so that
// neither pays for the caches the other side just filled. Counters: ours_ms, libyuv_ms
// and ratio = our time / libyuv's (at most 1: at least as fast).
//
// Peers: compression from 24, 32 and 16 bits against RGB24ToI420, ARGBToI420 and
// ARGB1555ToI420 of the same bottom-up bitmap (whatever the codec's layout: libyuv has no
// RGB to YUY2 other than from ARGB, and no 4:1:0 format); decompression to 24 bits
// against I420ToRGB24 (I420, YVU9) and for YUY2 against YUY2ToARGB, I420ToRGB24 and
// YUY2ToARGB followed by ARGBToRGB24 (libyuv has no YUY2 to RGB24 in one pass).
namespace {

enum RawCodec { kI420, kYuy2, kYvu9 };

FOURCC HandlerOf(int codec) {
    return codec == kI420 ? kHandlerI420 : (codec == kYuy2 ? kHandlerYuy2 : kHandlerYvu9);
}

// A bottom-up bitmap of w x h at the given depth: gradients, hard-edged patches, noise.
std::vector<std::uint8_t> MakeBitmap(int w, int h, int bits) {
    const std::size_t stride = DibStride(w, WORD(bits));
    std::vector<std::uint8_t> out(stride * std::size_t(h));
    std::mt19937 rng(5);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const bool patch = ((r / 64) + (c / 96)) % 5 == 0;
            const int b = patch ? 200 : int((c * 255 / w + rng() % 9) & 255);
            const int g = patch ? 40 : r * 255 / h;
            const int rr = patch ? 90 : int(((r + c) * 127 / (w + h) + rng() % 5) & 255);
            std::uint8_t* p = out.data() + std::size_t(r) * stride;
            if (bits == 16) {
                const unsigned px =
                    unsigned(b >> 3) | (unsigned(g >> 3) << 5) | (unsigned(rr >> 3) << 10);
                p[2 * c] = std::uint8_t(px);
                p[2 * c + 1] = std::uint8_t(px >> 8);
            } else {
                const int bpp = bits / 8;
                p[bpp * c] = std::uint8_t(b);
                p[bpp * c + 1] = std::uint8_t(g);
                p[bpp * c + 2] = std::uint8_t(rr);
                if (bpp == 4) p[4 * c + 3] = 255;
            }
        }
    }
    return out;
}

// Runs our side and the peer alternately, each warm (bench_warm.h), and sets the counters.
void Alternate(benchmark::State& state, const std::function<bool()>& ours, const Body& peer) {
    double oursSeconds = 0, peerSeconds = 0;
    for (auto _ : state) {
        peerSeconds += tv::bench::WarmSeconds(peer);
        if (!ours()) {
            state.SkipWithError("the codec refused the frame");
            return;
        }
        oursSeconds += tv::bench::WarmSeconds([&] { ours(); });
    }
    const double n = double(state.iterations());
    if (n == 0) return;
    state.counters["ours_ms"] = oursSeconds / n * 1e3;
    state.counters["libyuv_ms"] = peerSeconds / n * 1e3;
    state.counters["ratio"] = oursSeconds / peerSeconds;
}

// Args: codec (0 I420, 1 YUY2, 2 YVU9), bits of the RGB side (16, 24, 32), w, h.
void BM_RawCompressVsLibyuv(benchmark::State& state) {
    const int codecKind = int(state.range(0)), bits = int(state.range(1));
    const int w = int(state.range(2)), h = int(state.range(3));
    const std::vector<std::uint8_t> bitmap = MakeBitmap(w, h, bits);
    host::Driver driver;
    host::Codec codec(driver, HandlerOf(codecKind));
    const BITMAPINFOHEADER in = host::RgbHeader(w, h, WORD(bits));
    host::Format out;
    if (codec.CompressGetFormat(in, out) != ICERR_OK ||
        codec.CompressBegin(&in, out.header()) != ICERR_OK) {
        state.SkipWithError("compression refused");
        return;
    }
    std::vector<std::uint8_t> frame(out.header()->biSizeImage);
    DWORD ckid = 0, flags = 0;
    ICCOMPRESS c{};
    c.lpbiOutput = out.header();
    c.lpOutput = frame.data();
    c.lpbiInput = const_cast<BITMAPINFOHEADER*>(&in);
    c.lpInput = const_cast<std::uint8_t*>(bitmap.data());
    c.lpckid = &ckid;
    c.lpdwFlags = &flags;
    std::vector<std::uint8_t> y(std::size_t(w) * h), u(std::size_t(w / 2) * (h / 2)), v(u.size());
    const int stride = int(DibStride(w, WORD(bits)));
    const Body peer = [&] {
        auto* py = y.data();
        auto* pu = u.data();
        auto* pv = v.data();
        if (bits == 24)
            libyuv::RGB24ToI420(bitmap.data(), stride, py, w, pu, w / 2, pv, w / 2, w, -h);
        if (bits == 32)
            libyuv::ARGBToI420(bitmap.data(), stride, py, w, pu, w / 2, pv, w / 2, w, -h);
        if (bits == 16) {
            libyuv::ARGB1555ToI420(bitmap.data(), stride, py, w, pu, w / 2, pv, w / 2, w, -h);
        }
    };
    Alternate(
        state,
        [&] { return codec.Send(ICM_COMPRESS, &c, reinterpret_cast<void*>(sizeof c)) == ICERR_OK; },
        peer);
    codec.CompressEnd();
}

// Args: codec, w, h, peer; the frame decodes to a bottom-up 24-bit bitmap. For a YUY2
// frame peer 0 is YUY2ToARGB (the same input, a 32-bit output), 1 I420ToRGB24 of the
// same picture (the same output, from planes), 2 YUY2ToARGB then ARGBToRGB24 of its
// result (libyuv's road from the same input to the same output).
void BM_RawDecompressVsLibyuv(benchmark::State& state) {
    const int codecKind = int(state.range(0));
    const int w = int(state.range(1)), h = int(state.range(2));
    const int peerKind = codecKind != kYuy2 ? 1 : int(state.range(3));
    const std::vector<std::uint8_t> bitmap = MakeBitmap(w, h, 24);
    host::Driver driver;
    host::Codec codec(driver, HandlerOf(codecKind));
    const BITMAPINFOHEADER rgb = host::RgbHeader(w, h, 24);
    host::Format format;
    std::vector<std::uint8_t> frame;
    if (codec.Compress(rgb, bitmap.data(), format, frame) != ICERR_OK) {
        state.SkipWithError("compression refused");
        return;
    }
    BITMAPINFOHEADER src = *format.header();
    BITMAPINFOHEADER dst = rgb;
    if (codec.DecompressBegin(&src, &dst) != ICERR_OK) {
        state.SkipWithError("decompression refused");
        return;
    }
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4 + 64), argb(out.size());
    // The peer's I420 frame: our own I420 of the same picture.
    host::Codec i420(driver, kHandlerI420);
    host::Format i420Format;
    std::vector<std::uint8_t> planes;
    if (i420.Compress(rgb, bitmap.data(), i420Format, planes) != ICERR_OK) {
        state.SkipWithError("compression refused");
        return;
    }
    const Body peer = [&] {
        if (peerKind == 0) {
            libyuv::YUY2ToARGB(frame.data(), w * 2, out.data(), w * 4, w, h);
            return;
        }
        if (peerKind == 2) {
            libyuv::YUY2ToARGB(frame.data(), w * 2, argb.data(), w * 4, w, h);
            libyuv::ARGBToRGB24(argb.data(), w * 4, out.data(), w * 3, w, -h);
            return;
        }
        const std::uint8_t* pu = planes.data() + std::size_t(w) * h;
        libyuv::I420ToRGB24(planes.data(), w, pu, w / 2, pu + std::size_t(w / 2) * (h / 2), w / 2,
                            out.data(), w * 3, w, -h);
    };
    Alternate(
        state, [&] { return codec.Decompress(src, frame.data(), dst, out.data()) == ICERR_OK; },
        peer);
    codec.DecompressEnd();
}

constexpr std::pair<int, int> kFrameSizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};

void CompressArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"codec", "bits", "w", "h"});
    for (int codecKind : {kI420, kYuy2, kYvu9}) {
        for (int bits : {24, 32, 16}) {
            for (auto [w, h] : kFrameSizes) b->Args({codecKind, bits, w, h});
        }
    }
    b->Unit(benchmark::kMillisecond);
}

void DecompressArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"codec", "w", "h", "peer"});
    for (int codecKind : {kI420, kYuy2, kYvu9}) {
        for (auto [w, h] : kFrameSizes) b->Args({codecKind, w, h, 0});
    }
    for (int peer : {1, 2}) {
        for (auto [w, h] : kFrameSizes) b->Args({kYuy2, w, h, peer});
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RawCompressVsLibyuv)->Apply(CompressArgs);
BENCHMARK(BM_RawDecompressVsLibyuv)->Apply(DecompressArgs);

}  // namespace
