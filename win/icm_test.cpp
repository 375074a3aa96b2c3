// SPDX-License-Identifier: MIT
// An ordinary Windows application that uses the library the way any program would:
// through the system's video compression manager. It installs the driver DLL named on
// the command line under the four handlers, opens each, and checks what the manager
// reports. Every check prints one line; the last line is "N passed, M failed".
//
//   tavrin_icm_test.exe <driver dll path> [<directory of expected bytes>]
//
// Our own declarations of the platform's records come first, the system's headers
// after them (they define many of the same names as macros); the static_asserts below
// hold our records to the system's layouts.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/types.h"
#include "win/check.h"
#include "win/our_constants.h"

#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>

#include "win/icm_checks.h"

// ---- record layouts ------------------------------------------------------------------

#define TV_SAME_RECORD(ours, theirs)                                    \
    static_assert(sizeof(tv::ours) == sizeof(::theirs), #ours " size"); \
    static_assert(alignof(tv::ours) == alignof(::theirs), #ours " alignment")
// Offsets and sizes are compared per field because equal record sizes prove little: two fields of
// the same width could trade places and the size and alignment asserts would still hold. Types are
// not compared, so a signed field against an unsigned one of the same width passes.
#define TV_SAME_FIELD(ours, theirs, field)                                \
    static_assert(offsetof(tv::ours, field) == offsetof(::theirs, field), \
                  #ours "." #field " offset");                            \
    static_assert(sizeof(tv::ours::field) == sizeof(::theirs::field), #ours "." #field " size")

TV_SAME_RECORD(BITMAPINFOHEADER, BITMAPINFOHEADER);
TV_SAME_FIELD(BITMAPINFOHEADER, BITMAPINFOHEADER, biSize);
TV_SAME_FIELD(BITMAPINFOHEADER, BITMAPINFOHEADER, biWidth);
TV_SAME_FIELD(BITMAPINFOHEADER, BITMAPINFOHEADER, biHeight);
TV_SAME_FIELD(BITMAPINFOHEADER, BITMAPINFOHEADER, biPlanes);
TV_SAME_FIELD(BITMAPINFOHEADER, BITMAPINFOHEADER, biBitCount);
TV_SAME_FIELD(BITMAPINFOHEADER, BITMAPINFOHEADER, biCompression);
TV_SAME_FIELD(BITMAPINFOHEADER, BITMAPINFOHEADER, biSizeImage);
TV_SAME_FIELD(BITMAPINFOHEADER, BITMAPINFOHEADER, biXPelsPerMeter);
TV_SAME_FIELD(BITMAPINFOHEADER, BITMAPINFOHEADER, biYPelsPerMeter);
TV_SAME_FIELD(BITMAPINFOHEADER, BITMAPINFOHEADER, biClrUsed);
TV_SAME_FIELD(BITMAPINFOHEADER, BITMAPINFOHEADER, biClrImportant);

// The four members are one byte each, so only the offset asserts catch a wrong colour order;
// swapping blue and red would leave size and alignment unchanged.
TV_SAME_RECORD(RGBQUAD, RGBQUAD);
TV_SAME_FIELD(RGBQUAD, RGBQUAD, rgbBlue);
TV_SAME_FIELD(RGBQUAD, RGBQUAD, rgbGreen);
TV_SAME_FIELD(RGBQUAD, RGBQUAD, rgbRed);
TV_SAME_FIELD(RGBQUAD, RGBQUAD, rgbReserved);

// The system declares bmiColors with one element, so our array must have one as well: 40 bytes of
// header and 4 of colour make 44.
TV_SAME_RECORD(BITMAPINFO, BITMAPINFO);
TV_SAME_FIELD(BITMAPINFO, BITMAPINFO, bmiHeader);
TV_SAME_FIELD(BITMAPINFO, BITMAPINFO, bmiColors);

TV_SAME_RECORD(ICOPEN, ICOPEN);
TV_SAME_FIELD(ICOPEN, ICOPEN, dwSize);
TV_SAME_FIELD(ICOPEN, ICOPEN, fccType);
TV_SAME_FIELD(ICOPEN, ICOPEN, fccHandler);
TV_SAME_FIELD(ICOPEN, ICOPEN, dwVersion);
TV_SAME_FIELD(ICOPEN, ICOPEN, dwFlags);
// An LRESULT in the system's record, so as wide as a pointer. Five DWORDs end at byte 20; a 32-bit
// build puts dwError there, a 64-bit build pads to 24.
TV_SAME_FIELD(ICOPEN, ICOPEN, dwError);
TV_SAME_FIELD(ICOPEN, ICOPEN, pV1Reserved);
TV_SAME_FIELD(ICOPEN, ICOPEN, pV2Reserved);
TV_SAME_FIELD(ICOPEN, ICOPEN, dnDevNode);

TV_SAME_RECORD(ICINFO, ICINFO);
TV_SAME_FIELD(ICINFO, ICINFO, dwSize);
TV_SAME_FIELD(ICINFO, ICINFO, fccType);
TV_SAME_FIELD(ICINFO, ICINFO, fccHandler);
TV_SAME_FIELD(ICINFO, ICINFO, dwFlags);
TV_SAME_FIELD(ICINFO, ICINFO, dwVersion);
TV_SAME_FIELD(ICINFO, ICINFO, dwVersionICM);
// The three strings are WCHAR arrays of 16, 128 and 128 elements. They start at bytes 24, 56 and
// 312, and the record ends at 568 in both widths.
TV_SAME_FIELD(ICINFO, ICINFO, szName);
TV_SAME_FIELD(ICINFO, ICINFO, szDescription);
TV_SAME_FIELD(ICINFO, ICINFO, szDriver);

TV_SAME_RECORD(ICCOMPRESS, ICCOMPRESS);
TV_SAME_FIELD(ICCOMPRESS, ICCOMPRESS, dwFlags);
// The first pointer after a lone DWORD: offset 4 in a 32-bit build, 8 in a 64-bit one, where four
// bytes of padding come first. A packing setting that removed the padding would fail here.
TV_SAME_FIELD(ICCOMPRESS, ICCOMPRESS, lpbiOutput);
TV_SAME_FIELD(ICCOMPRESS, ICCOMPRESS, lpOutput);
TV_SAME_FIELD(ICCOMPRESS, ICCOMPRESS, lpbiInput);
TV_SAME_FIELD(ICCOMPRESS, ICCOMPRESS, lpInput);
TV_SAME_FIELD(ICCOMPRESS, ICCOMPRESS, lpckid);
TV_SAME_FIELD(ICCOMPRESS, ICCOMPRESS, lpdwFlags);
TV_SAME_FIELD(ICCOMPRESS, ICCOMPRESS, lFrameNum);
TV_SAME_FIELD(ICCOMPRESS, ICCOMPRESS, dwFrameSize);
TV_SAME_FIELD(ICCOMPRESS, ICCOMPRESS, dwQuality);
TV_SAME_FIELD(ICCOMPRESS, ICCOMPRESS, lpbiPrev);
TV_SAME_FIELD(ICCOMPRESS, ICCOMPRESS, lpPrev);

TV_SAME_RECORD(ICDECOMPRESS, ICDECOMPRESS);
TV_SAME_FIELD(ICDECOMPRESS, ICDECOMPRESS, dwFlags);
TV_SAME_FIELD(ICDECOMPRESS, ICDECOMPRESS, lpbiInput);
TV_SAME_FIELD(ICDECOMPRESS, ICDECOMPRESS, lpInput);
TV_SAME_FIELD(ICDECOMPRESS, ICDECOMPRESS, lpbiOutput);
TV_SAME_FIELD(ICDECOMPRESS, ICDECOMPRESS, lpOutput);
// In a 64-bit build ckid sits at 40 and four bytes of tail padding bring the record to 48, which
// the size assert covers.
TV_SAME_FIELD(ICDECOMPRESS, ICDECOMPRESS, ckid);

TV_SAME_RECORD(ICDECOMPRESSEX, ICDECOMPRESSEX);
TV_SAME_FIELD(ICDECOMPRESSEX, ICDECOMPRESSEX, dwFlags);
TV_SAME_FIELD(ICDECOMPRESSEX, ICDECOMPRESSEX, lpbiSrc);
TV_SAME_FIELD(ICDECOMPRESSEX, ICDECOMPRESSEX, lpSrc);
TV_SAME_FIELD(ICDECOMPRESSEX, ICDECOMPRESSEX, lpbiDst);
TV_SAME_FIELD(ICDECOMPRESSEX, ICDECOMPRESSEX, lpDst);
// From here on come eight ints of equal width, destination rectangle before source. Exchanging the
// two rectangles would keep the record's size, so their order rests on these offset asserts.
TV_SAME_FIELD(ICDECOMPRESSEX, ICDECOMPRESSEX, xDst);
TV_SAME_FIELD(ICDECOMPRESSEX, ICDECOMPRESSEX, yDst);
TV_SAME_FIELD(ICDECOMPRESSEX, ICDECOMPRESSEX, dxDst);
TV_SAME_FIELD(ICDECOMPRESSEX, ICDECOMPRESSEX, dyDst);
TV_SAME_FIELD(ICDECOMPRESSEX, ICDECOMPRESSEX, xSrc);
TV_SAME_FIELD(ICDECOMPRESSEX, ICDECOMPRESSEX, ySrc);
TV_SAME_FIELD(ICDECOMPRESSEX, ICDECOMPRESSEX, dxSrc);
TV_SAME_FIELD(ICDECOMPRESSEX, ICDECOMPRESSEX, dySrc);

TV_SAME_RECORD(ICSETSTATUSPROC, ICSETSTATUSPROC);
TV_SAME_FIELD(ICSETSTATUSPROC, ICSETSTATUSPROC, dwFlags);
TV_SAME_FIELD(ICSETSTATUSPROC, ICSETSTATUSPROC, lParam);
// Only the width and place of the callback pointer are checked; its parameters and calling
// convention are not.
TV_SAME_FIELD(ICSETSTATUSPROC, ICSETSTATUSPROC, Status);

// Our scalar types have the system's widths and signedness.
static_assert(sizeof(tv::LPARAM) == sizeof(::LPARAM) && tv::LPARAM(-1) < 0);
// Converting -1 tells the signedness: an unsigned type wraps to its largest value, which is above
// zero, while a signed one stays negative.
static_assert(sizeof(tv::WPARAM) == sizeof(::WPARAM) && tv::WPARAM(-1) > 0);
// Must be signed, since driver results carry negative ICERR codes.
static_assert(sizeof(tv::LRESULT) == sizeof(::LRESULT) && tv::LRESULT(-1) < 0);
static_assert(sizeof(tv::DWORD_PTR) == sizeof(::DWORD_PTR));
static_assert(sizeof(tv::WCHAR) == sizeof(::WCHAR));
// LONG is 32 bits on Windows even in 64-bit builds, so a tv::LONG that was 8 bytes wide would stop
// the build here.
static_assert(sizeof(tv::LONG) == sizeof(::LONG) && sizeof(tv::BOOL) == sizeof(::BOOL));

// And our constants the system's values.
#define TV_SAME_CONSTANT(name) static_assert(tv::wincheck::our_##name == (name), #name);
// Expands to one static_assert per listed name. The operand of ## is pasted unexpanded, giving
// our_BI_RGB, while the bracketed name becomes the system's value. The macro brings its own
// semicolon, so none follows.
TV_OUR_CONSTANTS(TV_SAME_CONSTANT)
static_assert(tv::wincheck::our_CKTYPE_DIB_COMPRESSED == cktypeDIBcompressed);

// ---- the program -----------------------------------------------------------------------

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <driver dll> [<expected dir>]\n", argv[0]);
        return 2;
    }
    tv::wincheck::Context context{};
    context.driverPath = argv[1];
    // The count has to be tested first: with only the driver path given, argv[2] is the null
    // pointer that ends argv.
    context.expectedDir = argc > 2 ? argv[2] : "";
    // The width of this program, not of Windows: 4-byte pointers give 32, 8-byte pointers 64.
    context.bits = int(sizeof(void*) * 8);

    // Nothing is compared at run time. The static_asserts have already held if the program was
    // built at all, so this records their result as one passed check.
    tv::wincheck::Pass("record layouts and constants match the system's headers (%d-bit)",
                       context.bits);
    tv::wincheck::RunIcmChecks(context);
    // Has to follow the checks, as it closes the count; its return value becomes the exit code.
    return tv::wincheck::Summary();
}
