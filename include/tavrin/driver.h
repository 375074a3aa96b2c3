/* SPDX-License-Identifier: MIT */
/* The Tavrin Video driver's entry point, DriverProc, and the records and numbers a
 * program needs to talk to it directly, as the compression manager of Windows does:
 * load and open the driver, then send it the compression manager's messages. Plain C.
 *
 * The records have the field order, widths and alignment Windows gives them for the
 * build's pointer size (DWORD and LONG are 32-bit, pointers and LPARAM native). On
 * Windows the platform's own headers declare them: this header then declares only
 * DriverProc. */
#ifndef TAVRIN_DRIVER_H
#define TAVRIN_DRIVER_H

#if defined(_WIN32)
#include <windows.h>
#include <vfw.h>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A FourCC from its four characters, the first in the lowest byte. */
#define TAVRIN_FOURCC(a, b, c, d)                                                     \
    ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) |          \
     ((DWORD)(BYTE)(d) << 24))

#if !defined(_WIN32)

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int32_t BOOL;
typedef uint16_t WCHAR;
typedef DWORD FOURCC;
typedef intptr_t LPARAM;
typedef uintptr_t WPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t DWORD_PTR;
typedef void* HDRVR;
typedef void* HWND;

typedef struct BITMAPINFOHEADER {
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
} BITMAPINFOHEADER;

typedef struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

/* What DRV_OPEN receives in lParam2; dwError receives the reason of a refusal. */
typedef struct ICOPEN {
    DWORD dwSize;
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwVersion;
    DWORD dwFlags;
    LRESULT dwError;
    void* pV1Reserved;
    void* pV2Reserved;
    DWORD dnDevNode;
} ICOPEN;

typedef struct ICINFO {
    DWORD dwSize;
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwVersion;
    DWORD dwVersionICM;
    WCHAR szName[16];
    WCHAR szDescription[128];
    WCHAR szDriver[128];
} ICINFO;

typedef struct ICCOMPRESS {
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
} ICCOMPRESS;

typedef struct ICDECOMPRESS {
    DWORD dwFlags;
    BITMAPINFOHEADER* lpbiInput;
    void* lpInput;
    BITMAPINFOHEADER* lpbiOutput;
    void* lpOutput;
    DWORD ckid;
} ICDECOMPRESS;

typedef struct ICDECOMPRESSEX {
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
} ICDECOMPRESSEX;

/* Installable-driver messages. */
enum {
    DRV_LOAD = 1,
    DRV_ENABLE = 2,
    DRV_OPEN = 3,
    DRV_CLOSE = 4,
    DRV_DISABLE = 5,
    DRV_FREE = 6,
    DRV_CONFIGURE = 7,
    DRV_QUERYCONFIGURE = 8,
    DRV_USER = 0x4000
};

/* Compression manager messages. */
enum {
    ICM_USER = 0x4000,
    ICM_GETINFO = 0x5002,
    ICM_CONFIGURE = 0x500A,
    ICM_ABOUT = 0x500B,
    ICM_GETDEFAULTQUALITY = 0x501E,
    ICM_GETQUALITY = 0x501F,
    ICM_SETQUALITY = 0x5020,
    ICM_COMPRESS_GET_FORMAT = ICM_USER + 4,
    ICM_COMPRESS_GET_SIZE = ICM_USER + 5,
    ICM_COMPRESS_QUERY = ICM_USER + 6,
    ICM_COMPRESS_BEGIN = ICM_USER + 7,
    ICM_COMPRESS = ICM_USER + 8,
    ICM_COMPRESS_END = ICM_USER + 9,
    ICM_DECOMPRESS_GET_FORMAT = ICM_USER + 10,
    ICM_DECOMPRESS_QUERY = ICM_USER + 11,
    ICM_DECOMPRESS_BEGIN = ICM_USER + 12,
    ICM_DECOMPRESS = ICM_USER + 13,
    ICM_DECOMPRESS_END = ICM_USER + 14,
    ICM_DECOMPRESS_GET_PALETTE = ICM_USER + 30,
    ICM_GETDEFAULTKEYFRAMERATE = ICM_USER + 42,
    ICM_DECOMPRESSEX_BEGIN = ICM_USER + 60,
    ICM_DECOMPRESSEX_QUERY = ICM_USER + 61,
    ICM_DECOMPRESSEX = ICM_USER + 62,
    ICM_DECOMPRESSEX_END = ICM_USER + 63
};

/* Answers. */
enum {
    ICERR_OK = 0,
    ICERR_UNSUPPORTED = -1,
    ICERR_BADFORMAT = -2,
    ICERR_MEMORY = -3,
    ICERR_INTERNAL = -4,
    ICERR_BADFLAGS = -5,
    ICERR_BADPARAM = -6,
    ICERR_BADSIZE = -7,
    ICERR_BADHANDLE = -8,
    ICERR_CANTUPDATE = -9,
    ICERR_ABORT = -10,
    ICERR_ERROR = -100
};

/* Flags and values (constants rather than macros, so that they do not rename what a C++
 * program declares with the same names in a namespace of its own). */
static const DWORD ICDECOMPRESS_HURRYUP = 0x80000000u;
static const DWORD AVIIF_KEYFRAME = 0x00000010u;
static const DWORD BI_RGB = 0u;
static const DWORD ICVERSION = 0x0104u;
static const DWORD ICTYPE_VIDEO = TAVRIN_FOURCC('v', 'i', 'd', 'c');

#define TAVRIN_DRIVERPROC_API

#else /* _WIN32 */

#define TAVRIN_DRIVERPROC_API WINAPI

#endif

/* The driver's one entry point. driverId is 0 for the driver-wide messages (DRV_LOAD,
 * DRV_ENABLE, DRV_OPEN, DRV_DISABLE, DRV_FREE) and the instance DRV_OPEN answered for
 * every other one; driver may be a null pointer. */
LRESULT TAVRIN_DRIVERPROC_API DriverProc(DWORD_PTR driverId, HDRVR driver, UINT message,
                                         LPARAM lParam1, LPARAM lParam2);

#ifdef __cplusplus
}
#endif

#endif
