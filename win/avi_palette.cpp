// SPDX-License-Identifier: MIT
// Reads an 8-bit TRQ4 AVI that the tavrin command wrote, as a Video for Windows player
// would: the stream's format carries the colour table after its 40-byte header, and
// AVIStreamGetFrame with the default format (no format asked for) must give the
// pictures the driver draws, in the driver's colours.
//
//   tavrin_avi_palette.exe <driver dll path> <file.avi>
//
// One line per check, then "N passed, M failed".
#include <windows.h>
// (after windows.h)
#include <mmsystem.h>
#include <vfw.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "win/avi_read.h"
#include "win/check.h"

namespace {

using tv::wincheck::Check;

// Plays an 8-bit AVI two ways and compares the results pixel by pixel. main registers the driver,
// and CheckFile then decompresses each frame itself through ICDecompress and fetches the same
// frame through AVIStreamGetFrame. Colour turns both pictures into RGB values, so what must agree
// is the colour shown, not the palette index. The driver has to be installed before CheckFile
// runs, because ICOpen looks it up by its tag.
const DWORD kTrq4 = mmioFOURCC('t', 'r', 'q', '4');

// Bytes per row of a bitmap, rounded up to a multiple of 4 as DIB rows are: a width of 5 at 8 bits
// is 40 bits, (40 + 31) / 32 = 2 words, so 8 bytes.
size_t Stride(LONG width, int bits) { return ((size_t(width) * size_t(bits) + 31) / 32) * 4; }

// The colour of pixel (x, y) of a bottom-up 8-bit bitmap, as 0x00RRGGBB.
DWORD Colour(const BITMAPINFOHEADER& h, const RGBQUAD* table, const unsigned char* bits, LONG x,
             LONG y) {
    const unsigned index = bits[size_t(y) * Stride(h.biWidth, 8) + size_t(x)];
    // In a bitmap header, a biClrUsed of 0 at 8 bits stands for the full 256 entries.
    const DWORD used = h.biClrUsed ? h.biClrUsed : 256;
    // An index past the table gives a value with its top byte set, which no table colour can
    // equal.
    if (index >= used) return 0xFFFFFFFF;
    const RGBQUAD& q = table[index];
    return (DWORD(q.rgbRed) << 16) | (DWORD(q.rgbGreen) << 8) | q.rgbBlue;
}

void CheckFile(const std::string& path) {
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    if (!OpenVideoStream(path, &file, &stream)) return;
    LONG formatSize = 0;
    std::vector<unsigned char> format;
    HRESULT hr = ReadStreamFormat(stream, format, &formatSize);
    auto* source = reinterpret_cast<BITMAPINFOHEADER*>(format.data());
    const bool eightBit =
        hr == AVIERR_OK && source->biCompression == kTrq4 && source->biBitCount == 8;
    Check(eightBit, "the stream's format is 8-bit trq4 (got %d-bit)", int(source->biBitCount));
    Check(source->biSize == 40 && source->biClrUsed > 0 && source->biClrUsed <= 256 &&
              formatSize == LONG(40 + 4 * source->biClrUsed),
          "the format is a 40-byte header and its colour table (biSize %lu, biClrUsed %lu, %ld "
          "bytes)",
          static_cast<unsigned long>(source->biSize), static_cast<unsigned long>(source->biClrUsed),
          long(formatSize));

    // What the driver draws: its own 8-bit format and palette.
    HIC decoder = ICOpen(ICTYPE_VIDEO, kTrq4, ICMODE_DECOMPRESS);
    // Room for the header and a full table of 256 colours, 1064 bytes, whatever number of them the
    // driver fills in.
    std::vector<unsigned char> outFormat(40 + 256 * 4, 0);
    auto* out = reinterpret_cast<BITMAPINFOHEADER*>(outFormat.data());
    // The && order matters: nothing is asked of a null decoder, and the palette is asked for only
    // after the driver has filled in an 8-bit header.
    const bool ready = Check(
        eightBit && decoder != nullptr && ICDecompressGetFormat(decoder, source, out) == ICERR_OK &&
            out->biBitCount == 8 && ICDecompressGetPalette(decoder, source, out) == ICERR_OK,
        "the driver decompresses the stream to 8 bits and gives its palette");
    const auto* driverColours = reinterpret_cast<const RGBQUAD*>(outFormat.data() + 40);
    if (ready) {
        const auto* fileColours = reinterpret_cast<const RGBQUAD*>(format.data() + 40);
        const DWORD used = out->biClrUsed ? out->biClrUsed : 256;
        // The count is tested first, so the comparison runs only when the file's header declares
        // at least as many entries as the driver's.
        Check(source->biClrUsed >= used && std::memcmp(fileColours, driverColours, 4 * used) == 0,
              "the file's colour table holds the driver's %lu colours",
              static_cast<unsigned long>(used));
    }

    // When the decoder isn't ready this stays null, which also keeps the frame loop below from
    // running.
    PGETFRAME frames = ready ? AVIStreamGetFrameOpen(stream, nullptr) : nullptr;
    Check(frames != nullptr, "AVIStreamGetFrameOpen with the default format");
    const LONG length = AVIStreamLength(stream);
    Check(length > 0, "the stream holds %ld frames", long(length));
    for (LONG i = 0; frames != nullptr && i < length; ++i) {
        LONG bytes = 0;
        // A read with no buffer only reports the frame's size, and the second read fetches the
        // data. The buffer has at least one byte, so its pointer is valid even for an empty frame.
        AVIStreamRead(stream, i, 1, nullptr, 0, &bytes, nullptr);
        std::vector<unsigned char> frame(bytes > 0 ? size_t(bytes) : 1, 0);
        hr = AVIStreamRead(stream, i, 1, frame.data(), bytes, &bytes, nullptr);
        std::vector<unsigned char> want(Stride(out->biWidth, 8) * size_t(out->biHeight), 0);
        // The frame's compressed length reaches the decoder through this header field, so it's set
        // anew for each frame.
        source->biSizeImage = DWORD(bytes);
        const bool decoded = hr == AVIERR_OK && ICDecompress(decoder, 0, source, frame.data(), out,
                                                             want.data()) == ICERR_OK;

        // The result is a packed bitmap (header, colour table, then pixels) that belongs to the
        // frame getter and isn't freed here.
        const auto* got = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(frames, i));
        if (!Check(decoded && got != nullptr,
                   "frame %ld: decompressed, and given by AVIStreamGetFrame", long(i))) {
            continue;
        }
        // The pixel loop uses the dimensions in `out` for both pictures, so a different shape must
        // be turned away first.
        if (got->biBitCount != 8 || got->biWidth != out->biWidth || got->biHeight != out->biHeight) {
            Check(
                false,
                "frame %ld: AVIStreamGetFrame gives %ldx%ld %d-bit, not the stream's 8-bit format",
                long(i), long(got->biWidth), long(got->biHeight), int(got->biBitCount));
            continue;
        }
        const DWORD gotUsed = got->biClrUsed ? got->biClrUsed : 256;
        const auto* gotColours = reinterpret_cast<const RGBQUAD*>(
            reinterpret_cast<const unsigned char*>(got) + got->biSize);
        // The pixels follow the table directly: with a 40-byte header and 256 colours they begin
        // at byte 1064.
        const auto* gotBits = reinterpret_cast<const unsigned char*>(gotColours + gotUsed);
        long differing = 0;
        for (LONG y = 0; y < out->biHeight; ++y)
            for (LONG x = 0; x < out->biWidth; ++x)
                if (Colour(*got, gotColours, gotBits, x, y) !=
                    Colour(*out, driverColours, want.data(), x, y)) {
                    ++differing;
                }
        Check(differing == 0,
              "frame %ld: AVIStreamGetFrame gives the driver's pixels in its colours (%ld of %ld "
              "differ)",
              long(i), differing, long(out->biWidth * out->biHeight));
    }
    // The frame getter was opened on the stream, so it's closed before the stream is released, and
    // the file goes last.
    if (frames != nullptr) AVIStreamGetFrameClose(frames);
    if (decoder != nullptr) ICClose(decoder);
    AVIStreamRelease(stream);
    AVIFileRelease(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <driver dll> <file.avi>\n", argv[0]);
        return 2;
    }
    const std::string dll = argv[1];
    Check(ICInstall(ICTYPE_VIDEO, kTrq4, reinterpret_cast<LPARAM>(dll.c_str()), nullptr,
                    ICINSTALL_DRIVER) != FALSE,
          "ICInstall vidc.trq4 -> %s", dll.c_str());
    AVIFileInit();
    CheckFile(argv[2]);
    AVIFileExit();
    // Takes back the registration made above, once CheckFile has closed its decoder.
    ICRemove(ICTYPE_VIDEO, kTrq4, 0);
    return tv::wincheck::Summary();
}
