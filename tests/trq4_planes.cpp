// Writes the YCbCr planes the TRQ4 codec reconstructs for every frame of a TRQ4 AVI, as
// packed raw frames: the reference the player plugins' YCbCr pictures are held to.
//   trq4_planes IN.avi OUT.yuv 411|420
// 411: the codec's T4PL planes (Y of w x h, one Cb and Cr per 4x2 block) with each
//      chroma row written for both lines of its block: yuv411p.
// 420: the codec's own I420 destination: yuv420p.
// Each frame is decoded by an instance of its own with the YCbCr switch on and the
// corner check off, straight through DriverProc.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host.h"
#include "tavrin/messages.h"

namespace {

std::uint32_t Le32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
           std::uint32_t(d[at + 3]) << 24;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "trq4_planes: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Fail("usage: trq4_planes IN.avi OUT.yuv 411|420");
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> avi((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    const bool planes411 = std::string(argv[3]) == "411";
    // The chunks of the file in order, lists entered: the first strf holds the TRQ4
    // header, every 00dc chunk after it a frame.
    tv::BITMAPINFOHEADER src{};
    std::vector<std::pair<std::size_t, std::size_t>> frames;
    for (std::size_t at = 12; at + 8 <= avi.size();) {
        const std::string id(avi.begin() + std::ptrdiff_t(at), avi.begin() + std::ptrdiff_t(at + 4));
        const std::size_t size = Le32(avi, at + 4);
        if (id == "LIST") {
            at += 12;
            continue;
        }
        if (at + 8 + size > avi.size()) break;
        if (id == "strf" && src.biSize == 0 && size >= 40) std::memcpy(&src, &avi[at + 8], 40);
        if (id == "00dc" && size > 0) frames.emplace_back(at + 8, size);
        at += 8 + size + (size & 1);
    }
    if (src.biCompression != tv::MakeFourCC('t', 'r', 'q', '4')) return Fail("no TRQ4 stream");

    tv::host::Driver driver;
    const int w = src.biWidth, h = src.biHeight;
    const std::size_t luma = std::size_t(w) * std::size_t(h);
    tv::BITMAPINFOHEADER dst = tv::host::RgbHeader(w, -h, planes411 ? 10 : 12);
    dst.biCompression = planes411 ? TAVRIN_FOURCC_T4PL : tv::MakeFourCC('I', '4', '2', '0');
    dst.biSizeImage = tv::DWORD(luma + luma / (planes411 ? 4 : 2));
    std::vector<std::uint8_t> picture(dst.biSizeImage);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) return Fail("cannot write the output");
    for (const auto& [offset, size] : frames) {
        tv::host::Codec codec(driver, tv::MakeFourCC('t', 'r', 'q', '4'));
        codec.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF);
        codec.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON);
        tv::BITMAPINFOHEADER frame = src;
        frame.biSizeImage = tv::DWORD(size);
        const tv::LRESULT r = codec.Decompress(frame, &avi[offset], dst, picture.data());
        if (r != tv::ICERR_OK) return Fail("a frame was refused: " + tv::host::ResultText(r));
        std::fwrite(picture.data(), 1, planes411 ? luma : picture.size(), out);
        // yuv411p: each of the h/2 rows of w/4 chroma samples for both lines of its block.
        for (std::size_t row = 0; planes411 && row < std::size_t(h); ++row) {
            std::fwrite(&picture[luma + (row / 2) * std::size_t(w / 4)], 1, std::size_t(w / 4), out);
        }
        for (std::size_t row = 0; planes411 && row < std::size_t(h); ++row) {
            std::fwrite(&picture[luma + luma / 8 + (row / 2) * std::size_t(w / 4)], 1,
                        std::size_t(w / 4), out);
        }
    }
    std::fclose(out);
    std::printf("%zu frames %dx%d\n", frames.size(), w, h);
    return 0;
}
