// SPDX-License-Identifier: MIT
// Writes an AVI file through the system's AVIFile library with the TRQ4 codec, as a
// capture or editing program would: a video stream, a compressed stream made on it by
// AVIMakeCompressedStream, and AVIStreamWrite of uncompressed frames. Then reads the
// file back through AVIFile, checks that every frame is the one ICCompress gives for
// the same picture, and saves each frame decompressed through the manager as a BMP,
// for comparison with what other decoders make of the same file.
//
//   tavrin_avi_write.exe <driver dll path> <output directory>
//       writes <output directory>\tavrin.avi and frame_1.bmp, frame_2.bmp, ...
//   tavrin_avi_write.exe read <driver dll path> <file.avi> <output directory> <prefix>
//       reads an AVI made elsewhere through AVIFile and saves its frames, decompressed
//       through the manager, as <prefix>_1.bmp, <prefix>_2.bmp, ...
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
#include "win/test_pictures.h"

namespace {

using tv::wincheck::Check;

// Makes an AVI with the codec and proves it by reading it back, or decodes an AVI from elsewhere,
// depending on the arguments. In the first mode WriteAvi sends the pictures from Picture through a
// compressed stream, and ReadAvi makes the same pictures again, compresses them directly and
// expects identical bytes. That comparison holds only while both sides use the same size, depth,
// quality and picture numbers, which is why these are shared constants. ReadForeignAvi has no
// source pictures to compare with, so it checks only that each frame can be read, decompressed and
// saved. main installs the handlers before either path and removes them afterwards.
constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kBits = 24;
constexpr int kFrames = 5;
// Video for Windows quality runs from 0 to 10000, so this is 75 percent. WriteAvi and the direct
// ICCompress call must both use it, or the bytes would differ.
constexpr DWORD kQuality = 7500;

const DWORD kTrq4 = mmioFOURCC('t', 'r', 'q', '4');

// Header of an uncompressed bottom-up bitmap (positive height). biSizeImage is filled in because
// WriteBmp and the decompression buffer in ReadAvi take their length from it.
BITMAPINFOHEADER RgbHeader(int width, int height, int bits) {
    BITMAPINFOHEADER h;
    std::memset(&h, 0, sizeof h);
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bits);
    h.biCompression = BI_RGB;
    h.biSizeImage = DWORD(tv::testpic::BitmapStride(width, bits) * size_t(height));
    return h;
}

// Writes the two headers and then biSizeImage bytes of pixels, with no colour table between them.
// Returns false if the file can't be opened or any part of it can't be written.
bool WriteBmp(const std::string& path, const BITMAPINFOHEADER& header, const void* bits) {
    BITMAPFILEHEADER file;
    std::memset(&file, 0, sizeof file);
    file.bfType = 0x4D42;  // "BM"
    // The pixels start right after the two headers, at 14 + 40 = 54 bytes.
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + header.biSizeImage;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(&file, sizeof file, 1, f) == 1 &&
              std::fwrite(&header, sizeof header, 1, f) == 1 &&
              std::fwrite(bits, 1, header.biSizeImage, f) == header.biSizeImage;
    // fclose comes first so the file is closed even after a failed write. Its result counts too,
    // since buffered data may reach the disk only at this point.
    return std::fclose(f) == 0 && ok;
}

// The picture for frame i, cases 40 to 44 for the five frames. ReadAvi calls this again instead of
// keeping the pictures, so the same i must give the same pixels each time.
std::vector<unsigned char> Picture(int i) {
    return tv::testpic::MakeCasePicture(kWidth, kHeight, kBits, 40 + i);
}

// Writes the file; true when every step succeeded.
bool WriteAvi(const std::string& path) {
    PAVIFILE file = nullptr;
    HRESULT hr = AVIFileOpenA(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr);
    if (!Check(hr == AVIERR_OK, "AVIFileOpen for writing %s (0x%lx)", path.c_str(),
               static_cast<unsigned long>(hr))) {
        return false;
    }
    BITMAPINFOHEADER in = RgbHeader(kWidth, kHeight, kBits);
    AVISTREAMINFOA info;
    std::memset(&info, 0, sizeof info);
    info.fccType = streamtypeVIDEO;
    // Frames per second are dwRate / dwScale, here 25 / 1.
    info.dwScale = 1;
    info.dwRate = 25;
    info.dwSuggestedBufferSize = in.biSizeImage;
    SetRect(&info.rcFrame, 0, 0, kWidth, kHeight);
    PAVISTREAM stream = nullptr;
    hr = AVIFileCreateStreamA(file, &stream, &info);
    bool ok = Check(hr == AVIERR_OK, "AVIFileCreateStream (0x%lx)", static_cast<unsigned long>(hr));

    PAVISTREAM compressed = nullptr;
    // From here on `ok` carries the outcome: after a failed step the later ones are skipped, and
    // control still reaches the releases at the end.
    if (ok) {
        AVICOMPRESSOPTIONS options;
        std::memset(&options, 0, sizeof options);
        options.fccType = streamtypeVIDEO;
        options.fccHandler = kTrq4;
        options.dwQuality = kQuality;
        // Every frame is a key frame, so each is coded without reference to another. ReadAvi
        // relies on this when it compresses each picture on its own.
        options.dwKeyFrameEvery = 1;
        options.dwFlags = AVICOMPRESSF_VALID | AVICOMPRESSF_KEYFRAMES;
        hr = AVIMakeCompressedStream(&compressed, stream, &options, nullptr);
        ok = Check(hr == AVIERR_OK, "AVIMakeCompressedStream with trq4 at quality %lu (0x%lx)",
                   static_cast<unsigned long>(kQuality), static_cast<unsigned long>(hr));
    }
    if (ok) {
        // The compressed stream is given the format of the pictures that will be written to it,
        // not the trq4 one. It needs this before the first write, as the compressor is set up from
        // it.
        hr = AVIStreamSetFormat(compressed, 0, &in, sizeof in);
        ok = Check(hr == AVIERR_OK, "AVIStreamSetFormat %dx%d %d-bit (0x%lx)", kWidth, kHeight,
                   kBits, static_cast<unsigned long>(hr));
    }
    for (int i = 0; ok && i < kFrames; ++i) {
        std::vector<unsigned char> picture = Picture(i);
        hr = AVIStreamWrite(compressed, i, 1, picture.data(), LONG(picture.size()), AVIIF_KEYFRAME,
                            nullptr, nullptr);
        ok = Check(hr == AVIERR_OK, "AVIStreamWrite frame %d (0x%lx)", i,
                   static_cast<unsigned long>(hr));
    }
    // Released in the reverse order of creation: the compressed stream was made on the plain one,
    // and that one belongs to the file. A pointer still null from a skipped or failed step is
    // passed over.
    if (compressed != nullptr) AVIStreamRelease(compressed);
    if (stream != nullptr) AVIStreamRelease(stream);
    AVIFileRelease(file);
    return ok;
}

// Reads the file back; checks its frames and saves them decompressed.
void ReadAvi(const std::string& path, const std::string& directory) {
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    if (!OpenVideoStream(path, &file, &stream)) return;
    LONG formatSize = 0;
    std::vector<unsigned char> format;
    HRESULT hr = ReadStreamFormat(stream, format, &formatSize);
    // ReadStreamFormat returns at least a whole header, zero-filled, so these fields can be read
    // even if the stream gave less.
    auto* source = reinterpret_cast<BITMAPINFOHEADER*>(format.data());
    // A wrong format ends the frame checks, because `in` and `out` below are built from the
    // constants and not from the file.
    const bool formatOk =
        Check(hr == AVIERR_OK && source->biCompression == kTrq4 && source->biWidth == kWidth &&
                  source->biHeight == kHeight && source->biBitCount == kBits,
              "the stream's format is trq4 %dx%d %d-bit (got %ldx%ld %d-bit)", kWidth, kHeight,
              kBits, long(source->biWidth), long(source->biHeight), int(source->biBitCount));
    const LONG length = AVIStreamLength(stream);
    Check(AVIStreamStart(stream) == 0 && length == kFrames, "the stream holds %d frames (got %ld)",
          kFrames, long(length));

    HIC encoder = ICOpen(ICTYPE_VIDEO, kTrq4, ICMODE_COMPRESS);
    HIC decoder = ICOpen(ICTYPE_VIDEO, kTrq4, ICMODE_DECOMPRESS);
    Check(encoder != nullptr && decoder != nullptr,
          "ICOpen trq4 for compression and decompression");
    BITMAPINFOHEADER in = RgbHeader(kWidth, kHeight, kBits);
    BITMAPINFOHEADER out = RgbHeader(kWidth, kHeight, kBits);
    for (LONG i = 0; formatOk && encoder && decoder && i < length; ++i) {
        LONG bytes = 0;
        AVIStreamRead(stream, i, 1, nullptr, 0, &bytes, nullptr);
        // Sized from the length that the first, bufferless read reported, with a minimum of one
        // byte so there's always a valid pointer to pass.
        std::vector<unsigned char> frame(bytes > 0 ? size_t(bytes) : 1, 0);
        hr = AVIStreamRead(stream, i, 1, frame.data(), bytes, &bytes, nullptr);
        if (!Check(hr == AVIERR_OK && bytes > 0, "AVIStreamRead frame %ld (%ld bytes)", long(i),
                   long(bytes))) {
            continue;
        }
        // Cut to the bytes actually read, since the vector comparison below also compares lengths.
        frame.resize(size_t(bytes));

        // The same picture through ICCompress directly.
        std::vector<unsigned char> picture = Picture(int(i));
        std::vector<unsigned char> outFormat(format.size(), 0);
        // The codec writes its own output format for this input, and that header then goes to both
        // ICCompressGetSize and ICCompress.
        ICCompressGetFormat(encoder, &in, reinterpret_cast<BITMAPINFOHEADER*>(outFormat.data()));
        auto* direct = reinterpret_cast<BITMAPINFOHEADER*>(outFormat.data());
        // ICCompressGetSize gives the largest size a frame may take, so the buffer is usually
        // longer than the result.
        std::vector<unsigned char> expected(ICCompressGetSize(encoder, &in, direct), 0);
        DWORD ckid = 0, flags = 0;
        // No previous picture is passed (the two nulls at the end) and the frame size limit is 0,
        // so the frame is coded alone and shaped only by the quality.
        ICCompress(encoder, 0, direct, expected.data(), &in, picture.data(), &ckid, &flags, i, 0,
                   kQuality, nullptr, nullptr);
        // ICCompress leaves the real compressed size in the output header. Without this cut, the
        // unused tail of the buffer would make the comparison fail.
        expected.resize(direct->biSizeImage);
        Check(frame == expected, "frame %ld in the file is the frame ICCompress gives (%u bytes)",
              long(i), unsigned(frame.size()));

        std::vector<unsigned char> rgb(out.biSizeImage, 0);
        // Tells the decoder how many compressed bytes this frame has; the value changes from frame
        // to frame.
        source->biSizeImage = DWORD(frame.size());
        const DWORD result = ICDecompress(decoder, 0, source, frame.data(), &out, rgb.data());
        // File names count from 1 while stream frames count from 0, so frame 0 becomes
        // frame_1.bmp.
        const std::string bmp = directory + "\\frame_" + std::to_string(i + 1) + ".bmp";
        // WriteBmp runs only after a successful decompression, so a failed frame leaves no new
        // picture behind.
        Check(result == ICERR_OK && WriteBmp(bmp, out, rgb.data()),
              "frame %ld decompressed through the manager, saved as %s", long(i), bmp.c_str());
    }
    if (encoder != nullptr) ICClose(encoder);
    if (decoder != nullptr) ICClose(decoder);
    AVIStreamRelease(stream);
    AVIFileRelease(file);
}

// Reads an AVI made elsewhere (by the tavrin command): every frame of its video
// stream decompressed by our codec for the stream's format, through the manager, and
// saved as <directory>\<prefix>_N.bmp.
void ReadForeignAvi(const std::string& path, const std::string& directory, const std::string& prefix) {
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    if (!OpenVideoStream(path, &file, &stream)) return;
    LONG formatSize = 0;
    std::vector<unsigned char> format;
    HRESULT hr = ReadStreamFormat(stream, format, &formatSize);
    auto* source = reinterpret_cast<BITMAPINFOHEADER*>(format.data());
    // Our handlers are the frame tags in lower case.
    DWORD handler = source->biCompression;
    // Lower-cases the tag one byte at a time by adding 0x20 in that byte's place: 'T' (0x54)
    // becomes 't' (0x74). The largest result is 0x7A, so nothing carries into the next byte, and
    // digits stay as they are: YUY2 becomes yuy2. Only the copy changes; the header given to the
    // codec keeps the stream's own tag.
    for (int i = 0; i < 4; ++i) {
        const DWORD c = (handler >> (8 * i)) & 0xFF;
        if (c >= 'A' && c <= 'Z') handler += (DWORD('a' - 'A') << (8 * i));
    }
    HIC decoder = ICOpen(ICTYPE_VIDEO, handler, ICMODE_DECOMPRESS);
    // The codec says how large its output format is, which may be more than a bare header. If it
    // reports an error or nothing, a plain header's size is used, so `out` always points at a
    // complete header.
    std::vector<unsigned char> outFormat(ICDecompressGetFormatSize(decoder, source) > 0
                                             ? size_t(ICDecompressGetFormatSize(decoder, source))
                                             : sizeof(BITMAPINFOHEADER),
                                         0);
    auto* out = reinterpret_cast<BITMAPINFOHEADER*>(outFormat.data());
    // The decoder picks the output format here, unlike in ReadAvi, where it's fixed. The loop
    // below takes its buffer size and the BMP header from this result, so it runs only if this
    // check passed.
    const bool ready =
        Check(hr == AVIERR_OK && decoder != nullptr &&
                  ICDecompressGetFormat(decoder, source, out) == ICERR_OK,
              "%s: the stream's format (%ldx%ld, %d-bit) has a decompressor here", prefix.c_str(),
              long(source->biWidth), long(source->biHeight), int(source->biBitCount));
    const LONG length = AVIStreamLength(stream);
    Check(length > 0, "%s: the stream holds %ld frames", prefix.c_str(), long(length));
    for (LONG i = 0; ready && i < length; ++i) {
        LONG bytes = 0;
        AVIStreamRead(stream, i, 1, nullptr, 0, &bytes, nullptr);
        std::vector<unsigned char> frame(bytes > 0 ? size_t(bytes) : 1, 0);
        hr = AVIStreamRead(stream, i, 1, frame.data(), bytes, &bytes, nullptr);
        std::vector<unsigned char> rgb(out->biSizeImage, 0);
        // A failed read is turned into a codec error, so the single check below covers reading,
        // decompressing and saving.
        const DWORD result = hr == AVIERR_OK
                                 ? ICDecompress(decoder, 0, source, frame.data(), out, rgb.data())
                                 : DWORD(ICERR_ERROR);
        const std::string bmp = directory + "\\" + prefix + "_" + std::to_string(i + 1) + ".bmp";
        Check(result == ICERR_OK && WriteBmp(bmp, *out, rgb.data()),
              "%s: frame %ld read through AVIFile (%ld bytes), decompressed, saved", prefix.c_str(),
              long(i), long(bytes));
    }
    if (decoder != nullptr) ICClose(decoder);
    AVIStreamRelease(stream);
    AVIFileRelease(file);
}

}  // namespace

int main(int argc, char** argv) {
    // The read mode needs its keyword and all four arguments after it, which with the program name
    // makes 6.
    const bool read = argc == 6 && std::strcmp(argv[1], "read") == 0;
    if (argc != 3 && !read) {
        std::fprintf(stderr,
                     "usage: %s <driver dll> <output directory>\n"
                     "       %s read <driver dll> <file.avi> <output directory> <prefix>\n",
                     argv[0], argv[0]);
        return 2;
    }
    // In read mode the keyword takes the first place and moves the driver path along by one.
    const std::string dll = argv[read ? 2 : 1];
    const char* handlers[] = {"trq4", "i420", "yuy2", "yvu9"};
    // All four tags go to the same driver, because a file given to the read mode may hold any of
    // these layouts.
    for (const char* h : handlers) {
        Check(ICInstall(ICTYPE_VIDEO, mmioFOURCC(h[0], h[1], h[2], h[3]),
                        reinterpret_cast<LPARAM>(dll.c_str()), nullptr, ICINSTALL_DRIVER) != FALSE,
              "ICInstall vidc.%s -> %s", h, dll.c_str());
    }
    AVIFileInit();
    if (read) {
        ReadForeignAvi(argv[3], argv[4], argv[5]);
    } else {
        const std::string directory = argv[2];
        const std::string path = directory + "\\tavrin.avi";
        // Clears away the file of an earlier run before a new one is written.
        DeleteFileA(path.c_str());
        // Reading back makes sense only for a completely written file; if WriteAvi failed, its own
        // failed check is already counted.
        if (WriteAvi(path)) ReadAvi(path, directory);
    }
    AVIFileExit();
    // Undoes the installs above. This comes after both paths have closed their codecs and AVIFile
    // has been shut down.
    for (const char* h : handlers) ICRemove(ICTYPE_VIDEO, mmioFOURCC(h[0], h[1], h[2], h[3]), 0);
    return tv::wincheck::Summary();
}
