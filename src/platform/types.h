// SPDX-License-Identifier: MIT
// The platform's records, message numbers and result codes, declared by us with the
// field order, widths and alignment Windows gives them for the build's pointer size.
// DWORD and LONG are 32-bit everywhere (also on 64-bit Linux), pointers and LPARAM are
// native, WCHAR is 16-bit: on x86-64 Linux this is the Windows x64 layout.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows these functions pop their own arguments, so a callback declared without this
// convention would unbalance the stack. Elsewhere the macro is empty.
#define TV_WINAPI __stdcall
#else
#define TV_WINAPI
#endif

namespace tv {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
using WCHAR = char16_t;
using FOURCC = DWORD;
using LPARAM = std::intptr_t;
using WPARAM = std::uintptr_t;
using LRESULT = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using HANDLE = void*;
using HWND = void*;
using HDRVR = void*;
using HGLOBAL = void*;
using HLOCAL = void*;
using HINSTANCE = void*;

constexpr FOURCC MakeFourCC(char a, char b, char c, char d) {
    // Each char passes through BYTE first, since a negative char would otherwise sign-extend and
    // set the higher bytes. The first character lands in the lowest byte: ('d', 'c', 0, 0) gives
    // 0x64 | 0x6300 = 0x6364.
    return DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) | (DWORD(BYTE(d)) << 24);
}

// The two WORDs share the four bytes at offset 12, so the record has no padding and is 40 bytes at
// either pointer size.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

// Blue comes first in memory, so on a little-endian machine the entry read as a DWORD is
// 0x00RRGGBB when the reserved byte is zero.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// The one-element array marks where a colour table of variable length starts. sizeof counts one
// entry (44 bytes), so compute a size as 40 + 4 n: 256 colours need 1064 bytes.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// dwError is pointer-sized: after five DWORDs (20 bytes) a 64-bit build inserts 4 bytes to align
// it at 24, and pads the end from 52 to 56.
struct ICOPEN {
    DWORD dwSize;
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwVersion;
    DWORD dwFlags;
    LRESULT dwError;
    void* pV1Reserved;
    void* pV2Reserved;
    DWORD dnDevNode;
};

// There are no pointers here, so the size never varies: 24 + 2 * (16 + 128 + 128) = 568 bytes. The
// text arrays count 16-bit units including the terminator, so a name has at most 15.
struct ICINFO {
    DWORD dwSize;
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwVersion;
    DWORD dwVersionICM;
    WCHAR szName[16];
    WCHAR szDescription[128];
    WCHAR szDriver[128];
};

// Output comes before input here, the reverse of ICDECOMPRESS. In a 64-bit build 4 bytes of
// padding follow dwFlags and another 4 follow dwQuality, to align the pointers after them.
struct ICCOMPRESS {
    DWORD dwFlags;
    BITMAPINFOHEADER* lpbiOutput;
    void* lpOutput;
    BITMAPINFOHEADER* lpbiInput;
    void* lpInput;
    DWORD* lpckid;
    DWORD* lpdwFlags;
    LONG lFrameNum;
    DWORD dwFrameSize;
    DWORD dwQuality;
    BITMAPINFOHEADER* lpbiPrev;
    void* lpPrev;
};

// In a 64-bit build ckid sits at 40 and the record is padded to 48 bytes.
struct ICDECOMPRESS {
    DWORD dwFlags;
    BITMAPINFOHEADER* lpbiInput;
    void* lpInput;
    BITMAPINFOHEADER* lpbiOutput;
    void* lpOutput;
    DWORD ckid;
};

// The source pointers precede the destination pointers, but the destination rectangle precedes the
// source rectangle. All eight rectangle fields are int, so swapping the two groups would compile
// without complaint.
struct ICDECOMPRESSEX {
    DWORD dwFlags;
    BITMAPINFOHEADER* lpbiSrc;
    void* lpSrc;
    BITMAPINFOHEADER* lpbiDst;
    void* lpDst;
    int xDst;
    int yDst;
    int dxDst;
    int dyDst;
    int xSrc;
    int ySrc;
    int dxSrc;
    int dySrc;
};

using StatusProc = LONG(TV_WINAPI*)(LPARAM lParam, UINT message, LONG l);

// lParam is the caller's own value, handed back as the first argument of Status.
struct ICSETSTATUSPROC {
    DWORD dwFlags;
    LPARAM lParam;
    StatusProc Status;
};

// Installable-driver messages.
constexpr UINT DRV_LOAD = 1;
constexpr UINT DRV_ENABLE = 2;
constexpr UINT DRV_OPEN = 3;
constexpr UINT DRV_CLOSE = 4;
constexpr UINT DRV_DISABLE = 5;
constexpr UINT DRV_FREE = 6;
constexpr UINT DRV_CONFIGURE = 7;
constexpr UINT DRV_QUERYCONFIGURE = 8;
constexpr UINT DRV_INSTALL = 9;
constexpr UINT DRV_REMOVE = 10;
constexpr UINT DRV_USER = 0x4000;

// Compression manager messages.
constexpr UINT ICM_USER = DRV_USER;
// This gives two ranges: state, information and dialog messages start at 0x5000, compression and
// drawing messages at 0x4000. The offsets below are decimal, so ICM_DECOMPRESSEX is 0x4000 + 62 =
// 0x403E.
constexpr UINT ICM_RESERVED = DRV_USER + 0x1000;
constexpr UINT ICM_GETSTATE = ICM_RESERVED + 0;
constexpr UINT ICM_SETSTATE = ICM_RESERVED + 1;
constexpr UINT ICM_GETINFO = ICM_RESERVED + 2;
constexpr UINT ICM_CONFIGURE = ICM_RESERVED + 10;
constexpr UINT ICM_ABOUT = ICM_RESERVED + 11;
constexpr UINT ICM_GETDEFAULTQUALITY = ICM_RESERVED + 30;
constexpr UINT ICM_GETQUALITY = ICM_RESERVED + 31;
constexpr UINT ICM_SETQUALITY = ICM_RESERVED + 32;
constexpr UINT ICM_COMPRESS_GET_FORMAT = ICM_USER + 4;
constexpr UINT ICM_COMPRESS_GET_SIZE = ICM_USER + 5;
constexpr UINT ICM_COMPRESS_QUERY = ICM_USER + 6;
constexpr UINT ICM_COMPRESS_BEGIN = ICM_USER + 7;
constexpr UINT ICM_COMPRESS = ICM_USER + 8;
constexpr UINT ICM_COMPRESS_END = ICM_USER + 9;
constexpr UINT ICM_DECOMPRESS_GET_FORMAT = ICM_USER + 10;
constexpr UINT ICM_DECOMPRESS_QUERY = ICM_USER + 11;
constexpr UINT ICM_DECOMPRESS_BEGIN = ICM_USER + 12;
constexpr UINT ICM_DECOMPRESS = ICM_USER + 13;
constexpr UINT ICM_DECOMPRESS_END = ICM_USER + 14;
constexpr UINT ICM_DRAW_BEGIN = ICM_USER + 15;
constexpr UINT ICM_DRAW_END = ICM_USER + 21;
constexpr UINT ICM_DECOMPRESS_GET_PALETTE = ICM_USER + 30;
constexpr UINT ICM_DRAW_QUERY = ICM_USER + 31;
constexpr UINT ICM_DRAW = ICM_USER + 33;
constexpr UINT ICM_GETBUFFERSWANTED = ICM_USER + 41;
constexpr UINT ICM_GETDEFAULTKEYFRAMERATE = ICM_USER + 42;
constexpr UINT ICM_DECOMPRESSEX_BEGIN = ICM_USER + 60;
constexpr UINT ICM_DECOMPRESSEX_QUERY = ICM_USER + 61;
constexpr UINT ICM_DECOMPRESSEX = ICM_USER + 62;
constexpr UINT ICM_DECOMPRESSEX_END = ICM_USER + 63;
constexpr UINT ICM_COMPRESS_FRAMES_INFO = ICM_USER + 70;
constexpr UINT ICM_SET_STATUS_PROC = ICM_USER + 72;

// Sent with ICM_CONFIGURE or ICM_ABOUT, these ask whether the driver has such a dialog, without
// showing it.
constexpr LPARAM ICMF_CONFIGURE_QUERY = 1;
constexpr LPARAM ICMF_ABOUT_QUERY = 1;

// Result codes.
constexpr LRESULT ICERR_OK = 0;
// Errors are negative because some messages, such as ICM_COMPRESS_GET_SIZE, answer with a positive
// size. For those, test for a value below zero, not for one that differs from ICERR_OK.
constexpr LRESULT ICERR_UNSUPPORTED = -1;
constexpr LRESULT ICERR_BADFORMAT = -2;
constexpr LRESULT ICERR_MEMORY = -3;
constexpr LRESULT ICERR_INTERNAL = -4;
constexpr LRESULT ICERR_BADFLAGS = -5;
constexpr LRESULT ICERR_BADPARAM = -6;
constexpr LRESULT ICERR_BADSIZE = -7;
constexpr LRESULT ICERR_BADHANDLE = -8;
constexpr LRESULT ICERR_CANTUPDATE = -9;
constexpr LRESULT ICERR_ABORT = -10;
constexpr LRESULT ICERR_ERROR = -100;

// Flags and values.
constexpr DWORD ICDECOMPRESS_HURRYUP = 0x80000000u;
constexpr DWORD VIDCF_QUALITY = 0x0001;
constexpr DWORD ICVERSION = 0x0104;
constexpr DWORD AVIIF_KEYFRAME = 0x00000010;
// The low byte is 'd', so the code reads "dc" in little-endian memory. In an AVI chunk id such as
// "00dc" it fills the upper 16 bits, after the two stream digits.
constexpr DWORD CKTYPE_DIB_COMPRESSED = 0x6364;  // "dc"
constexpr UINT ICSTATUS_START = 0;
constexpr UINT ICSTATUS_STATUS = 1;
constexpr UINT ICSTATUS_END = 2;
constexpr DWORD BI_RGB = 0;
// With this value three DWORD colour masks follow the 40-byte header, where a colour table would
// otherwise start.
constexpr DWORD BI_BITFIELDS = 3;

// Heap flags.
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_ZEROINIT = 0x0040;

// Text and window services.
constexpr UINT CP_ACP = 0;
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
// This names a kind of scroll bar and goes in the bar argument of the scroll functions. The values
// below are WM_HSCROLL codes, a separate set: SB_PAGELEFT is also 2.
constexpr int SB_CTL = 2;
constexpr int SB_LINELEFT = 0;
constexpr int SB_LINERIGHT = 1;
constexpr int SB_PAGELEFT = 2;
constexpr int SB_PAGERIGHT = 3;
// Only this code and SB_THUMBTRACK carry a position, in the high word of wParam and therefore
// limited to 16 bits.
constexpr int SB_THUMBPOSITION = 4;
constexpr int SB_THUMBTRACK = 5;
constexpr int SB_LEFT = 6;
constexpr int SB_RIGHT = 7;
constexpr int SB_ENDSCROLL = 8;

using DLGPROC = std::intptr_t(TV_WINAPI*)(HWND, UINT, WPARAM, LPARAM);

// Layout checks: these hold for 32-bit Windows, 64-bit Windows and 64-bit Linux alike.
constexpr bool kPtr64 = sizeof(void*) == 8;
// A changed field, type or packing option stops the build here, instead of shifting fields in
// records exchanged with callers that use the Windows layout.
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biWidth) == 4);
static_assert(offsetof(BITMAPINFOHEADER, biHeight) == 8);
static_assert(offsetof(BITMAPINFOHEADER, biPlanes) == 12);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14);
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16);
static_assert(offsetof(BITMAPINFOHEADER, biSizeImage) == 20);
static_assert(offsetof(BITMAPINFOHEADER, biClrUsed) == 32);
static_assert(sizeof(RGBQUAD) == 4);
static_assert(sizeof(ICINFO) == 568);
static_assert(offsetof(ICINFO, szName) == 24);
static_assert(offsetof(ICINFO, szDescription) == 56);
static_assert(offsetof(ICINFO, szDriver) == 312);
static_assert(offsetof(ICOPEN, fccType) == 4);
static_assert(offsetof(ICOPEN, fccHandler) == 8);
static_assert(offsetof(ICOPEN, dwFlags) == 16);
static_assert(offsetof(ICOPEN, dwError) == (kPtr64 ? 24 : 20));
static_assert(sizeof(ICOPEN) == (kPtr64 ? 56 : 36));
static_assert(offsetof(ICCOMPRESS, lpbiOutput) == (kPtr64 ? 8 : 4));
static_assert(offsetof(ICCOMPRESS, lpInput) == (kPtr64 ? 32 : 16));
static_assert(offsetof(ICCOMPRESS, lpckid) == (kPtr64 ? 40 : 20));
static_assert(offsetof(ICCOMPRESS, lpdwFlags) == (kPtr64 ? 48 : 24));
static_assert(offsetof(ICCOMPRESS, lFrameNum) == (kPtr64 ? 56 : 28));
static_assert(offsetof(ICCOMPRESS, dwQuality) == (kPtr64 ? 64 : 36));
static_assert(offsetof(ICCOMPRESS, lpPrev) == (kPtr64 ? 80 : 44));
static_assert(sizeof(ICCOMPRESS) == (kPtr64 ? 88 : 48));
static_assert(offsetof(ICDECOMPRESS, lpOutput) == (kPtr64 ? 32 : 16));
static_assert(offsetof(ICDECOMPRESS, ckid) == (kPtr64 ? 40 : 20));
static_assert(offsetof(ICDECOMPRESSEX, xDst) == (kPtr64 ? 40 : 20));
// Four pointers end at 40 or 20, and dySrc is the last of eight ints: 40 + 7 * 4 = 68, or 20 + 28
// = 48.
static_assert(offsetof(ICDECOMPRESSEX, dySrc) == (kPtr64 ? 68 : 48));
static_assert(sizeof(ICDECOMPRESSEX) == (kPtr64 ? 72 : 52));
static_assert(offsetof(ICSETSTATUSPROC, lParam) == (kPtr64 ? 8 : 4));
static_assert(offsetof(ICSETSTATUSPROC, Status) == (kPtr64 ? 16 : 8));

}  // namespace tv
