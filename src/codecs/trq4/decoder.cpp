// SPDX-License-Identifier: MIT
#include "codecs/trq4/decoder.h"

#include <cstring>

#include "codecs/common/work_buffers.h"
#include "codecs/trq4/frame_decoder.h"
#include "codecs/trq4/frame_format.h"
#include "pixel/output_stage.h"

namespace tv {
namespace {

// Largest plane (in samples) a sequence may use; keeps every size and offset within 32
// bits and every block allocatable on a 32-bit system's address space.
constexpr std::uint64_t kMaxPlaneSamples = std::uint64_t(1) << 28;

bool SourceShapeOk(const BITMAPINFOHEADER& s) {
    return s.biWidth >= 4 && s.biWidth % 4 == 0 && s.biHeight >= 2 && s.biHeight % 2 == 0 &&
           std::uint64_t(s.biWidth) * std::uint64_t(s.biHeight) <= kMaxPlaneSamples;
}

bool DestinationShapeOk(const BITMAPINFOHEADER& d) {
    const std::int64_t h = Magnitude(d.biHeight);
    return d.biWidth > 0 && h > 0 && std::uint64_t(d.biWidth) * std::uint64_t(h) <= kMaxPlaneSamples;
}

}  // namespace

int SizesDiffer(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& b) {
    return (a.biWidth != b.biWidth || Magnitude(a.biHeight) != Magnitude(b.biHeight)) ? 1 : 0;
}

int DecodeBufferSizes(const BITMAPINFOHEADER& src, const BITMAPINFOHEADER& dst,
                      std::uint64_t sizes[kDecodeSlotCount]) {
    const std::uint64_t W = src.biWidth > 0 ? std::uint64_t(src.biWidth) : 0;
    const std::uint64_t H = src.biHeight > 0 ? std::uint64_t(src.biHeight) : 0;
    const std::uint64_t Wd = dst.biWidth > 0 ? std::uint64_t(dst.biWidth) : 0;
    const std::uint64_t Hd = std::uint64_t(Magnitude(dst.biHeight));
    const std::uint64_t blocks = W / 32;
    const std::uint64_t lumaGather = ((blocks + 62) & ~std::uint64_t(31)) * 16;
    const std::uint64_t chromaGather = ((blocks + 31) & ~std::uint64_t(31)) * 3;
    const std::uint64_t chromaGatherNeeded = 2 * ChromaGatherHalf(std::uint32_t(W));
    const int differ = SizesDiffer(src, dst);
    for (int i = 0; i < kDecodeSlotCount; ++i) sizes[i] = 0;
    sizes[kWorkFrame] = W * H + 2 * ((W / 2) * (H / 2));
    sizes[kUPlaneA] = ((W / 4 + 7) & ~std::uint64_t(7)) * (H / 2);
    sizes[kVPlaneA] = sizes[kUPlaneA];
    const std::uint64_t lumaGatherNeeded = 2 * LumaGatherHalf(std::uint32_t(W));
    sizes[kLumaGather] = lumaGather > lumaGatherNeeded ? lumaGather : lumaGatherNeeded;
    sizes[kVGather] = chromaGather > chromaGatherNeeded ? chromaGather : chromaGatherNeeded;
    sizes[kUGather] = sizes[kVGather];
    if (differ) {
        // A destination of the woven picture's own size takes it without resampling.
        if (Wd != W || Hd != 2 * H) sizes[kScaledFrame] = Wd * Hd + 2 * ((Wd / 2) * (Hd / 2));
        sizes[kLumaB] = W * H + 8;
        sizes[kUPlaneB] = ((W + 3) / 4) * ((H + 1) / 2);
        sizes[kVPlaneB] = sizes[kUPlaneB];
        // The woven picture is W x 2H luma and W/4 x H chroma whatever the destination.
        sizes[kWovenLuma] = W * 2 * H;
        sizes[kWovenU] = ((W + 3) / 4) * (2 * ((H + 1) / 2));
        sizes[kWovenV] = sizes[kWovenU];
    }
    if (H >= kLaneDecodeMinHeight) sizes[kLaneWork] = LaneWorkBytes(std::uint32_t(W));
    return differ;
}

namespace {

// The blocks of a sequence (slots of db, or only counted when db is null) and the
// record; the lane block starts zeroed: its lanes past a short batch read it.
WorkTable DecodeWork(DecodeBuffers* db, const std::uint64_t sizes[kDecodeSlotCount]) {
    WorkTable t;
    t.Add(nullptr, sizeof(DecodeBuffers));
    for (int s = 0; s < kDecodeSlotCount; ++s)
        t.Add(db != nullptr ? &db->slot[s] : nullptr, sizes[s], s == kLaneWork);
    return t;
}

// Bytes of the sequence's working memory with its record, at the level that needs most.
std::uint64_t DecodeWorkBytes(const BITMAPINFOHEADER& src, const BITMAPINFOHEADER& dst) {
    std::uint64_t sizes[kDecodeSlotCount];
    DecodeBufferSizes(src, dst, sizes);
    return DecodeWork(nullptr, sizes).Bytes();
}

}  // namespace

LRESULT Trq4CheckDecodeFormats(const DecompressRequest& r) {
    if (r.src == nullptr || !SourceShapeOk(*r.src)) return ICERR_BADFORMAT;
    // The sequence's working memory must fit in 31 bits: for the source alone, then with
    // the destination's own blocks.
    if (DecodeWorkBytes(*r.src, *r.src) > kMaxWorkBytes) return ICERR_BADFORMAT;
    if (r.dst == nullptr) return ICERR_OK;
    const BITMAPINFOHEADER& d = *r.dst;
    if (!DestinationShapeOk(d) || DecodeWorkBytes(*r.src, d) > kMaxWorkBytes) return ICERR_BADPARAM;
    // The picture fills the destination from (xDst, yDst): any positive offset would
    // carry its last column or row outside the bitmap.
    if (r.xDst > 0 || r.yDst > 0) return ICERR_BADPARAM;
    return ICERR_OK;
}

bool DecodeBegin(Trq4Instance* inst, const BITMAPINFOHEADER& src, const BITMAPINFOHEADER& dst) {
    ApplyMmxChoice(&inst->base);
    inst->decoder = nullptr;
    // A shape the decoder cannot serve gets no buffers (the query refuses it first).
    if (!SourceShapeOk(src) || !DestinationShapeOk(dst)) return false;
    auto* db = static_cast<DecodeBuffers*>(AllocWorkBuffer(sizeof(DecodeBuffers)));
    if (db == nullptr) return false;
    std::memset(db, 0, sizeof *db);
    std::uint64_t sizes[kDecodeSlotCount];
    DecodeBufferSizes(src, dst, sizes);
    // The lane decoder where the sequence's level has one and the picture is high enough.
    const SimdLevel level = inst->base.decompressSimd;
    db->lanes = sizes[kLaneWork] != 0 && LaneDecodeServes(level) ? LaneDecodeTableOfLevel(level).pairs
                                                                 : nullptr;
    if (db->lanes == nullptr) sizes[kLaneWork] = 0;
    if (!AllocWorkTable(DecodeWork(db, sizes))) {
        ReleaseWorkBuffer(db);
        return false;
    }
    inst->decoder = db;
    return true;
}

void DecodeEnd(Trq4Instance* inst) {
    DecodeBuffers* db = inst->decoder;
    if (db == nullptr) return;
    const std::uint64_t none[kDecodeSlotCount] = {};
    ReleaseWorkTable(DecodeWork(db, none));
    ReleaseWorkBuffer(db);
    inst->decoder = nullptr;
}

LRESULT DecodeFrameEntry(Trq4Instance* inst, const BITMAPINFOHEADER& src, const void* frame,
                         const BITMAPINFOHEADER& dst, void* dstBits, LONG xDst, LONG yDst) {
    if (inst->decoder == nullptr || frame == nullptr || dstBits == nullptr) return ICERR_BADFORMAT;
    // The buffers were sized from the begin's headers: a frame must come with the same.
    if (!HeadersMatchBegin(&inst->base, src, dst) || !SourceShapeOk(src)) return ICERR_BADFORMAT;
    const DWORD available = src.biSizeImage;  // 0: the caller vouches for the frame
    if (available != 0 && available < 4) return ICERR_BADFORMAT;
    DWORD modeWord;
    std::memcpy(&modeWord, frame, 4);
    const DWORD mode = modeWord & 0xFF;
    if (mode > 1) return ICERR_BADFORMAT;
    const std::uint64_t needed = Trq4FrameSize(std::uint32_t(src.biWidth),
                                               std::uint32_t(src.biHeight), LumaCodeBits(modeWord));
    if (available != 0 && available < needed) return ICERR_BADFORMAT;
    inst->modeWord = modeWord;
    const LRESULT r = DecodeFrame(inst, src, static_cast<const std::uint8_t*>(frame) + 4, dst,
                                  dstBits, xDst, yDst);
    // The stage refuses a picture that would not fit the destination.
    if (r == kOutputRefused) return ICERR_BADPARAM;
    return ICERR_OK;
}

}  // namespace tv
