// SPDX-License-Identifier: MIT
#include "codecs/trq4/recode.h"

#include <cstring>

#include "codecs/common/work_buffers.h"
#include "codecs/trq4/decode_buffers.h"
#include "codecs/trq4/decode_kernels.h"
#include "codecs/trq4/encoder.h"
#include "codecs/trq4/frame_decoder.h"
#include "codecs/trq4/frame_format.h"
#include "codecs/trq4/packers.h"
#include "codecs/trq4/pair_coder.h"
#include "pixel/converters.h"
#include "pixel/output_stage.h"
#include "platform/cpu.h"
#include "tavrin/messages.h"

namespace tv {

struct KeptFrame {
    std::uint8_t* frame;  // the kept frame's bytes
    // Its reconstruction, W x H and W/4 x H/2 twice: the planes a decoder of the frame
    // makes. The encoder stores, as it codes the frame, the pairs a retry and the corner
    // check read (the first kChainPairs and the last two); the others are decoded from
    // the kept bytes when the whole picture is asked for.
    std::uint8_t *y, *u, *v;
    std::uint8_t *tryY, *tryU, *tryV;  // a retry's reconstruction of the lines it codes
    std::uint8_t* entries;             // two pairs' entries and the neighbour terms
    std::uint8_t* bytes;               // one pair converted, its scratch and pixel rows
    std::uint8_t *lumaGather, *uGather, *vGather, *laneWork;  // the frame decoder's
    std::uint8_t* stage;  // the output stage's work frame for a band of lines
    std::uint8_t* input;  // the kept frame's converted line pairs (PairInputBytes each)
    std::uint32_t W, H, frameBytes;
    DWORD modeWord;
    BITMAPINFOHEADER in;  // the kept coding's input header
    bool whole;           // y, u and v hold every pair of the frame
    LanePairDecoder lanes;
};

namespace {

// Room on each side of a row of converted bytes (the pair kernels' stores may run past
// the row) and past every block of entries.
constexpr std::uint32_t kMargin = 96;
constexpr std::uint64_t kSlack = 64;

std::uint64_t Piece(std::uint64_t bytes) { return (bytes + 15) & ~std::uint64_t(15); }

// Entries of one row of n samples and the slack the packers may read past it.
std::uint64_t EntryRow(std::uint32_t n) { return Piece(2 * (std::uint64_t(n) + 64)); }

std::uint64_t EntriesBytes(std::uint32_t W) {
    return 2 * (2 * EntryRow(W) + 2 * EntryRow(W / 4)) + 3 * EntryRow(W);
}

// The converted bytes: two luma lines and two chroma rows with margins, the front end's
// scratch (W/2) and the widened pixel rows of 8- and 16-bit input (8W).
std::uint64_t ByteRow(std::uint32_t n) { return Piece(n + 2 * std::uint64_t(kMargin)); }
std::uint64_t BytesBytes(std::uint32_t W) {
    return 2 * ByteRow(W) + 2 * ByteRow(W / 4) + ByteRow(W / 2) + Piece(8 * std::uint64_t(W));
}

std::uint64_t LumaGatherBytes(std::uint32_t W) {
    const std::uint64_t blocks = W / 32;
    const std::uint64_t a = ((blocks + 62) & ~std::uint64_t(31)) * 16;
    const std::uint64_t b = 2 * LumaGatherHalf(W);
    return a > b ? a : b;
}
std::uint64_t ChromaGatherBytes(std::uint32_t W) {
    const std::uint64_t blocks = W / 32;
    const std::uint64_t a = ((blocks + 31) & ~std::uint64_t(31)) * 3;
    const std::uint64_t b = 2 * ChromaGatherHalf(W);
    return a > b ? a : b;
}

std::uint64_t ChromaPlane(std::uint32_t W, std::uint32_t H) {
    return ((std::uint64_t(W / 4) + 7) & ~std::uint64_t(7)) * (H / 2);
}

WorkTable KeptWork(KeptFrame* k, std::uint32_t W, std::uint32_t H, bool lanes) {
    auto slot = [&](std::uint8_t* KeptFrame::*field) { return SlotOf(k, field); };
    const std::uint64_t luma = std::uint64_t(W) * H;
    WorkTable t;
    t.Add(nullptr, sizeof(KeptFrame));
    t.Add(slot(&KeptFrame::frame), Trq4FrameSize(W, H, 4) + kSlack);
    for (auto field : {&KeptFrame::y, &KeptFrame::tryY}) t.Add(slot(field), luma + kSlack);
    for (auto field : {&KeptFrame::u, &KeptFrame::v, &KeptFrame::tryU, &KeptFrame::tryV})
        t.Add(slot(field), ChromaPlane(W, H) + kSlack);
    t.Add(slot(&KeptFrame::entries), EntriesBytes(W) + kSlack, true);
    t.Add(slot(&KeptFrame::bytes), BytesBytes(W) + kSlack, true);
    t.Add(slot(&KeptFrame::lumaGather), LumaGatherBytes(W) + kSlack);
    t.Add(slot(&KeptFrame::uGather), ChromaGatherBytes(W) + kSlack);
    t.Add(slot(&KeptFrame::vGather), ChromaGatherBytes(W) + kSlack);
    t.Add(slot(&KeptFrame::laneWork), lanes ? LaneWorkBytes(W) : 0, true);
    t.Add(slot(&KeptFrame::stage), luma + 8 * std::uint64_t(W) + kSlack);
    t.Add(slot(&KeptFrame::input), PairInputBytes(W) * (H / 2) + 2 * kKeptInputMargin, true);
    return t;
}

bool SameInput(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& b) {
    return a.biWidth == b.biWidth && a.biHeight == b.biHeight && a.biBitCount == b.biBitCount &&
           a.biCompression == b.biCompression;
}

// The kept frame's whole planes, decoded from its bytes (by the frame decoder's
// optimised variant, whose planes are every variant's) the first time they are asked for.
void WholePlanes(const Trq4Instance* inst, KeptFrame& k) {
    if (k.whole) return;
    const PlaneJob job{k.frame + 4,  k.W,       k.H,       k.modeWord & 0xFF,
                       1,            k.y,       k.u,       k.v,
                       k.lumaGather, k.uGather, k.vGather, nullptr,
                       0,            &Trq4DecodeTableOfLevel(inst->base.compressSimd),
                       k.lanes,      k.laneWork};
    DecodePlanes(job, nullptr);
    k.whole = true;
}

// A line pair's reconstruction: its two lines and its chroma rows.
struct PairPlanes {
    std::uint8_t *y, *u, *v;
};
PairPlanes PlanesPair(const KeptFrame& k, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                      std::uint32_t p) {
    return PairPlanes{y + std::size_t(2 * p) * k.W, u + std::size_t(p) * (k.W / 4),
                      v + std::size_t(p) * (k.W / 4)};
}

// Pairs coded one by one below a changed first pair before the whole frame is coded.
constexpr std::uint32_t kChainPairs = 4;

// The two pairs' rows of entries and the neighbour terms of the line above.
struct Rows {
    PairRows pair[2];
    PairAbove above;
};

Rows CarveRows(const KeptFrame& k) {
    std::uint8_t* at = k.entries;
    auto take = [&](std::uint32_t n) {
        auto* row = reinterpret_cast<std::uint16_t*>(at);
        at += EntryRow(n);
        return row;
    };
    Rows r{};
    for (PairRows& p : r.pair) {
        p.evenEntries = take(k.W);
        p.oddEntries = take(k.W);
        p.crEntries = take(k.W / 4);
        p.cbEntries = take(k.W / 4);
        p.width = k.W;
    }
    r.above.luma = take(k.W);
    r.above.cr = take(k.W);
    r.above.cb = take(k.W);
    return r;
}

// Line pair p into the entries of `rows`: the first and last from the picture, through
// the kernels a whole compression of it uses, the others as the kept frame's source
// converted them (the picture's lines between are never read).
void ConvertPairAt(const Trq4Instance* inst, FrameSetup& f, const KeptFrame& k, int depth,
                   std::uint32_t p, const PairRows& rows) {
    const std::uint32_t W = f.W, n = W / 4;
    std::uint8_t* at = k.bytes + kMargin;
    std::uint8_t* luma0 = at;
    std::uint8_t* luma1 = luma0 + ByteRow(W);
    std::uint8_t* cb = luma1 + ByteRow(W);
    std::uint8_t* cr = cb + ByteRow(n);
    std::uint8_t* scratch = cr + ByteRow(n);
    std::uint8_t* pixels = scratch + ByteRow(W / 2) - kMargin;
    if (p != 0 && p + 1 != k.H / 2) {
        const std::uint8_t* kept = k.input + kKeptInputMargin + p * PairInputBytes(W);
        luma0 = const_cast<std::uint8_t*>(kept);
        luma1 = luma0 + W;
        cb = luma1 + W;
        cr = cb + n;
    } else if (f.ycbcr.layout != YcbcrLayout::kNone) {
        f.nextPair = p;
        ConvertYcbcrPair(inst, f, scratch, luma0, luma1, cb, cr);
    } else {
        const Trq4EncodeKernels& t = Trq4EncodeTableOfLevel(inst->base.compressSimd);
        const PairKernel kernel = depth == 24 ? t.convertPair24 : t.convertPair32;
        const std::uint8_t* line0 = f.src.row + std::intptr_t(2 * p) * f.src.stride;
        const std::uint8_t* line1 = line0 + f.src.stride;
        if (depth <= 16) {
            WidenRow(line0, depth, W, pixels);
            WidenRow(line1, depth, W, pixels + 4 * std::size_t(W));
            line0 = pixels;
            line1 = pixels + 4 * std::size_t(W);
        }
        kernel(line0, line1, W, luma0, luma1, cb, cr);
    }
    for (std::uint32_t x = 0; x < W; ++x) {
        rows.evenEntries[x] = std::uint16_t(255 - luma0[x]);
        rows.oddEntries[x] = std::uint16_t(255 - luma1[x]);
    }
    for (std::uint32_t j = 0; j < n; ++j) {
        rows.cbEntries[j] = std::uint16_t(255 - cb[j]);
        rows.crEntries[j] = std::uint16_t(255 - cr[j]);
    }
}

// A coded pair's reconstruction into the retry's planes; true when the lines the next
// pair predicts from (the odd line and the chroma row) equal the kept frame's.
bool StoreReconstruction(KeptFrame& k, std::uint32_t p, const PairRows& rows) {
    const std::uint32_t W = k.W, n = W / 4;
    StorePairPlanes(rows, ReconPlanes{k.tryY, k.tryU, k.tryV, 0, 0}, p);
    const std::size_t keptAt = std::size_t(2 * p + 1) * W;
    return std::memcmp(k.tryY + keptAt, k.y + keptAt, W) == 0 &&
           std::memcmp(k.tryU + std::size_t(p) * n, k.u + std::size_t(p) * n, n) == 0 &&
           std::memcmp(k.tryV + std::size_t(p) * n, k.v + std::size_t(p) * n, n) == 0;
}

// Whether the pair's reconstruction in the retry's planes equals the kept one.
bool PairAsKept(const KeptFrame& k, std::uint32_t p) {
    const std::uint32_t W = k.W, n = W / 4;
    const std::size_t at = std::size_t(2 * p) * W;
    return std::memcmp(k.tryY + at, k.y + at, 2 * std::size_t(W)) == 0 &&
           std::memcmp(k.tryU + std::size_t(p) * n, k.u + std::size_t(p) * n, n) == 0 &&
           std::memcmp(k.tryV + std::size_t(p) * n, k.v + std::size_t(p) * n, n) == 0;
}

// The corner check on a picture whose first and last line pairs are these: the four
// lines and two chroma rows it reads, as a picture of four lines.
bool CornersDrawn(const KeptFrame& k, const PairPlanes& top, const PairPlanes& last) {
    const std::uint32_t W = k.W, n = W / 4;
    std::uint8_t* y = k.stage;
    std::uint8_t* u = y + 4 * std::size_t(W);
    std::uint8_t* v = u + 2 * std::size_t(n);
    std::memcpy(y, top.y, W);
    std::memcpy(y + 3 * std::size_t(W), last.y + W, W);
    std::memcpy(u, top.u, n);
    std::memcpy(u + n, last.u, n);
    std::memcpy(v, top.v, n);
    std::memcpy(v + n, last.v, n);
    return CornerCheck(4, W, y, u, v);
}

// Lines first..end-1 of planes (y, u, v) into the rows of the bottom-up 24-bit bitmap
// of W x H that hold them, as a decompression with the corner check off converts them.
void WriteRgbLines(const Trq4Instance* inst, const KeptFrame& k, const std::uint8_t* y,
                   const std::uint8_t* u, const std::uint8_t* v, std::uint32_t first,
                   std::uint32_t end, std::uint8_t* rgb) {
    if (first >= end) return;
    const std::uint32_t W = k.W, n = W / 4, lines = end - first;
    OutputOptions options = inst->base.options;
    options.words[kCornerCheckOffWord] = 1;
    // A decompression begin keeps the optimised variant only where the processor has MMX.
    if (HasMmx() == 0) options.words[kUseMmxWord] = 0;
    BITMAPINFOHEADER src{};
    src.biSize = 40;
    src.biWidth = LONG(W);
    src.biHeight = LONG(lines);
    src.biPlanes = 1;
    src.biBitCount = 24;
    src.biCompression = kTagTrq4;
    BITMAPINFOHEADER dst = src;
    dst.biCompression = BI_RGB;
    const std::size_t stride = DibStride(LONG(W), 24);
    const OutputBuffers buffers{k.stage, nullptr, PixelTableOfLevel(inst->base.compressSimd)};
    RunOutputStage(const_cast<std::uint8_t*>(y) + std::size_t(first) * W, u + std::size_t(first / 2) * n,
                   v + std::size_t(first / 2) * n, options, buffers, src, dst,
                   rgb + std::size_t(k.H - end) * stride, 0, 0);
}

}  // namespace

void ReleaseKeptFrame(Trq4Instance* inst) {
    KeptFrame* k = inst->kept;
    if (k == nullptr) return;
    ReleaseWorkTable(KeptWork(k, k->W, k->H, true));
    ReleaseWorkBuffer(k);
    inst->kept = nullptr;
}

bool PrepareKeep(Trq4Instance* inst, const BITMAPINFOHEADER& in) {
    const std::uint32_t W = std::uint32_t(RoundWidth(in.biWidth));
    const std::uint32_t H = std::uint32_t(AbsHeight(in)) & ~1u;
    KeptFrame* k = inst->kept;
    if (k != nullptr && (k->W != W || k->H != H)) {
        ReleaseKeptFrame(inst);
        k = nullptr;
    }
    if (k == nullptr) {
        k = static_cast<KeptFrame*>(AllocWorkBuffer(sizeof(KeptFrame)));
        if (k == nullptr) return false;
        std::memset(k, 0, sizeof *k);
        const SimdLevel level = inst->base.compressSimd;
        const bool lanes = H >= kLaneDecodeMinHeight && LaneDecodeServes(level);
        if (!AllocWorkTable(KeptWork(k, W, H, lanes))) {
            ReleaseWorkBuffer(k);
            return false;
        }
        k->W = W;
        k->H = H;
        k->lanes = lanes ? LaneDecodeTableOfLevel(level).pairs : nullptr;
        inst->kept = k;
    }
    k->frameBytes = 0;  // nothing kept until KeepFrame
    // The pairs a retry and the corner check read: whole planes for every frame would
    // cost more than the decode of the few whose picture is asked for.
    k->whole = false;
    inst->encoder->keepInput = k->input + kKeptInputMargin;
    inst->encoder->recon = ReconPlanes{k->y, k->u, k->v, kChainPairs, 2};
    return true;
}

void KeepFrame(Trq4Instance* inst, const BITMAPINFOHEADER& in, const void* frame) {
    KeptFrame* k = inst->kept;
    k->modeWord = inst->modeWord;
    k->frameBytes = std::uint32_t(Trq4FrameSize(k->W, k->H, LumaCodeBits(k->modeWord)));
    std::memcpy(k->frame, frame, k->frameBytes);
    k->in = in;
}

bool FrameKept(const Trq4Instance* inst) {
    return inst->kept != nullptr && inst->kept->frameBytes != 0;
}

LRESULT AnswerKept(Trq4Instance* inst, TAVRIN_RECODE& r) {
    KeptFrame* k = inst->kept;
    if (!FrameKept(inst)) return ICERR_ERROR;
    const bool drawn = CornersDrawn(*k, PlanesPair(*k, k->y, k->u, k->v, 0),
                                    PlanesPair(*k, k->y, k->u, k->v, k->H / 2 - 1));
    r.flags = drawn ? TAVRIN_RECODE_DRAWN : 0;
    r.topLines = r.bottomFrom = k->H;
    if (r.rgb != nullptr) {
        WholePlanes(inst, *k);
        WriteRgbLines(inst, *k, k->y, k->u, k->v, 0, k->H, static_cast<std::uint8_t*>(r.rgb));
    }
    return ICERR_OK;
}

LRESULT RecodeFrame(Trq4Instance* inst, const ICCOMPRESS& c, TAVRIN_RECODE& r) {
    KeptFrame* k = inst->kept;
    if (!FrameKept(inst)) return ICERR_ERROR;
    const BITMAPINFOHEADER& in = *c.lpbiInput;
    if (!SameInput(in, k->in) || ModeFromQuality(c.dwQuality) != k->modeWord) return ICERR_BADFORMAT;
    inst->state.quality = c.dwQuality;
    inst->modeWord = k->modeWord;
    BITMAPINFOHEADER& out = *c.lpbiOutput;
    FrameSetup f = BeginFrame(inst, in, c.lpInput, out, c.lpOutput);
    const std::uint32_t W = k->W, n = W / 4, pairs = k->H / 2, last = pairs - 1;
    const std::size_t pairBytes = std::size_t(EvenSegmentBytes(W, f.b)) + OddSegmentBytes(W, f.b);
    const Trq4EncodeKernels& kernels = Trq4EncodeTableOfLevel(inst->base.compressSimd);
    const bool high = f.b == 4;
    Rows rows = CarveRows(*k);
    auto code = [&](std::uint32_t p, const PairRows& pair) {
        ConvertPairAt(inst, f, *k, in.biBitCount, p, pair);
        CodePair(pair, rows.above, p == 0, high);
        std::uint8_t* at = f.frame + 4 + p * pairBytes;
        at = PackEvenSegment(pair.evenEntries, W, f.b, at, kernels);
        PackOddSegment(pair.oddEntries, pair.cbEntries, pair.crEntries, W, f.b, at, kernels);
        return StoreReconstruction(*k, p, pair);
    };
    // The first pair, and each one below it while the reconstruction differs, for a few
    // pairs: a change that has not been absorbed by then usually runs to the frame's
    // end, and the frame driver codes a whole frame faster than pair by pair.
    std::uint32_t top = 0;
    bool rejoined = false;
    for (; !rejoined && top < pairs && top < kChainPairs; ++top) {
        if (top > 0) PrepareAbove(rows.pair[(top - 1) % 2], rows.above, kernels);
        rejoined = code(top, rows.pair[top % 2]);
    }
    if (!rejoined && top < pairs) {
        // The whole picture coded anew, the pairs between its first and last taken as
        // the kept frame converted them, its reconstruction stored into the retry's
        // planes where the picture is asked for.
        EncoderBuffers& e = *inst->encoder;
        e.keptInput = k->input + kKeptInputMargin;
        if (r.rgb != nullptr) e.recon = ReconPlanes{k->tryY, k->tryU, k->tryV, pairs, 0};
        const LRESULT whole = EncodeFrame(inst, in, c.lpInput, out, c.lpOutput);
        e.keptInput = nullptr;
        e.recon = ReconPlanes{};
        if (whole != ICERR_OK) return whole;
        // Else only its last pair's, as its coder left it.
        if (r.rgb == nullptr) {
            const PairPlanes lastPair = PlanesPair(*k, k->tryY, k->tryU, k->tryV, last);
            LastPairReconstruction(inst, k->H, lastPair.y, lastPair.u, lastPair.v);
        }
        top = pairs;
    }
    // The pairs between as the kept frame has them.
    if (top < last) {
        const std::size_t from = 4 + top * pairBytes;
        std::memcpy(f.frame + from, k->frame + from, (last - top) * pairBytes);
    }
    std::uint32_t bottomFrom = k->H;
    if (top <= last) {
        // The last pair predicts from the kept reconstruction of the pair above it.
        const PairRows& above = rows.pair[0];
        const std::uint8_t* y = k->y + std::size_t(2 * last - 1) * W;
        const std::uint8_t* u = k->u + std::size_t(last - 1) * n;
        const std::uint8_t* v = k->v + std::size_t(last - 1) * n;
        for (std::uint32_t x = 0; x < W; ++x) above.oddEntries[x] = std::uint16_t(y[x] << 7);
        for (std::uint32_t j = 0; j < n; ++j) {
            above.cbEntries[j] = std::uint16_t(u[j] << 7);
            above.crEntries[j] = std::uint16_t(v[j] << 7);
        }
        PrepareAbove(above, rows.above, kernels);
        code(last, rows.pair[1]);
        if (!PairAsKept(*k, last)) bottomFrom = k->H - 2;
    }
    // The verdict and the picture from the retry's lines where it coded them.
    const std::uint32_t topLines = 2 * top;
    const bool lastCoded = top > last || bottomFrom < k->H;
    const PairPlanes lastPair = lastCoded ? PlanesPair(*k, k->tryY, k->tryU, k->tryV, last)
                                          : PlanesPair(*k, k->y, k->u, k->v, last);
    const bool drawn = CornersDrawn(*k, PlanesPair(*k, k->tryY, k->tryU, k->tryV, 0), lastPair);
    r.flags = drawn ? TAVRIN_RECODE_DRAWN : 0;
    r.topLines = topLines;
    r.bottomFrom = bottomFrom < topLines ? topLines : bottomFrom;
    if (r.rgb != nullptr) {
        auto* rgb = static_cast<std::uint8_t*>(r.rgb);
        WriteRgbLines(inst, *k, k->tryY, k->tryU, k->tryV, 0, topLines, rgb);
        WriteRgbLines(inst, *k, k->tryY, k->tryU, k->tryV, r.bottomFrom, k->H, rgb);
    }
    out.biSizeImage = k->frameBytes;
    if (c.lpckid != nullptr) *c.lpckid = CKTYPE_DIB_COMPRESSED;
    if (c.lpdwFlags != nullptr) *c.lpdwFlags = AVIIF_KEYFRAME;
    return ICERR_OK;
}

}  // namespace tv
