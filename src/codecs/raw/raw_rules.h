// SPDX-License-Identifier: MIT
// The rules the three raw codecs share: their format queries, the formats they build,
// and the addressing of the caller's buffers for their conversions.
#pragma once

#include <cstdint>

#include "codecs/common/ycbcr_source.h"
#include "codecs/raw/raw_convert.h"
#include "codecs/raw/raw_state.h"
#include "codecs/common/protocol.h"

namespace tv {

// What tells the three raw formats apart in the shared rules.
struct RawFormat {
    FOURCC tag;     // biCompression of the YUV frames: I420, YUY2, YVU9
    WORD bitCount;  // 12, 16, 9
    std::uint32_t (*frameBytes)(std::int64_t w, std::int64_t h);  // 0: too large
    std::uint64_t (*readBytes)(std::int64_t w, std::int64_t h);   // what decompression reads
    // Coded size from a YCbCr source (ICM_TAVRIN_YCBCR): the largest frame of the
    // format's own chroma grid within the source, from its top-left pixel (I420: width
    // and height even; YUY2: width even; YVU9: as from RGB).
    LONG ycbcrWidthMask;
    LONG ycbcrHeightMask;
    void (*fromYcbcr)(const YcbcrSource& s, int W, int H, std::uint8_t* out, SimdLevel level);
};

extern const RawFormat kRawI420;
extern const RawFormat kRawYuy2;
extern const RawFormat kRawYvu9;

// ICM_COMPRESS_QUERY: 16-, 24- or 32-bit BI_RGB input (bottom-up or top-down); the
// output, when given, must be the coded format: width with its two lowest bits cleared,
// |height| with its lowest bit cleared (always positive).
LRESULT RawCompressQuery(const RawFormat& f, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out);
// ICM_COMPRESS_GET_FORMAT: the bytes needed (null out) or the coded format.
LRESULT RawCompressGetFormat(const RawFormat& f, const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out);
// ICM_COMPRESS_GET_SIZE: the frame size of the output header (of the coded format of
// the input when no output header is given).
LRESULT RawCompressGetSize(const RawFormat& f, const BITMAPINFOHEADER* in,
                           const BITMAPINFOHEADER* out);

// The same three messages for a YCbCr source (the instance's YCbCr formats on): a source
// YcbcrSourceAccepted takes, whose coded size has at least one column; the output, when
// given, must be the coded format of that size (always positive).
LRESULT RawYcbcrCompressQuery(const RawFormat& f, const BITMAPINFOHEADER* in,
                              const BITMAPINFOHEADER* out);
LRESULT RawYcbcrCompressGetFormat(const RawFormat& f, const BITMAPINFOHEADER* in,
                                  BITMAPINFOHEADER* out);
LRESULT RawYcbcrCompressGetSize(const RawFormat& f, const BITMAPINFOHEADER* in,
                                const BITMAPINFOHEADER* out);

// The check of a YUV source header: bit count, tag, biSize 40, and a size whose frame
// fits in 31 bits.
LRESULT RawInputCheck(const RawFormat& f, const BITMAPINFOHEADER* src);
// ICM_DECOMPRESS_QUERY / ICM_DECOMPRESSEX_QUERY: the whole source frame only
// (ICERR_BADPARAM otherwise); a destination, when given, must be a 24-bit BI_RGB bitmap
// of the source's width and |height|, bottom-up or top-down, whatever the rectangle.
LRESULT RawDecompressQuery(const RawFormat& f, const DecompressRequest& req);
// The decompression query of a raw codec: a YCbCr destination the instance may take
// (raw_ycbcr.h) is checked by YcbcrDestinationQuery after the source checks of
// RawDecompressQuery; any other request is RawDecompressQuery's.
LRESULT RawDecompressQueryFor(const RawFormat& f, const InstanceBase* inst,
                              const DecompressRequest& req);
// ICM_DECOMPRESS_GET_FORMAT: the bytes needed (null out) or the 24-bit format.
LRESULT RawDecompressGetFormat(const RawFormat& f, const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out);
// ICM_DECOMPRESS_GET_PALETTE: input check, then ICERR_BADFORMAT (no palettised output).
LRESULT RawDecompressGetPalette(const RawFormat& f, const BITMAPINFOHEADER* in);

// The check of a frame message's source: the headers of the begin, and a biSizeImage
// that is 0 or at least the frame's size (a frame is never read past what the source
// says it holds).
bool RawFrameAcceptable(const RawFormat& f, const InstanceBase* inst, const DecompressRequest& req);

// ICM_COMPRESS: converts the input with convert at the sequence's SIMD level (a YCbCr
// source, with the instance's YCbCr formats on, with the format's fromYcbcr) and stores
// the frame's size in the output header's biSizeImage.
LRESULT RawCompressFrame(const RawFormat& f, const InstanceBase* inst, const ICCOMPRESS& frame,
                         void (*convert)(const RgbInput& in, std::uint8_t* out, SimdLevel level));

// The frame size of a YUV source header: width and |height|.
struct FrameSize {
    int w;
    int h;
};
FrameSize SourceSize(const BITMAPINFOHEADER& src);

// The 24-bit destination of a decompression: the bottom picture row and the step up,
// from the destination's width and sign of height (h rows).
RgbOutput Rgb24Destination(const BITMAPINFOHEADER& dst, void* bits, int h);

// The hooks of a CodecOps table that are the same for the three codecs but for their
// format.
template <const RawFormat* F>
struct RawHooks {
    static LRESULT CompressQuery(InstanceBase* inst, const BITMAPINFOHEADER* in,
                                 const BITMAPINFOHEADER* out) {
        if (YcbcrSourceOf(inst, in) != YcbcrLayout::kNone) return RawYcbcrCompressQuery(*F, in, out);
        return RawCompressQuery(*F, in, out);
    }
    static LRESULT CompressGetFormat(InstanceBase* inst, const BITMAPINFOHEADER* in,
                                     BITMAPINFOHEADER* out) {
        if (YcbcrSourceOf(inst, in) != YcbcrLayout::kNone) return RawYcbcrCompressGetFormat(*F, in, out);
        return RawCompressGetFormat(*F, in, out);
    }
    static LRESULT CompressGetSize(InstanceBase* inst, const BITMAPINFOHEADER* in,
                                   const BITMAPINFOHEADER* out) {
        if (YcbcrSourceOf(inst, in) != YcbcrLayout::kNone) return RawYcbcrCompressGetSize(*F, in, out);
        return RawCompressGetSize(*F, in, out);
    }
    static LRESULT DecompressQuery(InstanceBase* inst, const DecompressRequest& req) {
        return RawDecompressQueryFor(*F, inst, req);
    }
    static LRESULT DecompressGetFormat(InstanceBase*, const BITMAPINFOHEADER* in,
                                       BITMAPINFOHEADER* out) {
        return RawDecompressGetFormat(*F, in, out);
    }
    static LRESULT DecompressGetPalette(InstanceBase*, BITMAPINFOHEADER* in, BITMAPINFOHEADER*) {
        return RawDecompressGetPalette(*F, in);
    }
};

// What a raw codec's CodecOps table has of its own; RawCodecOps adds the rest, which
// every raw codec shares (its format's hooks, the state block's getter, no compression
// set-up, no quality or configure messages).
struct RawCodecParts {
    FOURCC handler;
    const WCHAR* name;
    const WCHAR* description;
    SIZE_T instanceSize;
    LRESULT (*setState)(InstanceBase* inst, const void* buffer, LPARAM size);
    LRESULT (*compressFrame)(InstanceBase* inst, const ICCOMPRESS& frame);
    // Null: the format's own query (RawDecompressQuery).
    LRESULT (*decompressQuery)(InstanceBase* inst, const DecompressRequest& request) = nullptr;
    bool (*decompressSetup)(InstanceBase* inst, const DecompressRequest& request);
    void (*decompressRelease)(InstanceBase* inst);
    LRESULT (*decompressFrame)(InstanceBase* inst, const DecompressRequest& request);
    bool cornerCheck;
};

template <const RawFormat* F>
constexpr CodecOps RawCodecOps(const RawCodecParts& own) {
    using Hooks = RawHooks<F>;
    return CodecOps{
        .handler = own.handler,
        .name = own.name,
        .description = own.description,
        .infoFlags = 0,
        .instanceSize = own.instanceSize,
        .getState = RawGetState,
        .setState = own.setState,
        .compressQuery = Hooks::CompressQuery,
        .compressGetFormat = Hooks::CompressGetFormat,
        .compressGetSize = Hooks::CompressGetSize,
        .compressSetup = nullptr,
        .compressRelease = nullptr,
        .compressFrame = own.compressFrame,
        .decompressQuery =
            own.decompressQuery != nullptr ? own.decompressQuery : Hooks::DecompressQuery,
        .decompressGetFormat = Hooks::DecompressGetFormat,
        .decompressGetPalette = Hooks::DecompressGetPalette,
        .decompressSetup = own.decompressSetup,
        .decompressRelease = own.decompressRelease,
        .decompressFrame = own.decompressFrame,
        .quality = nullptr,
        .configure = nullptr,
        .cornerCheck = own.cornerCheck,
    };
}

}  // namespace tv
