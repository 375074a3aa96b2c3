// SPDX-License-Identifier: MIT
#include "codecs/common/protocol.h"

#include <cstring>
#include <iterator>

#include "codecs/common/ycbcr_destination.h"
#include "platform/cpu.h"
#include "platform/services.h"
#include "tavrin/messages.h"
#include "ui/about_box.h"

namespace tv {
namespace {

// Typed LRESULT so that GetInfo can return it unchanged and compare it with the signed lParam2,
// where a negative size then counts as too small.
constexpr LRESULT kInfoSize = sizeof(ICINFO);

// ICINFO's dwVersion, one byte per part of the project's version (set in CMakeLists.txt).
#ifndef TAVRIN_VERSION_MAJOR
#error "TAVRIN_VERSION_MAJOR and its three siblings come from CMakeLists.txt (tavrin_core)"
#endif
// Each part must fit in 8 bits, or it would run into the part above it. The parts are widened to
// DWORD before the shifts, so a major version of 128 or more does not shift into a sign bit.
constexpr DWORD kInfoVersion = (DWORD(TAVRIN_VERSION_MAJOR) << 24) |
                               (DWORD(TAVRIN_VERSION_MINOR) << 16) |
                               (DWORD(TAVRIN_VERSION_PATCH) << 8) | DWORD(TAVRIN_VERSION_TWEAK);
// Every codec answers ICM_GETINFO with this dwVersion; a new project version that changes
// it changes an answer the driver gives, so it is a decision taken here, not by the build.
static_assert(kInfoVersion == 0x40000, "ICINFO's dwVersion is 0x40000 (version 0.4.0.0)");

BITMAPINFOHEADER* Header(LPARAM p) { return reinterpret_cast<BITMAPINFOHEADER*>(p); }

// The returned pointer becomes the driver ID that later messages carry; 0 refuses the open. A null
// record, or a type or handler that is not this codec's, is refused without touching dwError,
// while a failed allocation reports ICERR_MEMORY there.
LRESULT Open(const CodecOps& ops, LPARAM lParam2) {
    auto* open = reinterpret_cast<ICOPEN*>(lParam2);
    if (open == nullptr || open->fccType != kTypeVidc || open->fccHandler != ops.handler) return 0;
    // LPTR zero-fills the whole record, the codec's own part included, so statusProc is null until
    // ICM_SET_STATUS_PROC sets it. instanceSize has to cover the codec's full record, not just
    // InstanceBase.
    auto* inst = static_cast<InstanceBase*>(LocalAlloc(LPTR, ops.instanceSize));
    if (inst == nullptr) {
        open->dwError = ICERR_MEMORY;
        return 0;
    }
    inst->compressActive = 0;
    inst->decompressActive = 0;
    inst->openFlags = open->dwFlags;
    SetOutputOptionsDefaults(inst->options);
    // The null buffer asks the codec to load its default state block.
    ops.setState(inst, nullptr, 0);
    open->dwError = ICERR_OK;
    return reinterpret_cast<LRESULT>(inst);
}

// Shared by the explicit end, the close, a second begin and the implicit end after a single frame.
// It does not test compressActive itself, so callers must know that a sequence is open.
void EndCompression(const CodecOps& ops, InstanceBase* inst) {
    if (ops.compressRelease != nullptr) ops.compressRelease(inst);
    inst->compressActive = 0;
}

void EndDecompression(const CodecOps& ops, InstanceBase* inst) {
    if (ops.decompressRelease != nullptr) ops.decompressRelease(inst);
    inst->decompressActive = 0;
}

// A host may close without ending its sequences. They are ended first because the release hooks
// need the record, which LocalFree then destroys. An ID of 0 has nothing to free and still answers
// 1.
LRESULT Close(const CodecOps& ops, DWORD_PTR driverId) {
    if (driverId == 0) return 1;
    auto* inst = reinterpret_cast<InstanceBase*>(driverId);
    if (inst->compressActive) EndCompression(ops, inst);
    if (inst->decompressActive) EndDecompression(ops, inst);
    LocalFree(inst);
    return 1;
}

// The query runs before anything changes, so a refused format leaves a sequence that is already
// open untouched. If the set-up fails, the earlier sequence has already ended and compressActive
// stays 0, so a following ICM_COMPRESS_END answers ICERR_ERROR.
LRESULT CompressBegin(const CodecOps& ops, InstanceBase* inst, const BITMAPINFOHEADER* in,
                      const BITMAPINFOHEADER* out) {
    LRESULT result = ops.compressQuery(inst, in, out);
    if (result != ICERR_OK) return result;
    if (out == nullptr) return ICERR_BADFORMAT;  // a sequence needs its output format
    // A second begin while a sequence is open ends the first one before starting anew.
    if (inst->compressActive) EndCompression(ops, inst);
    // Chosen before the set-up hook runs, so the hook can already rely on the sequence's level.
    inst->compressSimd = CpuSimdLevel();
    if (ops.compressSetup != nullptr && !ops.compressSetup(inst, in, out)) return ICERR_MEMORY;
    inst->compressActive = 1;
    return ICERR_OK;
}

LRESULT CompressEnd(const CodecOps& ops, InstanceBase* inst) {
    if (!inst->compressActive) return ICERR_ERROR;
    EndCompression(ops, inst);
    return ICERR_OK;
}

// Compresses one frame, inside the open sequence or in a temporary one made just for it. The
// formats are queried for every frame, even when a sequence is open, and null formats or buffers
// are refused before any sequence is begun.
LRESULT Compress(const CodecOps& ops, InstanceBase* inst, LPARAM lParam1) {
    const auto* frame = reinterpret_cast<const ICCOMPRESS*>(lParam1);
    if (frame == nullptr) return ICERR_BADPARAM;
    LRESULT result = ops.compressQuery(inst, frame->lpbiInput, frame->lpbiOutput);
    if (result != ICERR_OK) return result;
    if (frame->lpbiOutput == nullptr || frame->lpInput == nullptr || frame->lpOutput == nullptr) {
        return ICERR_BADPARAM;
    }
    // Remembered because CompressBegin sets compressActive: only a sequence begun here may be
    // ended below, never the host's own.
    const bool wasActive = inst->compressActive != 0;
    if (!wasActive) {
        result = CompressBegin(ops, inst, frame->lpbiInput, frame->lpbiOutput);
        if (result != ICERR_OK) return result;
    }
    // The start and end notices come as a pair even when compressFrame fails, since its result is
    // returned only afterwards.
    if (inst->statusProc != nullptr) inst->statusProc(inst->statusParam, ICSTATUS_START, 0);
    result = ops.compressFrame(inst, *frame);
    if (inst->statusProc != nullptr) inst->statusProc(inst->statusParam, ICSTATUS_END, 0);
    if (frame->lpckid != nullptr) *frame->lpckid = CKTYPE_DIB_COMPRESSED;
    // Each frame is marked as a key frame. Both this and the chunk ID are optional outputs,
    // skipped when the host passes null.
    if (frame->lpdwFlags != nullptr) *frame->lpdwFlags = AVIIF_KEYFRAME;
    if (!wasActive) EndCompression(ops, inst);
    return result;
}

// Maps the messages that carry no rectangles: origins are 0 and sizes -1, meaning the header's
// own. The flags are 0, so the hurry-up test in Decompress can hold only for ICM_DECOMPRESSEX.
DecompressRequest PlainRequest(BITMAPINFOHEADER* src, void* srcBits, BITMAPINFOHEADER* dst,
                               void* dstBits) {
    return DecompressRequest{0, src, srcBits, 0, 0, -1, -1, dst, dstBits, 0, 0, -1, -1};
}

// The initialiser is positional and its coordinates are all ints, so the compiler would not notice
// two of them swapped; keep the order in step with DecompressRequest.
DecompressRequest ExRequest(const ICDECOMPRESSEX& ex) {
    return DecompressRequest{ex.dwFlags, ex.lpbiSrc, ex.lpSrc,   ex.xSrc,  ex.ySrc,
                             ex.dxSrc,   ex.dySrc,   ex.lpbiDst, ex.lpDst, ex.xDst,
                             ex.yDst,    ex.dxDst,   ex.dyDst};
}

// Opens a decompression sequence and may write to the caller's destination header. decompressQuery
// must refuse a null source header, because the source is dereferenced below without another test.
LRESULT DecompressBegin(const CodecOps& ops, InstanceBase* inst, const DecompressRequest& req) {
    LRESULT result = ops.decompressQuery(inst, req);
    if (result != ICERR_OK) return result;
    if (req.dst == nullptr) return ICERR_BADFORMAT;  // a sequence needs its destination format
    const YcbcrLayout layout = YcbcrDestination(inst, req.dst);
    // Only a size of 0 is filled in; a size the caller has set is kept. YCbCr destinations take
    // their own frame size, because the row formula below describes packed pixels.
    if (req.dst->biSizeImage == 0 && layout != YcbcrLayout::kNone) {
        req.dst->biSizeImage = YcbcrFrameBytes(layout, req.dst->biWidth, AbsHeight(*req.dst));
    } else if (req.dst->biSizeImage == 0) {
        // Rounds a row up to whole 4-byte units: 5 pixels of 24 bits give (120 + 31) >> 3 = 18,
        // masked to 16 bytes. The mask also keeps the row within 16 bits, as the next one does for
        // the line count, so 240 such lines make 3840 bytes.
        const std::uint32_t row =
            ((std::uint32_t(req.dst->biWidth) * req.dst->biBitCount + 31) >> 3) & 0xFFFC;
        const std::uint32_t rows = std::uint32_t(AbsHeight(*req.dst)) & 0xFFFF;
        req.dst->biSizeImage = row * rows;
    }
    // A second begin while a sequence is open ends the first one before starting anew.
    if (inst->decompressActive) EndDecompression(ops, inst);
    inst->decompressSimd = CpuSimdLevel();
    // A codec with a set-up hook has to make the MMX choice inside it; ApplyMmxChoice is called
    // here only for codecs without one.
    if (ops.decompressSetup != nullptr) {
        if (!ops.decompressSetup(inst, req)) return ICERR_MEMORY;
    } else {
        ApplyMmxChoice(inst);
    }
    // Copied by value, so later frames can be compared through HeadersMatchBegin without relying
    // on the caller's headers staying alive. This happens only once the set-up has succeeded.
    inst->beginSrc = *req.src;
    inst->beginDst = *req.dst;
    inst->decompressActive = 1;
    return ICERR_OK;
}

LRESULT DecompressEnd(const CodecOps& ops, InstanceBase* inst) {
    if (!inst->decompressActive) return ICERR_ERROR;
    EndDecompression(ops, inst);
    return ICERR_OK;
}

// Unlike Compress, this does not query the formats again when a sequence is open. A
// decompressFrame hook that depends on buffers sized at the begin can check the frame with
// FrameMatchesBegin.
LRESULT Decompress(const CodecOps& ops, InstanceBase* inst, const DecompressRequest& req) {
    const bool wasActive = inst->decompressActive != 0;
    if (!wasActive) {
        LRESULT result = DecompressBegin(ops, inst, req);
        if (result != ICERR_OK) return result;
    }
    if (req.flags & ICDECOMPRESS_HURRYUP) return ICERR_OK;
    // Stands when any header or buffer is null. The code still falls through to the end below, so
    // a sequence begun for this frame is closed in that case too.
    LRESULT result = ICERR_BADPARAM;
    if (req.src != nullptr && req.dst != nullptr && req.srcBits != nullptr && req.dstBits != nullptr) {
        result = ops.decompressFrame(inst, req);
    }
    if (!wasActive) EndDecompression(ops, inst);
    return result;
}

// A null buffer asks for the size needed, a buffer that is too small gets 0 and stays unwritten,
// and success returns the size.
LRESULT GetInfo(const CodecOps& ops, LPARAM lParam1, LPARAM lParam2) {
    auto* info = reinterpret_cast<ICINFO*>(lParam1);
    if (info == nullptr) return kInfoSize;
    if (lParam2 < kInfoSize) return 0;
    info->dwSize = kInfoSize;
    info->fccType = kTypeVidc;
    info->fccHandler = ops.handler;
    info->dwFlags = ops.infoFlags;
    info->dwVersion = kInfoVersion;
    info->dwVersionICM = ICVERSION;
    std::size_t i = 0;
    // Stops one element early to leave room for the terminator: a 20-character name would keep its
    // first 15 characters in the 16-element szName. The description is cut the same way.
    for (; ops.name[i] != 0 && i + 1 < std::size(info->szName); ++i) info->szName[i] = ops.name[i];
    info->szName[i] = 0;
    for (i = 0; ops.description[i] != 0 && i + 1 < std::size(info->szDescription); ++i) {
        info->szDescription[i] = ops.description[i];
    }
    info->szDescription[i] = 0;
    return kInfoSize;
}

}  // namespace

// The outcome is written back to the options, so a request dropped for lack of MMX stays 0 until
// the options are set again. Any other non-zero value becomes 1.
void ApplyMmxChoice(InstanceBase* inst) {
    DWORD& useMmx = inst->options.words[kUseMmxWord];
    useMmx = (useMmx != 0 && HasMmx() != 0) ? 1 : 0;
}

// biHeight is compared with its sign, so a frame whose row order is flipped does not match.
// biSizeImage is left out, so a frame header that differs only there still matches.
bool HeadersMatchBegin(const InstanceBase* inst, const BITMAPINFOHEADER& src,
                       const BITMAPINFOHEADER& dst) {
    auto same = [](const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& b) {
        return a.biWidth == b.biWidth && a.biHeight == b.biHeight && a.biBitCount == b.biBitCount &&
               a.biCompression == b.biCompression;
    };
    return same(src, inst->beginSrc) && same(dst, inst->beginDst);
}

bool FrameMatchesBegin(const InstanceBase* inst, const DecompressRequest& req) {
    return req.src != nullptr && req.dst != nullptr && HeadersMatchBegin(inst, *req.src, *req.dst);
}

// The contents are not cleared, as GMEM_FIXED alone does not zero memory. If the lock fails, the
// handle is freed before null is returned, so the caller has nothing to release.
void* AllocWorkBuffer(SIZE_T bytes) {
    HGLOBAL handle = GlobalAlloc(GMEM_FIXED, bytes);
    if (handle == nullptr) return nullptr;
    void* block = GlobalLock(handle);
    if (block == nullptr) GlobalFree(handle);
    return block;
}

// The handle is looked up from the pointer, so codecs need to keep only the pointer
// AllocWorkBuffer gave them.
void ReleaseWorkBuffer(void* block) {
    if (block == nullptr) return;
    GlobalUnlock(GlobalHandle(block));
    GlobalFree(GlobalHandle(block));
}

// Dispatches in two steps. Driver messages come first, since load and open arrive before an
// instance exists; from ICM_USER on, driverId is taken as the record Open returned.
LRESULT RunCodecProc(const CodecOps& ops, DWORD_PTR driverId, HDRVR driver, UINT message,
                     LPARAM lParam1, LPARAM lParam2) {
    switch (message) {
        case DRV_LOAD:
        case DRV_FREE:
            return 1;
        case DRV_OPEN:
            return Open(ops, lParam2);
        case DRV_CLOSE:
            return Close(ops, driverId);
        default:
            break;
    }
    // Must stay ahead of the cast below: the system's remaining driver messages get the default
    // handling and never reach the codec's hooks.
    if (message < ICM_USER) return DefDriverProc(driverId, driver, message, lParam1, lParam2);

    auto* inst = reinterpret_cast<InstanceBase*>(driverId);
    switch (message) {
        case ICM_GETSTATE:
            return ops.getState(inst, reinterpret_cast<void*>(lParam1), lParam2);
        case ICM_SETSTATE:
            return ops.setState(inst, reinterpret_cast<const void*>(lParam1), lParam2);
        case ICM_GETINFO:
            return GetInfo(ops, lParam1, lParam2);
        case ICM_CONFIGURE:
            if (lParam1 == -1) return ICERR_UNSUPPORTED;
            return ops.configure != nullptr ? ops.configure(inst, reinterpret_cast<HWND>(lParam1))
                                            : ICERR_OK;
        case ICM_ABOUT:
            // The value -1 only asks whether there is an about box; ICERR_OK says yes without
            // showing it.
            if (lParam1 == -1) return ICERR_OK;
            ShowAboutBox(reinterpret_cast<HWND>(lParam1), ops.description, ops.name);
            return ICERR_OK;
        case ICM_GETDEFAULTQUALITY:
        case ICM_GETQUALITY:
        case ICM_SETQUALITY:
            return ops.quality != nullptr ? ops.quality(inst, message, lParam1, lParam2)
                                          : ICERR_UNSUPPORTED;
        case ICM_TAVRIN_CORNER_CHECK:
            if (!ops.cornerCheck) return ICERR_UNSUPPORTED;
            if (lParam1 != ICM_TAVRIN_CORNER_CHECK_OFF && lParam1 != ICM_TAVRIN_CORNER_CHECK_ON)
                return ICERR_BADPARAM;
            // The stored word has the opposite sense of the message: OFF stores 1 and ON stores 0.
            // Other values were refused above, so the word is only ever set to 0 or 1 here.
            inst->options.words[kCornerCheckOffWord] = lParam1 == ICM_TAVRIN_CORNER_CHECK_OFF;
            return ICERR_OK;
        case ICM_TAVRIN_YCBCR:
            if (lParam1 != ICM_TAVRIN_YCBCR_OFF && lParam1 != ICM_TAVRIN_YCBCR_ON)
                return ICERR_BADPARAM;
            inst->options.words[kYcbcrWord] = lParam1 == ICM_TAVRIN_YCBCR_ON;
            return ICERR_OK;
        case ICM_SET_STATUS_PROC: {
            const auto* status = reinterpret_cast<const ICSETSTATUSPROC*>(lParam1);
            if (status == nullptr) return ICERR_BADPARAM;
            // A null Status switches the notices off again, because Compress tests the pointer
            // before each call.
            inst->statusProc = status->Status;
            inst->statusParam = status->lParam;
            return ICERR_OK;
        }
        case ICM_COMPRESS_QUERY:
            return ops.compressQuery(inst, Header(lParam1), Header(lParam2));
        case ICM_COMPRESS_GET_FORMAT:
            return ops.compressGetFormat(inst, Header(lParam1), Header(lParam2));
        case ICM_COMPRESS_GET_SIZE:
            return ops.compressGetSize(inst, Header(lParam1), Header(lParam2));
        case ICM_COMPRESS_BEGIN:
            return CompressBegin(ops, inst, Header(lParam1), Header(lParam2));
        case ICM_COMPRESS:
            return Compress(ops, inst, lParam1);
        case ICM_COMPRESS_END:
            return CompressEnd(ops, inst);
        case ICM_DECOMPRESS_GET_FORMAT:
            return ops.decompressGetFormat(inst, Header(lParam1), Header(lParam2));
        case ICM_DECOMPRESS_GET_PALETTE:
            return ops.decompressGetPalette(inst, Header(lParam1), Header(lParam2));
        case ICM_DECOMPRESS_QUERY:
            // Only headers come with this message, so the codec's query must accept null bit
            // pointers. The same holds for the begin below.
            return ops.decompressQuery(
                inst, PlainRequest(Header(lParam1), nullptr, Header(lParam2), nullptr));
        case ICM_DECOMPRESS_BEGIN:
            return DecompressBegin(
                ops, inst, PlainRequest(Header(lParam1), nullptr, Header(lParam2), nullptr));
        case ICM_DECOMPRESS: {
            const auto* frame = reinterpret_cast<const ICDECOMPRESS*>(lParam1);
            if (frame == nullptr) return ICERR_BADPARAM;
            return Decompress(
                ops, inst,
                PlainRequest(frame->lpbiInput, frame->lpInput, frame->lpbiOutput, frame->lpOutput));
        }
        // Both ends share one handler because the plain and extended messages work on the same
        // decompressActive flag; a sequence begun with one kind can be ended with the other.
        case ICM_DECOMPRESS_END:
        case ICM_DECOMPRESSEX_END:
            return DecompressEnd(ops, inst);
        case ICM_DECOMPRESSEX_QUERY:
        case ICM_DECOMPRESSEX_BEGIN:
        // All three messages carry the same ICDECOMPRESSEX record, so it is checked and mapped
        // once before they part ways.
        case ICM_DECOMPRESSEX: {
            const auto* ex = reinterpret_cast<const ICDECOMPRESSEX*>(lParam1);
            if (ex == nullptr) return ICERR_BADPARAM;
            const DecompressRequest req = ExRequest(*ex);
            if (message == ICM_DECOMPRESSEX_QUERY) return ops.decompressQuery(inst, req);
            if (message == ICM_DECOMPRESSEX_BEGIN) return DecompressBegin(ops, inst, req);
            return Decompress(ops, inst, req);
        }
        case ICM_DRAW_QUERY:
        case ICM_DRAW_BEGIN:
        case ICM_DRAW_END:
            return ICERR_UNSUPPORTED;
        case ICM_DRAW:
            return ICERR_ERROR;
        default:
            return ICERR_UNSUPPORTED;
    }
}

}  // namespace tv
