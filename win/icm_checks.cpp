// SPDX-License-Identifier: MIT
// Runtime checks through the system's video compression manager (msvfw32). This file
// sees only the system's declarations, none of ours.
#include "win/icm_checks.h"

#include <windows.h>
// (after windows.h)
#include <mmsystem.h>
#include <vfw.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "tavrin/messages.h"
#include "win/test_pictures.h"
#include "win/version_resource.h"
#include "win/wine_cases.h"

namespace tv::wincheck {
namespace {

// What one codec is expected to report. CheckOpenAndInfo compares name, description and flags for
// exact equality; the handler is compared without regard to case.
struct CodecInfo {
    const char* handler;  // lower case, as the driver knows it
    const wchar_t* name;  // ICINFO szName
    const wchar_t* description;
    DWORD flags;  // ICINFO dwFlags
};

// Drives installing, opening, enumerating and removing, so a codec added here passes through all
// four. The frame checks take their handlers from win/wine_cases.h instead.
const CodecInfo kCodecs[] = {
    {"trq4", L"TRQ4", L"Tavrin Video (TRQ4)", VIDCF_QUALITY},
    {"i420", L"I420", L"Tavrin Video (I420)", 0},
    {"yuy2", L"YUY2", L"Tavrin Video (YUY2)", 0},
    {"yvu9", L"YVU9", L"Tavrin Video (YVU9)", 0},
};

// Puts the first character into the lowest byte; s needs at least four characters.
DWORD FourCC(const char* s) { return mmioFOURCC(s[0], s[1], s[2], s[3]); }

// Reads the lowest byte first, so 0x34717274 gives "trq4". Bytes outside printable ASCII become
// '.', which keeps a zero or garbage code readable in the report: 0 prints as "....".
std::string FourCCText(DWORD fcc) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = char((fcc >> (8 * i)) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return s;
}

// Compares byte by byte, so 'T' (0x54) matches 't' (0x74) while digits must be equal. The mask
// keeps each value within 0 to 255, the range tolower accepts.
bool SameFourCCIgnoringCase(DWORD a, DWORD b) {
    for (int i = 0; i < 4; ++i) {
        const int ca = std::tolower(int((a >> (8 * i)) & 0xFF));
        const int cb = std::tolower(int((b >> (8 * i)) & 0xFF));
        if (ca != cb) return false;
    }
    return true;
}

// Makes wide text printable for the reports. It stops at the terminator or after max characters,
// so a full szName of 16 is not read past its end; non-ASCII characters become '?'.
std::string Narrow(const wchar_t* w, size_t max) {
    std::string s;
    for (size_t i = 0; i < max && w[i] != 0; ++i) s += (w[i] < 0x80) ? char(w[i]) : '?';
    return s;
}

// Registers the same DLL under each of the four handlers. With ICINSTALL_DRIVER the manager takes
// the LPARAM as the driver's file name. A failed install is counted and the loop goes on.
void CheckInstall(const Context& context) {
    for (const CodecInfo& codec : kCodecs) {
        const BOOL installed = ICInstall(ICTYPE_VIDEO, FourCC(codec.handler),
                                         reinterpret_cast<LPARAM>(context.driverPath.c_str()),
                                         nullptr, ICINSTALL_DRIVER);
        Check(installed != FALSE, "ICInstall vidc.%s -> %s", codec.handler,
              context.driverPath.c_str());
    }
}

void CheckOpenAndInfo() {
    for (const CodecInfo& codec : kCodecs) {
        HIC hic = ICOpen(ICTYPE_VIDEO, FourCC(codec.handler), ICMODE_QUERY);
        // A codec that does not open fails this one check and is skipped; the others are still
        // examined.
        if (!Check(hic != nullptr, "ICOpen vidc.%s", codec.handler)) continue;

        ICINFO info;
        // Zeroed so that after a failed ICGetInfo the checks below compare with zeros and empty
        // strings instead of stack contents.
        std::memset(&info, 0, sizeof info);
        // ICGetInfo answers with the number of bytes it copied, hence the comparison with the
        // structure's size and not with ICERR_OK.
        const LRESULT got = ICGetInfo(hic, &info, sizeof info);
        Check(got == LRESULT(sizeof info), "%s: ICGetInfo returns %d (got %ld)", codec.handler,
              int(sizeof info), long(got));
        Check(info.fccType == ICTYPE_VIDEO, "%s: ICGetInfo type vidc (got %s)", codec.handler,
              FourCCText(info.fccType).c_str());
        // The case is ignored because the table holds handlers in lower case and the reported code
        // may use capitals.
        Check(SameFourCCIgnoringCase(info.fccHandler, FourCC(codec.handler)),
              "%s: ICGetInfo handler (got %s)", codec.handler, FourCCText(info.fccHandler).c_str());
        Check(info.dwFlags == codec.flags, "%s: ICGetInfo flags 0x%lx (got 0x%lx)", codec.handler,
              static_cast<unsigned long>(codec.flags), static_cast<unsigned long>(info.dwFlags));
        Check(info.dwVersion == 0x40000, "%s: ICGetInfo version 0x40000 (got 0x%lx)", codec.handler,
              static_cast<unsigned long>(info.dwVersion));
        Check(info.dwVersionICM == ICVERSION, "%s: ICGetInfo ICM version 0x104 (got 0x%lx)",
              codec.handler, static_cast<unsigned long>(info.dwVersionICM));
        Check(std::wcscmp(info.szName, codec.name) == 0, "%s: ICGetInfo name \"%s\" (got \"%s\")",
              codec.handler, Narrow(codec.name, 16).c_str(), Narrow(info.szName, 16).c_str());
        Check(std::wcscmp(info.szDescription, codec.description) == 0,
              "%s: ICGetInfo description \"%s\" (got \"%s\")", codec.handler,
              Narrow(codec.description, 128).c_str(), Narrow(info.szDescription, 128).c_str());

        // This and the next call only ask whether there is a dialog and open none, so the program
        // can run unattended.
        Check(ICQueryAbout(hic), "%s: ICQueryAbout answers that there is an about box",
              codec.handler);
        Check(!ICQueryConfigure(hic), "%s: ICQueryConfigure answers that there is no dialog",
              codec.handler);
        const LRESULT closed = ICClose(hic);
        Check(closed == ICERR_OK, "%s: ICClose (got %ld)", codec.handler, long(closed));
    }
}

// The DLL's version resource, as Explorer reads it, carries the version its codecs report.
void CheckVersionResource(const Context& context) {
    HIC hic = ICOpen(ICTYPE_VIDEO, FourCC("trq4"), ICMODE_QUERY);
    if (!Check(hic != nullptr, "ICOpen vidc.trq4 for the version")) return;
    ICINFO info;
    std::memset(&info, 0, sizeof info);
    // The result is not checked here, as CheckOpenAndInfo has done that for trq4; on failure the
    // version passed on would be 0.
    ICGetInfo(hic, &info, sizeof info);
    ICClose(hic);
    // With 64 bits this is "tavrin64.dll".
    const std::string fileName = "tavrin" + std::to_string(context.bits) + ".dll";
    // Check is passed in as the reporter, so these results go into the same tally.
    tv::winversion::CheckVersionResource(Check, context.driverPath, fileName, info.dwVersion);
}

// ICInfo takes a small number in place of a handler as an index into the installed codecs. The
// list may hold codecs of other drivers too, so the test is that ours are among them, not that the
// lists are equal.
void CheckEnumeration() {
    std::vector<DWORD> found;
    // The first index that ICInfo refuses ends the loop; 256 bounds it in case none is refused.
    for (DWORD i = 0; i < 256; ++i) {
        ICINFO info;
        std::memset(&info, 0, sizeof info);
        info.dwSize = sizeof info;
        if (!ICInfo(ICTYPE_VIDEO, i, &info)) break;
        found.push_back(info.fccHandler);
    }
    for (const CodecInfo& codec : kCodecs) {
        bool listed = false;
        for (DWORD fcc : found)
            listed = listed || SameFourCCIgnoringCase(fcc, FourCC(codec.handler));
        Check(listed, "ICInfo enumeration lists vidc.%s (%u video codecs listed)", codec.handler,
              unsigned(found.size()));
    }
}

// Undoes CheckInstall. It has to run after every check that opens a codec by its handler.
void CheckRemove() {
    for (const CodecInfo& codec : kCodecs) {
        Check(ICRemove(ICTYPE_VIDEO, FourCC(codec.handler), 0) != FALSE, "ICRemove vidc.%s",
              codec.handler);
    }
}

// ---- compression and decompression against the native build's bytes ---------------------

bool ReadFile(const std::string& path, std::vector<unsigned char>& bytes) {
    // Cleared first, so a file that cannot be opened leaves bytes empty and returns false. An
    // empty file returns true, also with no bytes. Inside this namespace the name hides the Win32
    // ReadFile.
    bytes.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    unsigned char chunk[65536];
    size_t n;
    // Reads until fread gives nothing more, so the file's size need not be known beforehand.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}

// "identical" or where and how much the two differ.
std::string Compare(const void* got, size_t gotSize, const std::vector<unsigned char>& want) {
    const unsigned char* g = static_cast<const unsigned char*>(got);
    // Sizes are settled first, so the loop below can index both sides with one counter.
    if (gotSize != want.size()) {
        return "size " + std::to_string(gotSize) + ", native " + std::to_string(want.size());
    }
    // gotSize is no valid index, so it serves as "no difference yet". Got 1, 2, 3 against native
    // 1, 5, 4 gives "2 bytes differ, first at 1 (2, native 5)".
    size_t first = gotSize, count = 0;
    for (size_t i = 0; i < gotSize; ++i) {
        if (g[i] != want[i]) {
            if (first == gotSize) first = i;
            ++count;
        }
    }
    if (count == 0) return "identical";
    char text[96];
    std::snprintf(text, sizeof text, "%u bytes differ, first at %u (%u, native %u)",
                  unsigned(count), unsigned(first), unsigned(g[first]), unsigned(want[first]));
    return text;
}

// An uncompressed RGB header. A negative height keeps its sign in biHeight, but the size uses its
// absolute value: -120 and 120 rows give the same biSizeImage.
BITMAPINFOHEADER RgbHeader(int width, int height, int bits) {
    BITMAPINFOHEADER h;
    std::memset(&h, 0, sizeof h);
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bits);
    h.biCompression = BI_RGB;
    h.biSizeImage =
        DWORD(tv::testpic::BitmapStride(width, bits) * size_t(height < 0 ? -height : height));
    return h;
}

// A view into the vector, not a copy: the vector needs at least sizeof(BITMAPINFOHEADER) bytes,
// and the pointer is no longer valid once the vector reallocates.
BITMAPINFOHEADER* Header(std::vector<unsigned char>& bytes) {
    return reinterpret_cast<BITMAPINFOHEADER*>(bytes.data());
}

// Leaves the instance at quality 4321. CheckFrameCase goes on with the same instance and
// compresses at 10000, so its later ICM_GETQUALITY check can tell the frame's quality from the one
// set here.
void CheckQualityCalls(HIC hic, const char* name) {
    DWORD dwICValue = 0;  // the name ICGetDefaultQuality uses
    // A macro of vfw.h: it has the codec write into dwICValue and then yields that variable, so
    // the local must keep its name.
    const DWORD defaultQuality = ICGetDefaultQuality(hic);
    Check(defaultQuality == 10000, "%s: ICGetDefaultQuality 10000 (got %lu)", name,
          static_cast<unsigned long>(defaultQuality));
    DWORD quality = 0;
    const LRESULT set = ICSendMessage(hic, ICM_SETQUALITY, 4321, 0);
    const LRESULT got = ICSendMessage(hic, ICM_GETQUALITY, DWORD_PTR(&quality), sizeof quality);
    Check(set == ICERR_OK && got == ICERR_OK && quality == 4321,
          "%s: ICM_SETQUALITY 4321, then ICM_GETQUALITY reports it (got %lu)", name,
          static_cast<unsigned long>(quality));
    const LRESULT stateSize = ICGetStateSize(hic);
    unsigned char state[8] = {};
    const LRESULT stateGot = ICGetState(hic, state, sizeof state);
    DWORD stateQuality;
    // The state is the four characters followed by the quality as a DWORD: 4321 is 0x10E1, stored
    // as E1 10 00 00. memcpy reads it without asking anything of the array's alignment.
    std::memcpy(&stateQuality, state + 4, 4);
    Check(stateSize == 8 && stateGot == 8 && std::memcmp(state, "trq4", 4) == 0 &&
              stateQuality == 4321,
          "%s: ICGetState gives 8 bytes: trq4 and the quality (size %ld, quality %lu)", name,
          long(stateSize), static_cast<unsigned long>(stateQuality));
}

// What a player does with a frame it knows only by its format: ask the manager for any
// decompressor that takes it, or have the manager decompress the one image itself.
void CheckFindingTheDecoder(const std::string& name, std::vector<unsigned char> source,
                            std::vector<unsigned char> outFormat, std::vector<unsigned char>& frame,
                            const std::vector<unsigned char>& wantRgb) {
    // Handler 0 leaves the choice to the manager, which looks for an installed decompressor that
    // takes both formats.
    HIC found = ICDecompressOpen(ICTYPE_VIDEO, 0, Header(source), Header(outFormat));
    ICINFO info;
    std::memset(&info, 0, sizeof info);
    if (found != nullptr) ICGetInfo(found, &info, sizeof info);
    Check(found != nullptr && SameFourCCIgnoringCase(info.fccHandler, FourCC("trq4")),
          "%s: ICDecompressOpen with no handler finds vidc.trq4 (got %s)", name.c_str(),
          found != nullptr ? FourCCText(info.fccHandler).c_str() : "none");
    if (found != nullptr) ICClose(found);

    // With a null HIC the manager finds the decompressor itself. It returns a global memory handle
    // that the caller has to free.
    HANDLE image = ICImageDecompress(nullptr, 0, reinterpret_cast<LPBITMAPINFO>(source.data()),
                                     frame.data(), reinterpret_cast<LPBITMAPINFO>(outFormat.data()));
    // Stays as it is when no image comes back, and fails the check below because it is not
    // "identical".
    std::string diff = "no image";
    if (image != nullptr) {
        const auto* dib = static_cast<const unsigned char*>(GlobalLock(image));
        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
        // A packed DIB: header, colour table (biClrUsed entries, or the full table of
        // the depth when 0), pixels.
        size_t colours = header->biClrUsed;
        // An 8-bit image with biClrUsed 0 has 256 entries, so its pixels start at 40 + 1024 = 1064
        // after a 40-byte header; a 24-bit one with 0 has no table and they start at 40.
        if (colours == 0 && header->biBitCount <= 8) colours = size_t(1) << header->biBitCount;
        const size_t offset = header->biSize + colours * 4;
        diff = Compare(dib + offset, wantRgb.size(), wantRgb);
        GlobalUnlock(image);
        GlobalFree(image);
    }
    Check(diff == "identical", "%s: ICImageDecompress gives the native pixels (%s)", name.c_str(),
          diff.c_str());
}

// The private YCbCr switch through ICSendMessage, then the frame into a YUY2 destination.
void CheckYcbcrDecompress(const std::string& name, DWORD fcc, const std::string& base,
                          std::vector<unsigned char> source, const std::vector<unsigned char>& frame) {
    std::vector<unsigned char> want;
    // Returns without a message, because the native program writes .yuy2 files for 24-bit cases
    // only.
    if (!ReadFile(base + ".yuy2", want)) return;
    // A separate instance, so the switch is not sent to the one the caller still has open.
    HIC hic = ICOpen(ICTYPE_VIDEO, fcc, ICMODE_DECOMPRESS);
    if (!Check(hic != nullptr, "%s: ICOpen for YCbCr decompression", name.c_str())) return;
    const LRESULT on = ICSendMessage(hic, ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON, 0);
    // The result is not looked at, since not every codec has this check to turn off.
    ICSendMessage(hic, ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF, 0);
    const BITMAPINFOHEADER* src = Header(source);
    BITMAPINFOHEADER out{};
    out.biSize = sizeof out;
    out.biWidth = src->biWidth;
    // This header mirrors the one in YcbcrCase of win/golden_native.cpp; a change to either has to
    // be made in both.
    out.biHeight = -src->biHeight;
    out.biPlanes = 1;
    out.biBitCount = 16;
    out.biCompression = mmioFOURCC('Y', 'U', 'Y', '2');
    out.biSizeImage = tv::wincases::Yuy2Bytes(src->biWidth, src->biHeight);
    const LRESULT query = ICDecompressQuery(hic, Header(source), &out);
    std::vector<unsigned char> yuy2(out.biSizeImage, tv::wincases::kFill);
    const DWORD decompressed =
        ICDecompress(hic, 0, Header(source), const_cast<unsigned char*>(frame.data()), &out, yuy2.data());
    // Compared even when a call above failed, so that the one check below can report the three
    // results and the difference together.
    const std::string diff = Compare(yuy2.data(), yuy2.size(), want);
    Check(on == ICERR_OK && query == ICERR_OK && decompressed == ICERR_OK && diff == "identical",
          "%s: ICSendMessage turns the YCbCr switch on and ICDecompress to YUY2 gives the native "
          "planes (%ld, %ld, %ld; %s)",
          name.c_str(), long(on), long(query), long(LONG(decompressed)), diff.c_str());
    ICClose(hic);
}

// Compresses the case's picture and compares with the native format and frame, then decompresses
// the native frame with a new instance. Files that the native program did not write skip the
// checks that need them, which count as neither passed nor failed.
void CheckFrameCase(const Context& context, const tv::wincases::FrameCase& c) {
    const std::string name = tv::wincases::Name(c);
    const std::string base = context.expectedDir + "\\" + name;
    std::vector<unsigned char> wantFormat, wantFrame, wantRgb;
    if (!ReadFile(base + ".format", wantFormat) || !ReadFile(base + ".frame", wantFrame)) {
        std::printf("skip %s: the native build wrote no frame\n", name.c_str());
        return;
    }
    const DWORD fcc = FourCC(c.handler);
    BITMAPINFOHEADER in = RgbHeader(c.width, c.height, c.bits);
    std::vector<unsigned char> picture =
        tv::testpic::MakeCasePicture(c.width, c.height, c.bits, int(c.seed));

    // Compression, as an application would go about it.
    HIC hic = ICOpen(ICTYPE_VIDEO, fcc, ICMODE_COMPRESS);
    if (!Check(hic != nullptr, "%s: ICOpen for compression", name.c_str())) return;
    // Runs before the compression because it changes the instance's quality, and only for a case
    // whose own quality differs from the 4321 it sets.
    if (std::strcmp(c.handler, "trq4") == 0 && c.quality == 10000)
        CheckQualityCalls(hic, name.c_str());
    // A null output format asks whether the codec can compress this input at all.
    Check(ICCompressQuery(hic, &in, nullptr) == ICERR_OK, "%s: ICCompressQuery", name.c_str());
    const LRESULT formatSize = ICCompressGetFormatSize(hic, &in);
    // An error comes back as a negative number, so the comparison is signed: -2 gives a buffer of
    // one plain header, which the next call can still fill and the check then reports.
    std::vector<unsigned char> format(formatSize >= LRESULT(sizeof(BITMAPINFOHEADER))
                                          ? size_t(formatSize)
                                          : sizeof(BITMAPINFOHEADER),
                                      0);
    const LRESULT formatResult = ICCompressGetFormat(hic, &in, Header(format));
    Check(formatResult == ICERR_OK &&
              Compare(format.data(), format.size(), wantFormat) == "identical",
          "%s: ICCompressGetFormat as native (%ld; %s)", name.c_str(), long(formatResult),
          Compare(format.data(), format.size(), wantFormat).c_str());
    const DWORD maxSize = ICCompressGetSize(hic, &in, Header(format));
    Check(maxSize >= wantFrame.size(), "%s: ICCompressGetSize %lu holds the frame of %u bytes",
          name.c_str(), static_cast<unsigned long>(maxSize), unsigned(wantFrame.size()));
    // The larger of the two sizes, so that a native-sized frame fits even when ICCompressGetSize
    // answered too low.
    std::vector<unsigned char> frame(std::max<size_t>(maxSize, wantFrame.size()), 0);
    DWORD ckid = 0, flags = 0;
    // No previous frame is passed, so the result must stand alone as a key frame; the two zeros
    // after the flags are the frame number and no limit on the size.
    const DWORD compressed = ICCompress(hic, 0, Header(format), frame.data(), &in, picture.data(),
                                        &ckid, &flags, 0, 0, c.quality, nullptr, nullptr);
    // ICCompress leaves the compressed size in biSizeImage, so only that many bytes of the larger
    // buffer are compared.
    const std::string frameDiff = Compare(frame.data(), Header(format)->biSizeImage, wantFrame);
    Check(compressed == ICERR_OK && frameDiff == "identical",
          "%s: ICCompress at quality %u gives the native frame (%ld; %s)", name.c_str(),
          unsigned(c.quality), long(LONG(compressed)), frameDiff.c_str());
    Check(ckid == cktypeDIBcompressed && flags == AVIIF_KEYFRAME,
          "%s: ICCompress reports a key frame of type dc (ckid 0x%lx, flags 0x%lx)", name.c_str(),
          static_cast<unsigned long>(ckid), static_cast<unsigned long>(flags));
    // This instance compressed with c.quality as an argument; ICM_GETQUALITY must now report that
    // value, even where CheckQualityCalls had set 4321.
    if (std::strcmp(c.handler, "trq4") == 0) {
        DWORD quality = 0;
        ICSendMessage(hic, ICM_GETQUALITY, DWORD_PTR(&quality), sizeof quality);
        Check(quality == c.quality, "%s: the frame's quality stays the instance's (got %lu)",
              name.c_str(), static_cast<unsigned long>(quality));
    }
    ICClose(hic);

    // Decompression of the native frame.
    if (!ReadFile(base + ".rgb", wantRgb)) {
        std::printf("skip %s: the native build wrote no decompressed bitmap\n", name.c_str());
        return;
    }
    hic = ICOpen(ICTYPE_VIDEO, fcc, ICMODE_DECOMPRESS);
    if (!Check(hic != nullptr, "%s: ICOpen for decompression", name.c_str())) return;
    // Starts from the native format and frame, not from what was compressed above, so a difference
    // in compression does not show up a second time here.
    std::vector<unsigned char> source = wantFormat;
    // The .format file was saved before the native compression, so the frame's real size is filled
    // in here.
    Header(source)->biSizeImage = DWORD(wantFrame.size());
    const LRESULT outSize = ICDecompressGetFormatSize(hic, Header(source));
    // The same guard as for the compressed format: an error still leaves room for one header.
    std::vector<unsigned char> outFormat(
        outSize >= LRESULT(sizeof(BITMAPINFOHEADER)) ? size_t(outSize) : sizeof(BITMAPINFOHEADER), 0);
    const LRESULT outResult = ICDecompressGetFormat(hic, Header(source), Header(outFormat));
    const BITMAPINFOHEADER* out = Header(outFormat);
    // TRQ4 is expected to give back the depth of the picture it was made from; the other codecs
    // give 24 bits whatever the input was.
    const int wantBits = std::strcmp(c.handler, "trq4") == 0 ? c.bits : 24;
    Check(outResult == ICERR_OK && out->biCompression == BI_RGB && out->biBitCount == wantBits &&
              out->biSizeImage == wantRgb.size(),
          "%s: ICDecompressGetFormat gives %d-bit RGB of %u bytes (%ld; %d-bit, %lu bytes)",
          name.c_str(), wantBits, unsigned(wantRgb.size()), long(outResult), int(out->biBitCount),
          static_cast<unsigned long>(out->biSizeImage));
    // Large enough for both the reported and the native size, so the decompression and the
    // comparison stay inside the buffer if they disagree.
    std::vector<unsigned char> rgb(std::max<size_t>(out->biSizeImage, wantRgb.size()),
                                   tv::wincases::kFill);
    const DWORD decompressed =
        ICDecompress(hic, 0, Header(source), wantFrame.data(), Header(outFormat), rgb.data());
    const std::string rgbDiff = Compare(rgb.data(), out->biSizeImage, wantRgb);
    Check(decompressed == ICERR_OK && rgbDiff == "identical",
          "%s: ICDecompress to %d-bit RGB gives the native pixels (%ld; %s)", name.c_str(),
          wantBits, long(LONG(decompressed)), rgbDiff.c_str());

    // The other handlers are left out because that function expects the manager to find trq4.
    if (std::strcmp(c.handler, "trq4") == 0)
        CheckFindingTheDecoder(name, source, outFormat, wantFrame, wantRgb);
    CheckYcbcrDecompress(name, fcc, base, source, wantFrame);

    std::vector<unsigned char> wantPalette;
    // Only 8-bit cases have a .palette file, so its absence is normal and prints nothing.
    if (ReadFile(base + ".palette", wantPalette)) {
        // Built as on the native side: the 40-byte header, then 1024 zero bytes for the codec to
        // fill. All 1064 bytes are compared.
        std::vector<unsigned char> palette(40 + 256 * 4, 0);
        std::memcpy(palette.data(), outFormat.data(), 40);
        std::vector<unsigned char> paletteSource = source;
        const LRESULT got = ICDecompressGetPalette(hic, Header(paletteSource), Header(palette));
        const std::string diff = Compare(palette.data(), palette.size(), wantPalette);
        Check(got == ICERR_OK && diff == "identical",
              "%s: ICDecompressGetPalette gives the native palette (%ld; %s)", name.c_str(),
              long(got), diff.c_str());
    }
    ICClose(hic);
}

// Compresses three pictures with one instance, then draws them with another into a bitmap of twice
// the height. The seeds, fill and rectangles match WeaveCase in win/golden_native.cpp, without
// which the pixels could not be compared.
void CheckWeaveCase(const Context& context, const tv::wincases::WeaveCase& c) {
    const std::string name = tv::wincases::Name(c);
    std::vector<unsigned char> wantRgb;
    if (!ReadFile(context.expectedDir + "\\" + name + ".rgb", wantRgb)) {
        std::printf("skip %s: the native build wrote no woven bitmap\n", name.c_str());
        return;
    }
    HIC hic = ICOpen(ICTYPE_VIDEO, FourCC("trq4"), ICMODE_COMPRESS);
    if (!Check(hic != nullptr, "%s: ICOpen for compression", name.c_str())) return;
    BITMAPINFOHEADER in = RgbHeader(c.width, c.height, c.bits);
    std::vector<unsigned char> format(ICCompressGetFormatSize(hic, &in), 0);
    ICCompressGetFormat(hic, &in, Header(format));
    const DWORD maxSize = ICCompressGetSize(hic, &in, Header(format));
    std::vector<std::vector<unsigned char>> frames;
    bool compressed = true;
    for (DWORD i = 0; i < 3; ++i) {
        std::vector<unsigned char> picture =
            tv::testpic::MakeCasePicture(c.width, c.height, c.bits, int(c.seed + i));
        std::vector<unsigned char> frame(maxSize, 0);
        DWORD ckid = 0, flags = 0;
        // After the first failure the remaining calls are skipped; the check after the loop then
        // returns before any frame is used.
        compressed = compressed &&
                     ICCompress(hic, 0, Header(format), frame.data(), &in, picture.data(), &ckid,
                                &flags, LONG(i), 0, c.quality, nullptr, nullptr) == ICERR_OK;
        frames.push_back(frame);
    }
    ICClose(hic);
    if (!Check(compressed, "%s: three frames compressed", name.c_str())) return;

    hic = ICOpen(ICTYPE_VIDEO, FourCC("trq4"), ICMODE_DECOMPRESS);
    if (!Check(hic != nullptr, "%s: ICOpen for decompression", name.c_str())) return;
    // The bitmap has 2 * c.height rows, yet the destination rectangles below are only c.height
    // high: the doubled bitmap is what makes room for weaving.
    BITMAPINFOHEADER out = RgbHeader(c.width, 2 * c.height, c.bits);
    std::vector<unsigned char> rgb(out.biSizeImage, tv::wincases::kFill);
    BITMAPINFOHEADER* src = Header(format);
    const LRESULT begun = ICDecompressExBegin(hic, 0, src, nullptr, 0, 0, c.width, c.height, &out,
                                              nullptr, 0, 0, c.width, c.height);
    std::vector<LRESULT> results;
    std::vector<unsigned char> afterFirst;
    // The results are collected and judged together at the end, so the sequence runs through even
    // if one call fails.
    for (size_t i = 0; i < frames.size(); ++i) {
        results.push_back(ICDecompressEx(hic, 0, src, frames[i].data(), 0, 0, c.width, c.height,
                                         &out, rgb.data(), 0, 0, c.width, c.height));
        // Kept to compare with the bitmap after the second frame, which must not change it.
        if (i == 0) afterFirst = rgb;
        if (i == 1) {
            Check(rgb == afterFirst, "%s: the second field draws nothing", name.c_str());
        }
    }
    // A frame in a hurry draws nothing (the sequence stays as it is).
    const std::vector<unsigned char> woven = rgb;
    // Sent before ICDecompressExEnd, while the sequence is still open. The native run has no such
    // call, so if it drew anything the comparison with the native pixels below would suffer too.
    const LRESULT hurried =
        ICDecompressEx(hic, ICDECOMPRESS_HURRYUP, src, frames[0].data(), 0, 0, c.width, c.height,
                       &out, rgb.data(), 0, 0, c.width, c.height);
    Check(hurried == ICERR_OK && rgb == woven,
          "%s: ICDecompressEx with ICDECOMPRESS_HURRYUP leaves the bitmap alone (%ld)",
          name.c_str(), long(hurried));
    const LRESULT ended = ICDecompressExEnd(hic);
    const std::string diff = Compare(rgb.data(), rgb.size(), wantRgb);
    // results has exactly three entries here, one for each frame pushed above.
    Check(begun == ICERR_OK && ended == ICERR_OK && results[0] == ICERR_OK &&
              results[1] == ICERR_OK && results[2] == ICERR_OK && diff == "identical",
          "%s: ICDecompressEx of three frames into a %dx%d %d-bit bitmap weaves the native "
          "pixels (begin %ld, end %ld; %s)",
          name.c_str(), c.width, 2 * c.height, c.bits, long(begun), long(ended), diff.c_str());
    ICClose(hic);
}

// Filled by the callback and by CheckStatusCallback in turn, so the order of lines is the order of
// events.
std::string statusLog;
char statusPhase = 'c';

// Must write the same text as its counterpart in win/golden_native.cpp, since the logs are
// compared character by character. stopAtProgress is the value given to ICSetStatusProc; when it
// is not 0, progress messages are answered with 1 to ask for a stop.
LONG CALLBACK RecordStatus(LPARAM stopAtProgress, UINT message, LONG value) {
    statusLog += std::string(1, statusPhase) + " " + std::to_string(message) + " " +
                 std::to_string(value) + "\n";
    return (stopAtProgress != 0 && message == ICSTATUS_STATUS) ? 1 : 0;
}

// The status callback through the manager: the same calls, in the same order, as in
// the native build (this also holds the callback's calling convention to the system's).
void CheckStatusCallback(const Context& context) {
    const tv::wincases::FrameCase& c = tv::wincases::kStatusCase;
    const std::string name = tv::wincases::StatusName();
    std::vector<unsigned char> want;
    if (!ReadFile(context.expectedDir + "\\" + name + ".txt", want)) {
        std::printf("skip %s: the native build wrote no status calls\n", name.c_str());
        return;
    }
    HIC hic = ICOpen(ICTYPE_VIDEO, FourCC(c.handler), ICMODE_COMPRESS);
    if (!Check(hic != nullptr, "%s: ICOpen", name.c_str())) return;
    BITMAPINFOHEADER in = RgbHeader(c.width, c.height, c.bits);
    std::vector<unsigned char> picture =
        tv::testpic::MakeCasePicture(c.width, c.height, c.bits, int(c.seed));
    std::vector<unsigned char> format(ICCompressGetFormatSize(hic, &in), 0);
    ICCompressGetFormat(hic, &in, Header(format));
    const DWORD maxSize = ICCompressGetSize(hic, &in, Header(format));
    std::vector<unsigned char> frame(maxSize, 0), partial(maxSize, 0);
    // Copied before the first compression, so the stopped run starts from the untouched format and
    // cannot alter the one that describes the complete frame.
    std::vector<unsigned char> partialFormat = format;
    statusLog.clear();
    // The same order as in the native program: the full compression, then the one that is stopped.
    for (char phase : {'c', 'a'}) {
        statusPhase = phase;
        ICSetStatusProc(hic, 0, phase == 'a' ? 1 : 0, RecordStatus);
        DWORD ckid = 0, flags = 0;
        // ICCompress returns a DWORD. Without the cast to LONG, an error of -10 would be logged as
        // 4294967286 in a 64-bit program and not match the native text.
        const LRESULT r =
            LONG(phase == 'c'
                     ? ICCompress(hic, 0, Header(format), frame.data(), &in, picture.data(), &ckid,
                                  &flags, 0, 0, c.quality, nullptr, nullptr)
                     : ICCompress(hic, 0, Header(partialFormat), partial.data(), &in,
                                  picture.data(), &ckid, &flags, 0, 0, c.quality, nullptr, nullptr));
        statusLog += std::string(1, phase) + " result " + std::to_string(r) + "\n";
    }
    // Set before the calls below, so their callbacks are logged as decompression. The new
    // ICSetStatusProc also takes back the request to stop.
    statusPhase = 'd';
    ICSetStatusProc(hic, 0, 0, RecordStatus);
    std::vector<unsigned char> outFormat(ICDecompressGetFormatSize(hic, Header(format)), 0);
    ICDecompressGetFormat(hic, Header(format), Header(outFormat));
    std::vector<unsigned char> rgb(Header(outFormat)->biSizeImage, tv::wincases::kFill);
    const LRESULT r =
        LONG(ICDecompress(hic, 0, Header(format), frame.data(), Header(outFormat), rgb.data()));
    statusLog += "d result " + std::to_string(r) + "\n";
    ICClose(hic);
    const std::string got(statusLog);
    const std::string expected(want.begin(), want.end());
    size_t lines = 0;
    // Each log entry ends in one newline, so this counts the three result lines along with the
    // callback's calls.
    for (char ch : got) lines += ch == '\n';
    // On a difference the whole log is printed, as the text itself shows which call is missing,
    // extra or out of order.
    Check(got == expected,
          "%s: the status callback gets the native build's %u calls and results (%s)", name.c_str(),
          unsigned(lines), got == expected ? "identical" : got.c_str());
}

// Without an expected directory there is nothing to compare with, so all frame, weave and status
// checks are skipped while the rest of the program still runs.
void CheckFrames(const Context& context) {
    if (context.expectedDir.empty()) {
        std::printf("skip compression and decompression: no expected directory given\n");
        return;
    }
    for (const auto& c : tv::wincases::kFrameCases) CheckFrameCase(context, c);
    for (const auto& c : tv::wincases::kWeaveCases) CheckWeaveCase(context, c);
    CheckStatusCallback(context);
}

}  // namespace

// Installation comes first because the later steps open the codecs through the manager by their
// handlers, and removal last for the same reason. No step stops the sequence: failures are
// gathered in the tally, so removal is attempted even after failed checks.
void RunIcmChecks(const Context& context) {
    CheckInstall(context);
    CheckOpenAndInfo();
    CheckVersionResource(context);
    CheckEnumeration();
    CheckFrames(context);
    CheckRemove();
}

}  // namespace tv::wincheck
