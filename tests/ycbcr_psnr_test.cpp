// SPDX-License-Identifier: MIT
// What the YCbCr compression road gains, measured with ffmpeg's test pictures (a peer
// test: skipped without ffmpeg): TRQ4 from a yuv420p source codes the source's own luma,
// so the luma the decoder reconstructs (its own planes, T4PL) is closer to the source
// than through the road via 24-bit RGB, by about 2 dB on these pictures (39.6 / 39.3 dB
// against 37.4 / 37.8 over ten frames).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/host.h"
#include "platform/bitmap.h"
#include "platform/services.h"
#include "raw_test_util.h"
#include "tavrin/messages.h"

namespace tv {
namespace {

constexpr int kW = 640, kH = 480, kFrames = 10;

bool HaveFfmpeg() { return std::system("ffmpeg -hide_banner -version > /dev/null 2>&1") == 0; }

// The frames of a command's output file.
std::vector<std::uint8_t> Output(const std::string& cmd, const std::string& path) {
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The luma the decoder reconstructs from a TRQ4 frame: its T4PL planes' Y.
std::vector<std::uint8_t> DecodedLuma(const host::Codec& codec, host::Format& format,
                                      const std::vector<std::uint8_t>& frame) {
    BITMAPINFOHEADER planes = rawtest::YuvHeader(TAVRIN_FOURCC_T4PL, 10, kW, kH);
    planes.biSizeImage = kW * kH * 5 / 4;
    std::vector<std::uint8_t> out(planes.biSizeImage);
    EXPECT_EQ(codec.Decompress(*format.header(), frame.data(), planes, out.data()), ICERR_OK);
    out.resize(std::size_t(kW) * kH);
    return out;
}

TEST(YcbcrPsnr, Trq4FromYuv420pCodesTheSourcesOwnLuma) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not found";
    const std::string dir = std::filesystem::temp_directory_path() / ("tavrin_ycbcr_psnr_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    host::Driver driver;
    // The portable decoder: the luma exactly as the encoder reconstructed it.
    seams::PretendNoMmx(true);
    for (const char* picture : {"mandelbrot", "testsrc2"}) {
        // The yuv420p source, and the RGB road's input: ffmpeg's RGB of that source.
        const std::string yuvPath = dir + "/p.yuv", bgrPath = dir + "/p.bgr";
        const std::vector<std::uint8_t> yuv =
            Output("ffmpeg -nostdin -v error -y -f lavfi -i '" + std::string(picture) + "=size=640x480:rate=25' -frames:v " +
                    std::to_string(kFrames) + " -pix_fmt yuv420p -f rawvideo '" + yuvPath + "'",
                yuvPath);
        const std::vector<std::uint8_t> bgr =
            Output("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv420p -s 640x480 -i '" + yuvPath +
                    "' -pix_fmt bgr24 -f rawvideo '" + bgrPath + "'",
                bgrPath);
        ASSERT_EQ(yuv.size(), std::size_t(kW) * kH * 3 / 2 * kFrames);
        ASSERT_EQ(bgr.size(), std::size_t(kW) * kH * 3 * kFrames);
        double mse[2] = {0, 0};  // the YCbCr road, the RGB road
        for (int road = 0; road < 2; ++road) {
            host::Codec codec(driver, kHandlerTrq4);
            ASSERT_EQ(codec.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON, 0), ICERR_OK);
            // Every picture drawn, whatever its corners.
            ASSERT_EQ(codec.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF, 0), ICERR_OK);
            for (int f = 0; f < kFrames; ++f) {
                const std::uint8_t* src = yuv.data() + std::size_t(f) * kW * kH * 3 / 2;
                host::Format format;
                std::vector<std::uint8_t> frame;
                if (road == 0) {
                    const BITMAPINFOHEADER in = rawtest::YuvHeader(kTagI420, 12, kW, kH);
                    ASSERT_EQ(codec.Compress(in, src, format, frame), ICERR_OK);
                } else {
                    // ffmpeg's RGB of the same frame, as a bottom-up bitmap.
                    const BITMAPINFOHEADER in = host::RgbHeader(kW, kH, 24);
                    std::vector<std::uint8_t> dib(std::size_t(kW) * kH * 3);
                    const std::uint8_t* rgb = bgr.data() + std::size_t(f) * kW * kH * 3;
                    for (int r = 0; r < kH; ++r)
                        std::memcpy(&dib[std::size_t(kH - 1 - r) * kW * 3], rgb + std::size_t(r) * kW * 3, kW * 3);
                    ASSERT_EQ(codec.Compress(in, dib.data(), format, frame), ICERR_OK);
                }
                const std::vector<std::uint8_t> y = DecodedLuma(codec, format, frame);
                for (int i = 0; i < kW * kH; ++i) {
                    const double d = double(y[std::size_t(i)]) - src[i];
                    mse[road] += d * d;
                }
            }
        }
        const double n = double(kW) * kH * kFrames;
        const double ycbcr = 10 * std::log10(255.0 * 255.0 * n / mse[0]);
        const double rgb = 10 * std::log10(255.0 * 255.0 * n / mse[1]);
        std::printf("[ %s ] PSNR-Y of the decoded luma: %.2f dB from yuv420p, %.2f dB through RGB\n", picture,
                    ycbcr, rgb);
        EXPECT_GE(ycbcr, 39.0) << picture;
        EXPECT_GE(ycbcr - rgb, 1.2) << picture;
    }
    seams::PretendNoMmx(false);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tv
