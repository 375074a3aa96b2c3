// SPDX-License-Identifier: MIT
// Interoperability of the raw codecs with a real peer: ffmpeg reads the frames our
// compressors make (as rawvideo yuv420p, yuyv422, and yuv410p with the chroma planes in
// YVU9's V-first order swapped), and our decompressors read the frames ffmpeg makes;
// in both directions the two sides' RGB of the same frame must agree closely. A swapped
// plane, a wrong chroma siting or a flipped picture must not.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/services.h"
#include "raw_test_util.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using host::Codec;
using host::Driver;
using host::Format;

constexpr int kW = 640, kH = 480;

struct Peer {
    FOURCC handler;
    FOURCC tag;
    WORD bitCount;
    const char* pixFmt;
    const char* name;
};

constexpr Peer kPeers[] = {
    {kHandlerI420, kTagI420, 12, "yuv420p", "I420"},
    {kHandlerYuy2, kTagYuy2, 16, "yuyv422", "YUY2"},
    {kHandlerYvu9, kTagYvu9, 9, "yuv410p", "YVU9"},
};

bool HaveFfmpeg() { return std::system("ffmpeg -hide_banner -version > /dev/null 2>&1") == 0; }

class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() / ("tavrin_raw_ffmpeg_" + std::to_string(::getpid()) +
                                             "_" + std::to_string(counter++));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string File(const char* name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// One ffmpeg conversion of a single rawvideo frame; true when it produced the output.
bool Ffmpeg(const char* inFmt, const std::string& in, const char* outFmt, const std::string& out) {
    const std::string cmd =
        std::string("ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt ") + inFmt +
        " -s " + std::to_string(kW) + "x" + std::to_string(kH) + " -i '" + in +
        "' -sws_flags bilinear+accurate_rnd -f rawvideo -pix_fmt " + outFmt + " '" + out + "'";
    return std::system(cmd.c_str()) == 0 && fs::exists(out);
}

// YVU9 stores V before U, yuv410p U before V: the same bytes with the planes exchanged.
std::vector<std::uint8_t> SwapChromaPlanes(const std::vector<std::uint8_t>& frame, std::size_t q) {
    std::vector<std::uint8_t> out = frame;
    const std::size_t y = std::size_t(kW) * kH;
    std::copy(frame.begin() + y, frame.begin() + y + q, out.begin() + y + q);
    std::copy(frame.begin() + y + q, frame.begin() + y + 2 * q, out.begin() + y);
    return out;
}

std::size_t ChromaPlane(FOURCC tag) { return tag == kTagI420 ? kW * kH / 4 : kW * kH / 16; }

// Our frame in the peer's layout and back (only YVU9 differs).
std::vector<std::uint8_t> ToPeer(const Peer& p, const std::vector<std::uint8_t>& frame) {
    return p.tag == kTagYvu9 ? SwapChromaPlanes(frame, ChromaPlane(p.tag)) : frame;
}

// Our bottom-up B, G, R bitmap as top-down R, G, B bytes, ffmpeg's rgb24.
std::vector<std::uint8_t> ToRgb24TopDown(const std::vector<std::uint8_t>& bgr) {
    std::vector<std::uint8_t> out(std::size_t(kW) * kH * 3);
    const std::size_t stride = testpic::BitmapStride(kW, 24);
    for (int y = 0; y < kH; ++y) {
        const std::uint8_t* s = bgr.data() + std::size_t(kH - 1 - y) * stride;
        std::uint8_t* d = out.data() + std::size_t(y) * kW * 3;
        for (int x = 0; x < kW; ++x) {
            d[3 * x] = s[3 * x + 2];
            d[3 * x + 1] = s[3 * x + 1];
            d[3 * x + 2] = s[3 * x];
        }
    }
    return out;
}

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double se = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    return se == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

std::vector<std::uint8_t> OurRgb(const Codec& codec, const Peer& p,
                                 const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint8_t> bgr;
    const BITMAPINFOHEADER src = rawtest::YuvHeader(p.tag, p.bitCount, kW, kH);
    EXPECT_EQ(rawtest::DecompressFrame(codec, src, frame, &bgr), ICERR_OK);
    return ToRgb24TopDown(bgr);
}

std::vector<std::uint8_t> PeerRgb(const TempDir& dir, const Peer& p,
                                  const std::vector<std::uint8_t>& peerFrame) {
    WriteFile(dir.File("frame.yuv"), peerFrame);
    std::remove(dir.File("frame.rgb").c_str());
    if (!Ffmpeg(p.pixFmt, dir.File("frame.yuv"), "rgb24", dir.File("frame.rgb"))) return {};
    return ReadFile(dir.File("frame.rgb"));
}

class RawFfmpeg : public ::testing::TestWithParam<Peer> {};

INSTANTIATE_TEST_SUITE_P(All, RawFfmpeg, ::testing::ValuesIn(kPeers),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(RawFfmpeg, OurFramesReadTheSameInFfmpeg) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: peer interoperability not tested";
    const Peer p = GetParam();
    TempDir dir;
    Driver driver;
    for (bool mmx : {false, true}) {
        seams::PretendNoMmx(!mmx);
        Codec codec(driver, p.handler);
        const auto frame = rawtest::CompressBitmap(codec, host::RgbHeader(kW, kH, 24),
                                                   testpic::MakeTestPicture(kW, kH, 24));
        ASSERT_EQ(frame.size(), rawtest::FrameBytes(p.tag, kW, kH));
        const auto ours = OurRgb(codec, p, frame);
        seams::PretendNoMmx(false);
        const auto theirs = PeerRgb(dir, p, ToPeer(p, frame));
        ASSERT_FALSE(theirs.empty()) << "ffmpeg failed";
        const double psnr = Psnr(ours, theirs);
        EXPECT_GT(psnr, 35.0) << (mmx ? "mmx" : "portable");
        std::printf("[ %s ] our frame: ours vs ffmpeg %.2f dB (%s)\n", p.name, psnr,
                    mmx ? "mmx" : "portable");

        if (mmx) continue;
        // The same criterion catches a frame read the wrong way: chroma planes (or U and
        // V) exchanged, chroma one sample off its place, the picture upside down.
        std::vector<std::uint8_t> wrong = frame;
        if (p.tag == kTagYuy2) {
            for (std::size_t i = 1; i + 2 < wrong.size(); i += 4) std::swap(wrong[i], wrong[i + 2]);
        } else {
            wrong = SwapChromaPlanes(frame, ChromaPlane(p.tag));
        }
        EXPECT_LT(Psnr(ours, PeerRgb(dir, p, ToPeer(p, wrong))), 35.0) << "swapped chroma";
        // Chroma one sample to the right of where it belongs.
        std::vector<std::uint8_t> shifted = frame;
        if (p.tag == kTagYuy2) {
            for (int y = 0; y < kH; ++y) {
                for (int x = kW / 2 - 1; x > 0; --x) {
                    shifted[y * kW * 2 + 4 * x + 1] = frame[y * kW * 2 + 4 * (x - 1) + 1];
                    shifted[y * kW * 2 + 4 * x + 3] = frame[y * kW * 2 + 4 * (x - 1) + 3];
                }
            }
        } else {
            const int cw = p.tag == kTagI420 ? kW / 2 : kW / 4;
            const std::size_t q = ChromaPlane(p.tag);
            for (std::size_t i = std::size_t(kW) * kH; i < std::size_t(kW) * kH + 2 * q; ++i) {
                if ((i - std::size_t(kW) * kH) % std::size_t(cw) != 0) shifted[i] = frame[i - 1];
            }
        }
        const double shiftedPsnr = Psnr(ours, PeerRgb(dir, p, ToPeer(p, shifted)));
        std::printf("[ %s ] chroma shifted: %.2f dB\n", p.name, shiftedPsnr);
        EXPECT_LT(shiftedPsnr, 35.0) << "chroma shifted by one sample";
        std::vector<std::uint8_t> flipped = ours;
        for (int y = 0; y < kH; ++y) {
            std::copy_n(ours.begin() + std::ptrdiff_t(y) * kW * 3, kW * 3,
                        flipped.begin() + std::ptrdiff_t(kH - 1 - y) * kW * 3);
        }
        EXPECT_LT(Psnr(flipped, theirs), 35.0) << "flipped";
    }
}

TEST_P(RawFfmpeg, FfmpegFramesReadTheSameInOurs) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: peer interoperability not tested";
    const Peer p = GetParam();
    TempDir dir;
    Driver driver;
    // ffmpeg makes the frame from the picture (top-down R, G, B).
    const auto bgr = testpic::MakeTestPicture(kW, kH, 24);
    WriteFile(dir.File("picture.rgb"), ToRgb24TopDown(bgr));
    ASSERT_TRUE(Ffmpeg("rgb24", dir.File("picture.rgb"), p.pixFmt, dir.File("peer.yuv")));
    const auto peerFrame = ReadFile(dir.File("peer.yuv"));
    ASSERT_EQ(peerFrame.size(), rawtest::FrameBytes(p.tag, kW, kH));
    const auto theirs = PeerRgb(dir, p, peerFrame);
    ASSERT_FALSE(theirs.empty());
    const auto frame = ToPeer(p, peerFrame);  // back in our layout
    for (bool mmx : {false, true}) {
        seams::PretendNoMmx(!mmx);
        Codec codec(driver, p.handler);
        const auto ours = OurRgb(codec, p, frame);
        seams::PretendNoMmx(false);
        const double psnr = Psnr(ours, theirs);
        EXPECT_GT(psnr, 35.0) << (mmx ? "mmx" : "portable");
        std::printf("[ %s ] ffmpeg frame: ours vs ffmpeg %.2f dB (%s)\n", p.name, psnr,
                    mmx ? "mmx" : "portable");
    }
}

}  // namespace
}  // namespace tv
