// SPDX-License-Identifier: MIT
#include "codecs/trq4/trq4_codec.h"

#include <cstring>

#include "codecs/common/work_buffers.h"
#include "codecs/common/ycbcr_destination.h"
#include "codecs/common/ycbcr_source.h"
#include "codecs/trq4/decoder.h"
#include "codecs/trq4/encoder.h"
#include "codecs/trq4/frame_format.h"
#include "codecs/trq4/recode.h"
#include "codecs/trq4/trq4_instance.h"
#include "pixel/palette.h"
#include "ui/configure_dialog.h"

namespace tv {
namespace {

// The cast holds because InstanceBase is the first member of Trq4Instance and kOps gives the size
// of the whole record.
Trq4Instance* Self(InstanceBase* inst) { return reinterpret_cast<Trq4Instance*>(inst); }

// Colour tables beyond 256 entries are refused: no RGB bitmap has one, and copying one
// would trust a count that nothing bounds. The table of an input starts biSize bytes
// after its header, and no bitmap header is shorter than 40 or longer than 124 bytes:
// any other biSize would send the copy anywhere in memory.
constexpr DWORD kMaxColours = 256;
constexpr DWORD kMaxHeaderSize = 124;

bool ColourTableReadable(const BITMAPINFOHEADER& in) {
    return in.biClrUsed <= kMaxColours && in.biSize >= 40 && in.biSize <= kMaxHeaderSize;
}

// Height of the coded picture: the magnitude with its lowest bit cleared. Top-down input
// is coded as the same picture with a positive height.
LONG CodedHeight(LONG h) { return LONG(std::uint32_t(Magnitude(h)) & ~1u); }

// The capacity a frame of this input can need: the size for 4-bit codes, computed from
// the input's own width (never smaller than the exact frame).
std::uint64_t CapacityFor(const BITMAPINFOHEADER& in) {
    const std::uint32_t w = in.biWidth > 0 ? std::uint32_t(in.biWidth) : 0;
    const std::uint32_t h = std::uint32_t(Magnitude(in.biHeight) & 0xFFFFFFFF);
    return Trq4FrameSize(w, h, 4);
}

// A null buffer or a size of 0 asks how many bytes the state takes. A buffer under 8 bytes gets
// nothing and the answer 0.
LRESULT GetState(InstanceBase* inst, void* buffer, LPARAM size) {
    if (buffer == nullptr || size == 0) return 8;
    if (size < 8) return 0;
    std::memcpy(buffer, &Self(inst)->state, 8);
    return 8;
}

LRESULT SetState(InstanceBase* inst, const void* buffer, LPARAM size) {
    Trq4Instance* t = Self(inst);
    if (buffer == nullptr) {
        t->state = Trq4State{kHandlerTrq4, 10000};
    } else {
        // The size first: a block shorter than the state is not read at all.
        if (size < 8) return 0;
        Trq4State given;
        std::memcpy(&given.fourcc, buffer, 4);
        // A block with a foreign tag is refused before t->state is touched, so the old state stays
        // whole.
        if (given.fourcc != kHandlerTrq4) return 0;
        std::memcpy(&given, buffer, 8);
        t->state = given;
    }
    // The mode follows the quality: 5000 gives 1, 4999 gives 0.
    t->modeWord = ModeFromQuality(t->state.quality);
    return 8;
}

LRESULT Quality(InstanceBase* inst, UINT message, LPARAM lParam1, LPARAM) {
    Trq4Instance* t = Self(inst);
    switch (message) {
        case ICM_GETDEFAULTQUALITY:
            if (lParam1 == 0) return ICERR_BADPARAM;
            *reinterpret_cast<DWORD*>(lParam1) = 10000;
            return ICERR_OK;
        case ICM_GETQUALITY:
            if (lParam1 == 0) return ICERR_BADPARAM;
            *reinterpret_cast<DWORD*>(lParam1) = t->state.quality;
            return ICERR_OK;
        // Setting comes here: lParam1 is the value itself, where the two queries take it as an
        // address.
        default:
            t->state.quality = DWORD(lParam1);
            t->modeWord = ModeFromQuality(t->state.quality);
            return ICERR_OK;
    }
}

// ---- compression --------------------------------------------------------------------

// The bit count of the frames made from an input: the input's own for RGB; frames from a
// YCbCr source (the instance's YCbCr formats on) draw as 24-bit RGB.
WORD FrameBitCount(const InstanceBase* inst, const BITMAPINFOHEADER& in) {
    return YcbcrSourceOf(inst, &in) != YcbcrLayout::kNone ? WORD(24) : in.biBitCount;
}

LRESULT CompressCheck(InstanceBase* inst, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
    if (in == nullptr) return ICERR_BADFORMAT;
    WORD bits = in->biBitCount;
    if (YcbcrSourceOf(inst, in) != YcbcrLayout::kNone) {
        if (!YcbcrSourceAccepted(*in)) return ICERR_BADFORMAT;
        bits = 24;  // what the frame records; the source rows are the layout's
    } else if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || in->biCompression != BI_RGB) {
        return ICERR_BADFORMAT;
    }
    if (in->biWidth < 4 || Magnitude(in->biHeight) < 2) return ICERR_BADFORMAT;
    // A row of the input must be addressable, and a frame and the sequence's working
    // memory must each fit in 31 bits.
    if (std::uint64_t(in->biWidth) * bits > 0xFFFFFFF0u || CapacityFor(*in) > 0x7FFFFFFFu ||
        EncoderWorkBytes(std::uint32_t(RoundWidth(in->biWidth)),
                         std::uint32_t(CodedHeight(in->biHeight))) > kMaxWorkBytes) {
        return ICERR_BADFORMAT;
    }
    if (out == nullptr) return ICERR_OK;
    if (out->biCompression != kTagTrq4 || out->biBitCount != bits || out->biSize != 40 ||
        out->biWidth != RoundWidth(in->biWidth) || out->biHeight != CodedHeight(in->biHeight)) {
        return ICERR_BADFORMAT;
    }
    return ICERR_OK;
}

LRESULT CompressGetSize(InstanceBase*, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER*) {
    if (in == nullptr) return 0;
    const std::uint64_t size = CapacityFor(*in);
    // 0 stands for no usable size: a capacity above 0x7FFFFFFF would not fit the positive range of
    // a signed 32-bit result.
    return size > 0x7FFFFFFFu ? 0 : LRESULT(size);
}

LRESULT CompressGetFormat(InstanceBase* inst, const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) {
    const LRESULT check = CompressCheck(inst, in, nullptr);
    if (check != ICERR_OK) return check;
    if (!ColourTableReadable(*in)) return ICERR_BADFORMAT;
    if (out == nullptr) return LRESULT(40 + 4 * in->biClrUsed);
    const BITMAPINFOHEADER src = *in;
    std::memmove(out, in, 40);
    out->biWidth = RoundWidth(src.biWidth);
    out->biSize = 40;
    out->biHeight = CodedHeight(src.biHeight);
    std::memmove(reinterpret_cast<std::uint8_t*>(out) + 40,
                 reinterpret_cast<const std::uint8_t*>(in) + src.biSize,
                 4 * std::size_t(src.biClrUsed));
    out->biBitCount = FrameBitCount(inst, src);
    out->biCompression = kTagTrq4;
    out->biSizeImage = DWORD(CapacityFor(src));
    return ICERR_OK;
}

bool CompressSetup(InstanceBase* inst, const BITMAPINFOHEADER*, const BITMAPINFOHEADER* out) {
    Trq4Instance* t = Self(inst);
    if (!AllocEncoderBuffers(t, std::uint32_t(out->biWidth), std::uint32_t(out->biHeight))) {
        return false;
    }
    t->encoderWidth = out->biWidth;
    return true;
}

void CompressRelease(InstanceBase* inst) {
    ReleaseKeptFrame(Self(inst));
    ReleaseEncoderBuffers(Self(inst));
}

LRESULT CompressFrame(InstanceBase* inst, const ICCOMPRESS& frame) {
    Trq4Instance* t = Self(inst);
    // The sequence's buffers are sized for the width given at its begin.
    if (t->encoder == nullptr || RoundWidth(frame.lpbiInput->biWidth) != t->encoderWidth) {
        return ICERR_BADFORMAT;
    }
    t->state.quality = frame.dwQuality;
    t->modeWord = ModeFromQuality(t->state.quality);
    // A frame of an open sequence is kept with its converted line pairs.
    const bool keep = t->keepFrames != 0 && t->base.compressActive != 0 &&
                      PrepareKeep(t, *frame.lpbiInput);
    const LRESULT r =
        EncodeFrame(t, *frame.lpbiInput, frame.lpInput, *frame.lpbiOutput, frame.lpOutput);
    t->encoder->keepInput = nullptr;
    t->encoder->recon = ReconPlanes{};
    if (keep && r == ICERR_OK) {
        KeepFrame(t, *frame.lpbiInput, frame.lpOutput);
    } else {
        ReleaseKeptFrame(t);
    }
    return r;
}

// ICM_TAVRIN_RECODE: the switch, the kept frame's query and the retry. A retry is
// checked as ICM_COMPRESS checks a frame.
LRESULT Recode(InstanceBase* inst, LPARAM lParam1, LPARAM lParam2) {
    Trq4Instance* t = Self(inst);
    switch (lParam1) {
        case ICM_TAVRIN_RECODE_OFF:
            t->keepFrames = 0;
            ReleaseKeptFrame(t);
            return ICERR_OK;
        case ICM_TAVRIN_RECODE_ON:
            t->keepFrames = 1;
            return ICERR_OK;
        case ICM_TAVRIN_RECODE_KEPT:
        case ICM_TAVRIN_RECODE_RETRY: {
            auto* r = reinterpret_cast<TAVRIN_RECODE*>(lParam2);
            if (r == nullptr || r->size < sizeof(TAVRIN_RECODE)) return ICERR_BADPARAM;
            const auto* c = static_cast<const ICCOMPRESS*>(r->compress);
            if (lParam1 == ICM_TAVRIN_RECODE_RETRY && c == nullptr) return ICERR_BADPARAM;
            if (!FrameKept(t)) return ICERR_ERROR;
            if (lParam1 == ICM_TAVRIN_RECODE_KEPT) return AnswerKept(t, *r);
            const LRESULT check = CompressCheck(inst, c->lpbiInput, c->lpbiOutput);
            if (check != ICERR_OK) return check;
            if (c->lpbiOutput == nullptr || c->lpInput == nullptr || c->lpOutput == nullptr)
                return ICERR_BADPARAM;
            if (t->encoder == nullptr || RoundWidth(c->lpbiInput->biWidth) != t->encoderWidth)
                return ICERR_BADFORMAT;
            return RecodeFrame(t, *c, *r);
        }
        default:
            return ICERR_BADPARAM;
    }
}

// ---- decompression ------------------------------------------------------------------

LRESULT SourceCheck(const BITMAPINFOHEADER* s) {
    if (s == nullptr) return ICERR_BADFORMAT;
    const WORD bits = s->biBitCount;
    // biBitCount of a coded picture is the depth of the bitmap it was made from, not of the codes.
    if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || s->biCompression != kTagTrq4 ||
        s->biSize != 40) {
        return ICERR_BADFORMAT;
    }
    return ICERR_OK;
}

LRESULT DecompressQuery(InstanceBase* inst, const DecompressRequest& r) {
    const LRESULT check = SourceCheck(r.src);
    if (check != ICERR_OK) return check;
    const BITMAPINFOHEADER& s = *r.src;
    const LONG dxSrc = r.dxSrc == -1 ? s.biWidth : r.dxSrc;
    const LONG dySrc = r.dySrc == -1 ? s.biHeight : r.dySrc;
    if (r.xSrc != 0 || r.ySrc != 0 || dxSrc != s.biWidth || dySrc != s.biHeight) {
        return ICERR_BADPARAM;
    }
    // The decoder's own rules follow: frame shapes it cannot decode, destinations the
    // picture would not fit.
    if (r.dst == nullptr) return Trq4CheckDecodeFormats(r);
    if (YcbcrDestination(inst, r.dst) != YcbcrLayout::kNone) {
        // The frame's own planes, and the standard layouts, at the frame's size only.
        constexpr unsigned kAccepted = LayoutBit(YcbcrLayout::kT4pl) |
                                       LayoutBit(YcbcrLayout::kI420) |
                                       LayoutBit(YcbcrLayout::kYv12) | LayoutBit(YcbcrLayout::kYuy2);
        const LRESULT dest = YcbcrDestinationQuery(r, kAccepted, s.biWidth, Magnitude(s.biHeight));
        return dest != ICERR_OK ? dest : Trq4CheckDecodeFormats(r);
    }
    const BITMAPINFOHEADER& d = *r.dst;
    const std::int64_t dxDst = r.dxDst == -1 ? d.biWidth : r.dxDst;
    const std::int64_t dyDst = r.dyDst == -1 ? Magnitude(d.biHeight) : r.dyDst;
    if (d.biCompression != BI_RGB || d.biBitCount != s.biBitCount || d.biSize != 40 ||
        dxDst != dxSrc || dyDst != dySrc) {
        return ICERR_BADFORMAT;
    }
    return Trq4CheckDecodeFormats(r);
}

LRESULT DecompressGetFormat(InstanceBase*, const BITMAPINFOHEADER* s, BITMAPINFOHEADER* d) {
    const LRESULT check = SourceCheck(s);
    if (check != ICERR_OK) return check;
    // SourceCheck has fixed biSize at 40, so only the colour count is left to bound.
    if (s->biClrUsed > kMaxColours) return ICERR_BADFORMAT;
    if (d == nullptr) return LRESULT(40 + 4 * s->biClrUsed);
    const BITMAPINFOHEADER src = *s;
    std::memmove(d, s, 40);
    d->biSize = 40;
    d->biClrUsed = src.biClrUsed;
    d->biCompression = BI_RGB;
    d->biBitCount = src.biBitCount;
    // Rows are padded to a multiple of 4 pixels: 322 x 240 at 24 bits gives 324 * 240 * 3 = 233280
    // bytes.
    d->biSizeImage = ((std::uint32_t(src.biWidth) + 3) & ~3u) * std::uint32_t(src.biHeight) *
                     ((std::uint32_t(src.biBitCount) + 7) / 8);
    std::memmove(reinterpret_cast<std::uint8_t*>(d) + 40,
                 reinterpret_cast<const std::uint8_t*>(s) + src.biSize,
                 4 * std::size_t(src.biClrUsed));
    return ICERR_OK;
}

LRESULT DecompressGetPalette(InstanceBase*, BITMAPINFOHEADER* s, BITMAPINFOHEADER* d) {
    const LRESULT check = SourceCheck(s);
    if (check != ICERR_OK) return check;
    if (d == nullptr) return ICERR_BADPARAM;
    if (d->biBitCount != 8 || s->biBitCount != 8) return ICERR_BADFORMAT;
    // The source header is written to as well: a count of 0 at 8 bits means 256 colours and is
    // made explicit.
    if (s->biClrUsed == 0) s->biClrUsed = 256;
    // Only these two fields and the colour table are written, so the caller must leave room for
    // the table after the 40 bytes.
    d->biSize = 40;
    d->biClrUsed = kFixedPaletteSize;
    std::memcpy(reinterpret_cast<std::uint8_t*>(d) + 40, FixedPalette, sizeof FixedPalette);
    return ICERR_OK;
}

bool DecompressSetup(InstanceBase* inst, const DecompressRequest& r) {
    Trq4Instance* t = Self(inst);
    t->destCompression = r.dst->biCompression;
    return DecodeBegin(t, *r.src, *r.dst);
}

void DecompressRelease(InstanceBase* inst) { DecodeEnd(Self(inst)); }

// Only the destination origin is passed on: DecompressQuery admits nothing but whole, unscaled
// pictures, so the extents add nothing.
LRESULT DecompressFrame(InstanceBase* inst, const DecompressRequest& r) {
    return DecodeFrameEntry(Self(inst), *r.src, r.srcBits, *r.dst, r.dstBits, r.xDst, r.yDst);
}

LRESULT Configure(InstanceBase* inst, HWND owner) { return ShowConfigureDialog(owner, inst); }

// RunCodecProc takes the codec's behaviour from this table. The fields must stay in the order
// CodecOps declares them, as designated initializers require.
const CodecOps kOps = {
    .handler = kHandlerTrq4,
    .name = u"TRQ4",
    .description = u"Tavrin Video (TRQ4)",
    .infoFlags = VIDCF_QUALITY,
    .instanceSize = sizeof(Trq4Instance),
    .getState = GetState,
    .setState = SetState,
    .compressQuery = CompressCheck,
    .compressGetFormat = CompressGetFormat,
    .compressGetSize = CompressGetSize,
    .compressSetup = CompressSetup,
    .compressRelease = CompressRelease,
    .compressFrame = CompressFrame,
    .decompressQuery = DecompressQuery,
    .decompressGetFormat = DecompressGetFormat,
    .decompressGetPalette = DecompressGetPalette,
    .decompressSetup = DecompressSetup,
    .decompressRelease = DecompressRelease,
    .decompressFrame = DecompressFrame,
    .quality = Quality,
    .configure = Configure,
    .cornerCheck = true,
};

}  // namespace

LRESULT TV_WINAPI Trq4CodecProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                                LPARAM lParam2) {
    // The private message of TRQ4's compressors alone; the others answer as every codec.
    if (message == ICM_TAVRIN_RECODE) return Recode(reinterpret_cast<InstanceBase*>(driverId), lParam1, lParam2);
    return RunCodecProc(kOps, driverId, driver, message, lParam1, lParam2);
}

}  // namespace tv
