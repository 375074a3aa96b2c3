// SPDX-License-Identifier: MIT
// Writes the bytes the native build produces for the cases of win/wine_cases.h, for
// the Windows test program to compare with what the system's compression manager gets
// from the DLLs. Reaches the codecs through our host and DriverProc only.
//
//   tavrin_golden <directory> [<cpu level> | nommx]
//       for finding where a difference comes from: the level limits the SIMD kernels
//       the codecs may choose (0 none .. 4 all); nommx has them take the portable paths
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/bitmap.h"
#include "platform/cpu.h"
#include "platform/services.h"
#include "tavrin/messages.h"
#include "win/test_pictures.h"
#include "win/wine_cases.h"

namespace {

using tv::host::Codec;
using tv::host::Format;

// Set by main before the first case runs. Write puts it in front of each file name and does not
// create it, so it has to exist already.
std::string directory;

// True only when every byte reached the file and closing it succeeded. A size of 0 skips fwrite,
// so an empty vector's data pointer is not used, and leaves an empty file.
bool Write(const std::string& name, const void* data, std::size_t size) {
    const std::string path = directory + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed after a short write too; buffered bytes may
    // fail to reach the disk only here.
    return std::fclose(f) == 0 && ok;
}

// Needs at least four characters in s; any beyond the fourth are ignored.
tv::FOURCC FourCC(const char* s) { return tv::MakeFourCC(s[0], s[1], s[2], s[3]); }

// The frame into YUY2 through an instance with the YCbCr switch on (see wine_cases.h).
bool YcbcrCase(const tv::host::Driver& driver, const tv::wincases::FrameCase& c,
               tv::BITMAPINFOHEADER source, const std::vector<std::uint8_t>& frame, std::string& why) {
    // A Codec of its own, so the switches below do not go to the one FrameCase compressed with.
    Codec codec(driver, FourCC(c.handler));
    // The comma expression stores the reason in why and then returns false; the cases below all
    // report failure this way.
    if (!codec.ok()) return why = "open failed", false;
    tv::LRESULT r = codec.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON);
    if (r != tv::ICERR_OK) return why = "ycbcr switch " + std::to_string(r), false;
    codec.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF);  // none in I420, YVU9
    tv::BITMAPINFOHEADER out{};
    out.biSize = 40;
    out.biWidth = source.biWidth;
    // The opposite sign to the source's height. CheckYcbcrDecompress in win/icm_checks.cpp fills
    // in the same header, and the two must stay alike for their bytes to be comparable.
    out.biHeight = -source.biHeight;
    out.biPlanes = 1;
    out.biBitCount = 16;
    out.biCompression = tv::kTagYuy2;
    out.biSizeImage = tv::wincases::Yuy2Bytes(source.biWidth, source.biHeight);
    // The known fill makes bytes that the codec leaves untouched come out the same here and in the
    // Windows program.
    std::vector<std::uint8_t> yuy2(out.biSizeImage, tv::wincases::kFill);
    r = codec.Decompress(source, frame.data(), out, yuy2.data());
    if (r != tv::ICERR_OK) return why = "decompress to YUY2 " + std::to_string(r), false;
    return Write(tv::wincases::Name(c) + ".yuy2", yuy2.data(), yuy2.size()) ||
           (why = "cannot write", false);
}

// Compresses and decompresses one picture, writing what it could; false (and the
// reason) when the native build cannot do all of it yet.
bool FrameCase(const tv::host::Driver& driver, const tv::wincases::FrameCase& c, std::string& why) {
    Codec codec(driver, FourCC(c.handler));
    if (!codec.ok()) return why = "open failed", false;
    const tv::BITMAPINFOHEADER in = tv::host::RgbHeader(c.width, c.height, tv::WORD(c.bits));
    const std::vector<std::uint8_t> picture =
        tv::testpic::MakeCasePicture(c.width, c.height, c.bits, int(c.seed));

    Format format;
    std::vector<std::uint8_t> frame;
    tv::LRESULT r = codec.CompressGetFormat(in, format);
    if (r != tv::ICERR_OK) return why = "compress format " + std::to_string(r), false;
    // Compress is handed format itself, so the answer of CompressGetFormat is copied first: that
    // copy is what the Windows side holds against ICCompressGetFormat.
    const Format formatAsWritten = format;
    r = codec.Compress(in, picture.data(), format, frame, c.quality);
    if (r != tv::ICERR_OK) return why = "compress " + std::to_string(r), false;

    const std::string name = tv::wincases::Name(c);
    // Written before decompression is tried, so a case that fails further down still leaves these
    // two files, and the Windows program can check compression with them.
    if (!Write(name + ".format", formatAsWritten.bytes.data(), formatAsWritten.bytes.size()) ||
        !Write(name + ".frame", frame.data(), frame.size())) {
        return why = "cannot write", false;
    }

    Format outFormat;
    r = codec.DecompressGetFormat(*format.header(), outFormat);
    if (r != tv::ICERR_OK) return why = "decompress format " + std::to_string(r), false;
    // The size comes from the codec's own output format, not from the case's width and height.
    std::vector<std::uint8_t> rgb(outFormat.header()->biSizeImage, tv::wincases::kFill);
    r = codec.Decompress(*format.header(), frame.data(), *outFormat.header(), rgb.data());
    if (r != tv::ICERR_OK) return why = "decompress " + std::to_string(r), false;
    if (!Write(name + ".rgb", rgb.data(), rgb.size())) return why = "cannot write", false;
    // Only 24-bit cases get a .yuy2 file. A failure in there counts the whole case as not written,
    // though the files above are already on disk.
    if (c.bits == 24 && !YcbcrCase(driver, c, *format.header(), frame, why)) return false;
    if (c.bits != 8) return true;

    // The palette of 8-bit output: the destination header followed by room for 256
    // entries, all zero but the header, as the Windows side sets it up too.
    std::vector<std::uint8_t> palette(40 + 256 * 4, 0);
    // The rest stays zero up to 40 + 256 * 4 = 1064 bytes, and all of it is written, so entries
    // the codec does not set are compared as well.
    std::memcpy(palette.data(), outFormat.bytes.data(), 40);
    Format source = format;
    r = codec.Send(tv::ICM_DECOMPRESS_GET_PALETTE, source.header(), palette.data());
    if (r != tv::ICERR_OK) return why = "palette " + std::to_string(r), false;
    return Write(name + ".palette", palette.data(), palette.size()) || (why = "cannot write", false);
}

// Three frames into a destination of twice the height, through ICM_DECOMPRESSEX with
// the source's size as destination rectangle.
bool WeaveCase(const tv::host::Driver& driver, const tv::wincases::WeaveCase& c, std::string& why) {
    Codec codec(driver, FourCC("trq4"));
    if (!codec.ok()) return why = "open failed", false;
    const tv::BITMAPINFOHEADER in = tv::host::RgbHeader(c.width, c.height, tv::WORD(c.bits));
    // One instance and one format serve all three frames; the pictures differ by their seeds:
    // c.seed, then one and two more.
    std::vector<std::vector<std::uint8_t>> frames(3);
    Format format;
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::vector<std::uint8_t> picture =
            tv::testpic::MakeCasePicture(c.width, c.height, c.bits, int(c.seed + i));
        const tv::LRESULT r = codec.Compress(in, picture.data(), format, frames[i], c.quality);
        if (r != tv::ICERR_OK) return why = "compress " + std::to_string(r), false;
    }
    // For a source 120 rows high this describes a bitmap of 240 rows, while the rectangles below
    // stay 120 high.
    tv::BITMAPINFOHEADER out = tv::host::RgbHeader(c.width, 2 * c.height, tv::WORD(c.bits));
    std::vector<std::uint8_t> rgb(out.biSizeImage, tv::wincases::kFill);
    tv::ICDECOMPRESSEX ex{};
    ex.lpbiSrc = format.header();
    ex.lpbiDst = &out;
    ex.lpDst = rgb.data();
    ex.dxSrc = ex.dxDst = c.width;
    ex.dySrc = ex.dyDst = c.height;
    // Sent while lpSrc is still null; the loop fills in the frame data for each call.
    tv::LRESULT r = codec.Send(tv::ICM_DECOMPRESSEX_BEGIN, &ex, nullptr);
    if (r != tv::ICERR_OK) return why = "decompressex begin " + std::to_string(r), false;
    // All three frames go in order into the same rgb buffer, so the file written at the end holds
    // their combined result.
    for (auto& frame : frames) {
        ex.lpSrc = frame.data();
        r = codec.DecompressEx(ex);
        if (r != tv::ICERR_OK) return why = "decompressex " + std::to_string(r), false;
    }
    codec.Send(tv::ICM_DECOMPRESSEX_END, 0, 0);
    return Write(tv::wincases::Name(c) + ".rgb", rgb.data(), rgb.size()) ||
           (why = "cannot write", false);
}

// RecordStatus and StatusCase both append here, which keeps callback lines and result lines in the
// order they happened.
std::string statusLog;
// The first character of each logged line: 'c' for the full compression, 'a' for the one to be
// stopped, 'd' for decompression.
char statusPhase = 'c';

// Logs phase, message and value: message 1 with value 50 in phase 'a' gives "a 1 50". The copy in
// win/icm_checks.cpp must keep the same layout, since the logs are compared as text. With
// stopAtProgress set, a progress message is answered with 1 to ask the codec to stop.
tv::LONG TV_WINAPI RecordStatus(tv::LPARAM stopAtProgress, tv::UINT message, tv::LONG value) {
    statusLog += std::string(1, statusPhase) + " " + std::to_string(message) + " " +
                 std::to_string(value) + "\n";
    return (stopAtProgress != 0 && message == tv::ICSTATUS_STATUS) ? 1 : 0;
}

// The calls the status callback receives (see wine_cases.h).
bool StatusCase(const tv::host::Driver& driver, std::string& why) {
    const tv::wincases::FrameCase& c = tv::wincases::kStatusCase;
    Codec codec(driver, FourCC(c.handler));
    if (!codec.ok()) return why = "open failed", false;
    const tv::BITMAPINFOHEADER in = tv::host::RgbHeader(c.width, c.height, tv::WORD(c.bits));
    const std::vector<std::uint8_t> picture =
        tv::testpic::MakeCasePicture(c.width, c.height, c.bits, int(c.seed));
    Format format, aborted;
    std::vector<std::uint8_t> frame, partial;
    statusLog.clear();
    // The stopped run has its own format and frame, so the complete frame from phase 'c' is still
    // there to decompress in phase 'd'.
    for (char phase : {'c', 'a'}) {
        statusPhase = phase;
        codec.SetStatusProc(RecordStatus, phase == 'a' ? 1 : 0);
        const tv::LRESULT r = phase == 'c'
                                  ? codec.Compress(in, picture.data(), format, frame, c.quality)
                                  : codec.Compress(in, picture.data(), aborted, partial, c.quality);
        // The result is logged, not tested: the stopped run need not succeed, and its code is part
        // of what the Windows side compares.
        statusLog += std::string(1, phase) + " result " + std::to_string(r) + "\n";
    }
    statusPhase = 'd';
    codec.SetStatusProc(RecordStatus, 0);
    Format outFormat;
    codec.DecompressGetFormat(*format.header(), outFormat);
    std::vector<std::uint8_t> rgb(outFormat.header()->biSizeImage, tv::wincases::kFill);
    const tv::LRESULT r =
        codec.Decompress(*format.header(), frame.data(), *outFormat.header(), rgb.data());
    statusLog += "d result " + std::to_string(r) + "\n";
    return Write(tv::wincases::StatusName() + ".txt", statusLog.data(), statusLog.size()) ||
           (why = "cannot write", false);
}

}  // namespace

// Exits with 2 on wrong usage, 1 when the driver did not load or a case is missing, and 0 when
// every case was written.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <directory> [<cpu level>]\n", argv[0]);
        return 2;
    }
    directory = argv[1];
    // Both limits are set before the Driver is built, so they already hold while it loads.
    if (argc == 3 && std::string(argv[2]) == "nommx") {
        tv::seams::PretendNoMmx(true);
    } else if (argc == 3) {
        // Text that is not a number comes out of atoi as 0, the level without SIMD kernels.
        tv::seams::LimitCpuFeatures(std::atoi(argv[2]));
    }
    tv::host::Driver driver;
    if (!driver.loaded()) {
        std::fprintf(stderr, "the driver did not load\n");
        return 1;
    }
    int written = 0;
    for (const auto& c : tv::wincases::kFrameCases) {
        std::string why;
        if (FrameCase(driver, c, why)) {
            ++written;
        } else {
            // A case that fails is named with its reason and the run goes on, so one gap does not
            // cost the other files.
            std::printf("not written: %s (%s)\n", tv::wincases::Name(c).c_str(), why.c_str());
        }
    }
    for (const auto& c : tv::wincases::kWeaveCases) {
        std::string why;
        if (WeaveCase(driver, c, why)) {
            ++written;
        } else {
            std::printf("not written: %s (%s)\n", tv::wincases::Name(c).c_str(), why.c_str());
        }
    }
    {
        std::string why;
        if (StatusCase(driver, why)) {
            ++written;
        } else {
            std::printf("not written: %s (%s)\n", tv::wincases::StatusName().c_str(), why.c_str());
        }
    }
    // The 1 stands for the status case: 10 frame cases and 2 weave cases would make 13.
    const int cases =
        1 + int(std::size(tv::wincases::kFrameCases) + std::size(tv::wincases::kWeaveCases));
    std::printf("%d of %d cases written to %s\n", written, cases, directory.c_str());
    return written == cases ? 0 : 1;
}
