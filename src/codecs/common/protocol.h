// SPDX-License-Identifier: MIT
// The message protocol every codec answers. Each codec supplies a CodecOps table with
// the parts that are its own (formats, sizes, conversions, state block); RunCodecProc
// implements the rest once: open and close, the compression and decompression brackets
// with their implicit begin and end, the decompression request mapping, information,
// the configure and about queries, the status callback and the unsupported messages.
#pragma once

#include "platform/bitmap.h"
#include "platform/cpu.h"
#include "platform/types.h"

namespace tv {

using CodecProc = LRESULT(TV_WINAPI*)(DWORD_PTR driverId, HDRVR driver, UINT message,
                                      LPARAM lParam1, LPARAM lParam2);

// The first two words of every instance record: the open's fccType and the owning
// CodecProc. Written by DriverProc after the codec's open has returned.
struct InstanceHeader {
    DWORD fccType;
    CodecProc proc;
};

// One argument list for all decompression messages. A width or height of -1 stands for
// the one in the corresponding header.
struct DecompressRequest {
    DWORD flags;
    BITMAPINFOHEADER* src;
    void* srcBits;
    int xSrc, ySrc, dxSrc, dySrc;
    BITMAPINFOHEADER* dst;
    void* dstBits;
    int xDst, yDst, dxDst, dyDst;
};

// The fields every codec's instance record starts with. A codec's record embeds this
// as its first member and adds its state block and its own fields after it.
struct InstanceBase {
    InstanceHeader header;
    OutputOptions options;
    DWORD openFlags;
    DWORD compressActive;
    DWORD decompressActive;
    StatusProc statusProc;
    LPARAM statusParam;
    // Copies of the headers given to the open decompression sequence's begin, so that a
    // frame can be checked against the buffers sized from them.
    BITMAPINFOHEADER beginSrc;
    BITMAPINFOHEADER beginDst;
    // The instruction-set levels of the open sequences, chosen at their begins: every
    // kernel table a frame uses is the one of its sequence's level.
    SimdLevel compressSimd;
    SimdLevel decompressSimd;
};

struct CodecOps {
    FOURCC handler;            // lower-case handler FourCC
    const WCHAR* name;         // "TRQ4", "I420", ...
    const WCHAR* description;  // "Tavrin Video (TRQ4)", ...
    DWORD infoFlags;           // ICINFO dwFlags
    SIZE_T instanceSize;       // bytes of the codec's whole record

    // State block: null buffer restores the default (setState) or asks the size (getState).
    LRESULT (*getState)(InstanceBase* inst, void* buffer, LPARAM size);
    LRESULT (*setState)(InstanceBase* inst, const void* buffer, LPARAM size);

    LRESULT (*compressQuery)
    (InstanceBase* inst, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out);
    LRESULT (*compressGetFormat)
    (InstanceBase* inst, const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out);
    LRESULT (*compressGetSize)
    (InstanceBase* inst, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out);
    // Set-up after a successful query; false answers ICERR_MEMORY. Null: nothing to do.
    bool (*compressSetup)(InstanceBase* inst, const BITMAPINFOHEADER* in,
                          const BITMAPINFOHEADER* out);
    void (*compressRelease)(InstanceBase* inst);  // null: nothing to release
    LRESULT (*compressFrame)(InstanceBase* inst, const ICCOMPRESS& frame);

    LRESULT (*decompressQuery)(InstanceBase* inst, const DecompressRequest& request);
    LRESULT (*decompressGetFormat)
    (InstanceBase* inst, const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out);
    LRESULT (*decompressGetPalette)
    (InstanceBase* inst, BITMAPINFOHEADER* in, BITMAPINFOHEADER* out);
    // Set-up after the query and the biSizeImage rule; makes the MMX choice. false
    // answers ICERR_MEMORY. Null: only the MMX choice.
    bool (*decompressSetup)(InstanceBase* inst, const DecompressRequest& request);
    void (*decompressRelease)(InstanceBase* inst);  // null: nothing to release
    // ICERR_OK when the frame was handled (drawn or deliberately not drawn); a refusal
    // code (ICERR_BADFORMAT) is returned by the frame message as it stands.
    LRESULT (*decompressFrame)(InstanceBase* inst, const DecompressRequest& request);

    // ICM_GETDEFAULTQUALITY, ICM_GETQUALITY, ICM_SETQUALITY; null: ICERR_UNSUPPORTED.
    LRESULT (*quality)(InstanceBase* inst, UINT message, LPARAM lParam1, LPARAM lParam2);
    // ICM_CONFIGURE with an owner window; null: ICERR_OK, nothing shown.
    LRESULT (*configure)(InstanceBase* inst, HWND owner);
    // True when the codec decodes through the output stage, whose corner check the
    // private ICM_TAVRIN_CORNER_CHECK message turns on and off.
    bool cornerCheck;
};

LRESULT RunCodecProc(const CodecOps& ops, DWORD_PTR driverId, HDRVR driver, UINT message,
                     LPARAM lParam1, LPARAM lParam2);

// The MMX choice made at every decompression begin: useMmx stays 1 only while the
// processor has MMX.
void ApplyMmxChoice(InstanceBase* inst);

// True when the request's headers have the size, depth and compression of the headers
// given to the open decompression sequence's begin.
bool FrameMatchesBegin(const InstanceBase* inst, const DecompressRequest& request);
// The same check on a frame's two headers.
bool HeadersMatchBegin(const InstanceBase* inst, const BITMAPINFOHEADER& src,
                       const BITMAPINFOHEADER& dst);

// Working buffers from the global heap (fixed, locked); released with GlobalUnlock and
// GlobalFree on the handle GlobalHandle gives. Null is skipped by the release.
void* AllocWorkBuffer(SIZE_T bytes);
void ReleaseWorkBuffer(void* block);

}  // namespace tv
