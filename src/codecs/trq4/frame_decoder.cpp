// SPDX-License-Identifier: MIT
#include "codecs/trq4/frame_decoder.h"

#include <cstring>
#include <vector>

#include "codecs/trq4/decode_buffers.h"
#include "codecs/trq4/frame_format.h"
#include "codecs/trq4/row_decoders.h"
#include "codecs/trq4/weave.h"
#include "codecs/trq4/ycbcr_planes.h"
#include "codecs/trq4/decode_kernels.h"
#include "pixel/converters.h"
#include "pixel/output_stage.h"

namespace tv {
namespace {

// Rounds the offset from the stream's start, not the address, because segment padding is counted
// within the frame: offset 13 becomes 16, and 16 stays 16. The frame buffer itself may therefore
// start at any address.
const std::uint8_t* RoundStream(const CodeStream& s) {
    const std::size_t off = std::size_t(s.pos - s.start);
    return s.start + ((off + 3) & ~std::size_t(3));
}

// Steps from lineStart, not from cur, so it does not matter where the row decoder left cur. At W =
// 100, for example, 13 groups of 8 codes cover 104 samples, yet the next line still starts at 100.
void NextLine(PlaneCursor& c) {
    c.lineStart += c.stride;
    c.cur = c.lineStart;
}

// Copies an odd-line segment's blocks apart: the luma words to lumaGather, the Cb and
// Cr groups to uGather and vGather; the main stream moves past the segment.
void Gather(CodeStream& main, std::uint32_t blocks, std::uint32_t b, std::uint8_t* luma,
            std::uint8_t* u, std::uint8_t* v) {
    // main.pos must stand at the start of the odd segment. Each block holds 4 * b luma bytes, then
    // 3 Cb and 3 Cr bytes (16 + 3 + 3 = 22 at b = 4). Chroma thus interrupts the luma codes every
    // 32 samples, and the copy gives each row decoder one unbroken run.
    const std::uint8_t* p = main.pos;
    for (std::uint32_t n = 0; n < blocks; ++n) {
        std::memcpy(luma + n * 4 * b, p, 4 * b);
        std::memcpy(u + n * 3, p + 4 * b, 3);
        std::memcpy(v + n * 3, p + 4 * b + 3, 3);
        p += 4 * b + 6;
    }
    // The position is stored first because RoundStream reads it. A single block at b = 3 is 18
    // bytes, so the stream ends up 20 bytes past the segment's start.
    main.pos = p;
    main.pos = RoundStream(main);
}

// The cursors point at the streams of this same object, so it must stay where SetUp filled it: the
// cursors of a copy would still advance the original's streams.
struct Planes {
    PlaneCursor y, u, v;
    CodeStream main, us, vs;
};

void SetUp(const PlaneJob& job, Planes& pl) {
    const std::uint32_t W = job.width, H = job.height;
    const std::uint32_t b = job.mode != 0 ? 4 : 3;
    pl.main = CodeStream{job.coded, job.coded};
    pl.us = CodeStream{job.uGather, job.uGather};
    pl.vs = CodeStream{job.vGather, job.vGather};
    pl.y = PlaneCursor{job.y,
                       std::int32_t(W),
                       1,
                       job.y,
                       job.y,
                       H,
                       W,
                       b,
                       job.mode != 0 ? LumaDecodeTable4 : LumaDecodeTable3,
                       LumaLookup,
                       &pl.main};
    auto chroma = [&](std::uint8_t* plane, CodeStream* stream) {
        return PlaneCursor{plane,
                           std::int32_t(W / 4),
                           1,
                           plane,
                           plane,
                           H / 2,
                           W / 4,
                           3,
                           ChromaDecodeTable,
                           ChromaLookup,
                           stream};
    };
    pl.u = chroma(job.u, &pl.us);
    pl.v = chroma(job.v, &pl.vs);
}

// The odd line at the luma cursor: its codes gathered out of the odd-line segment (the
// chroma groups into their own buffers) and decoded from there.
void DecodeOddLine(const PlaneJob& job, Planes& pl, RowDecoder luma, std::uint32_t nY,
                   std::uint32_t nC) {
    Gather(pl.main, nC, pl.y.codeBits, job.lumaGather, job.uGather, job.vGather);
    CodeStream gathered{job.lumaGather, job.lumaGather};
    pl.y.stream = &gathered;
    luma(&pl.y, nY);
    pl.y.stream = &pl.main;
}

// Line 0, line 1 and chroma row 0 (pair 0), leaving every cursor on the next line.
void DecodeFirstPair(const PlaneJob& job, Planes& pl, RowDecoder luma, std::uint32_t nY,
                     std::uint32_t nC) {
    DecodeFirstLine(&pl.y, nY, true);
    pl.main.pos = RoundStream(pl.main);
    NextLine(pl.y);
    DecodeOddLine(job, pl, luma, nY, nC);
    DecodeFirstLine(&pl.u, nC, false);
    DecodeFirstLine(&pl.v, nC, false);
    pl.us.pos = pl.us.start;
    pl.vs.pos = pl.vs.start;
    NextLine(pl.y);
    NextLine(pl.u);
    NextLine(pl.v);
}

// Reports at pairs 16, 32 and so on. As there are height / 2 pairs, 200 * k / height is the
// percentage of pairs done: pair 16 at height 480 gives 3200 / 480 = 6. A nonzero answer from the
// callback means stop.
bool Stop(const PlaneJob& job, std::uint32_t k) {
    if (job.status == nullptr || k % 16 != 0) return false;
    const LONG percent = LONG((200u * k) / job.height);
    return job.status(job.statusParam, ICSTATUS_STATUS, percent) != 0;
}

// Pairs [first, end) through the row decoders, the cursors on pair first's lines: even
// lines straight from the frame, odd lines and chroma rows from the gather buffers.
LRESULT DecodePairs(const PlaneJob& job, Planes& pl, RowDecoder luma, RowDecoder chroma,
                    std::uint32_t nY, std::uint32_t nC, std::uint32_t first, std::uint32_t end) {
    for (std::uint32_t k = first; k < end; ++k) {
        if (Stop(job, k)) return ICERR_ABORT;
        luma(&pl.y, nY);
        NextLine(pl.y);
        DecodeOddLine(job, pl, luma, nY, nC);
        chroma(&pl.u, nC);
        chroma(&pl.v, nC);
        pl.us.pos = pl.us.start;
        pl.vs.pos = pl.vs.start;
        NextLine(pl.y);
        NextLine(pl.u);
        NextLine(pl.v);
    }
    return 0;
}

// ---- lane batches (hook of lane_decoder.h) ----
// Batches of up to 32 pairs ending at multiples of 16 pairs. Both progress calls a batch
// spans come before it; when the second asks to stop, the pairs before it are decoded
// first, as pair by pair.
LRESULT DecodePairsInLanes(const PlaneJob& job, Planes& pl) {
    const std::uint32_t pairs = job.height / 2;
    // Starts at pair 1, since DecodeFirstPair has already done pair 0; the count is filled in for
    // each batch.
    LanePairs batch{job.coded, job.width, pl.y.codeBits, 1, 0, job.y, job.u, job.v, job.laneWork};
    while (batch.first < pairs) {
        if (Stop(job, batch.first)) return ICERR_ABORT;
        // With 40 pairs, the first batch starts at 1, asks at 16 and runs to 32, giving 31 pairs;
        // the second starts at 32 and is cut off at 40, giving 8. If the call at 16 asks to stop,
        // end stays 16 and pairs 1 to 15 are still decoded.
        const std::uint32_t half = (batch.first / 16 + 1) * 16;
        std::uint32_t end = half < pairs ? half : pairs;
        bool stop = false;
        if (end < pairs) {
            stop = Stop(job, end);
            if (!stop) end = end + 16 < pairs ? end + 16 : pairs;
        }
        batch.count = end - batch.first;
        job.lanes(batch);
        if (stop) return ICERR_ABORT;
        batch.first = end;
    }
    const std::uint32_t b = pl.y.codeBits;
    // The lane decoder is given job.coded and does not move pl.main, so the stream's end is
    // computed from the fixed segment sizes for DecodePlanes to report.
    pl.main.pos = job.coded + std::size_t(pairs) * (EvenSegmentBytes(job.width, int(b)) +
                                                    OddSegmentBytes(job.width, int(b)));
    return 0;
}
// ---- end of the lane hook ----

// Two pairs at a time with their lines interleaved, the codes read where they lie in
// the frame (segment sizes are fixed, so every segment's place is known).
LRESULT DecodePairsInterleaved(const PlaneJob& job, Planes& pl) {
    const Trq4DecodeKernels& kernels = *job.kernels;
    const std::uint32_t W = job.width, H = job.height;
    const std::uint32_t b = pl.y.codeBits;
    const std::uint32_t even = EvenSegmentBytes(W, b);
    const std::uint32_t odd = OddSegmentBytes(W, b);
    const std::size_t pairBytes = std::size_t(even) + odd;
    const std::uint32_t pairs = H / 2;
    const std::uint32_t C = W / 4;
    const std::uint32_t lumaBlock = 4 * b + 6;
    const std::uint32_t blocks = (W + 31) / 32;
    const std::size_t lumaHalf = LumaGatherHalf(W);
    const std::size_t chromaHalf = ChromaGatherHalf(W);
    const std::uint8_t* lumaTable = pl.y.table;
    auto evenCodes = [&](std::uint32_t k) { return job.coded + k * pairBytes; };
    auto oddCodes = [&](std::uint32_t k) { return job.coded + k * pairBytes + even; };
    std::uint32_t k = 1;
    while (k < pairs) {
        if (Stop(job, k)) return ICERR_ABORT;
        // Pair 1 alone, so that every later group of two starts at an even pair and each
        // progress call comes before the pair it announces.
        const int count = (k % 2 == 0 && k + 1 < pairs) ? 2 : 1;
        WaveLine luma[4];
        WaveLine chroma[4];
        for (int i = 0; i < count; ++i) {
            const std::uint32_t pair = k + std::uint32_t(i);
            std::uint8_t* y0 = job.y + std::size_t(2 * pair) * W;
            // The odd line's luma codes and the chroma rows' codes, gathered so that every
            // line's codes lie contiguous.
            std::uint8_t* gl = job.lumaGather + std::size_t(i) * lumaHalf;
            std::uint8_t* gu = job.uGather + std::size_t(i) * chromaHalf;
            std::uint8_t* gv = job.vGather + std::size_t(i) * chromaHalf;
            const std::uint8_t* block = oddCodes(pair);
            if (b == 4) {
                for (std::uint32_t n = 0; n < blocks; ++n, block += lumaBlock) {
                    std::memcpy(gl + 16 * n, block, 16);
                    std::memcpy(gu + 3 * n, block + 16, 3);
                    std::memcpy(gv + 3 * n, block + 19, 3);
                }
            } else {
                for (std::uint32_t n = 0; n < blocks; ++n, block += lumaBlock) {
                    std::memcpy(gl + 12 * n, block, 12);
                    std::memcpy(gu + 3 * n, block + 12, 3);
                    std::memcpy(gv + 3 * n, block + 15, 3);
                }
            }
            luma[2 * i] = WaveLine{y0, evenCodes(pair), 4 * b};
            luma[2 * i + 1] = WaveLine{y0 + W, gl, 4 * b};
            chroma[i] = WaveLine{job.u + std::size_t(pair) * C, gu, 12};
            chroma[count + i] = WaveLine{job.v + std::size_t(pair) * C, gv, 12};
        }
        kernels.lumaWave(luma, 2 * count, W, b, lumaTable);
        kernels.chromaWave(chroma, 2 * count, C, ChromaDecodeTable);
        k += std::uint32_t(count);
    }
    pl.main.pos = job.coded + pairs * pairBytes;
    return 0;
}

}  // namespace

// Sized for 4-bit codes, 16 bytes per block of 32, so the 12 bytes of 3-bit codes fit too. W = 320
// gives 10 blocks and 176 bytes.
std::size_t LumaGatherHalf(std::uint32_t W) { return 16 * std::size_t((W + 31) / 32) + 16; }
std::size_t ChromaGatherHalf(std::uint32_t W) { return 3 * std::size_t((W + 31) / 32) + 8; }

void DecodeLanePairsScalar(const LanePairs& batch) {
    const std::uint32_t W = batch.width, b = batch.codeBits, mode = b == 4 ? 1 : 0;
    RowDecoder luma = nullptr, chroma = nullptr;
    if (!ChooseRowDecoders(W, 0, mode, &luma, &chroma)) return;
    std::vector<std::uint8_t> lg(2 * LumaGatherHalf(W)), ug(2 * ChromaGatherHalf(W)), vg(ug.size());
    const std::uint32_t end = batch.first + batch.count;
    const PlaneJob job{batch.coded, W,         2 * end,   mode,      0,       batch.y, batch.u,
                       batch.v,     lg.data(), ug.data(), vg.data(), nullptr, 0,       nullptr};
    Planes pl;
    SetUp(job, pl);
    pl.y.lineStart += std::ptrdiff_t(2) * pl.y.stride * batch.first;
    pl.u.lineStart += std::ptrdiff_t(pl.u.stride) * batch.first;
    pl.v.lineStart += std::ptrdiff_t(pl.v.stride) * batch.first;
    for (PlaneCursor* c : {&pl.y, &pl.u, &pl.v}) c->cur = c->lineStart;
    pl.main.pos = batch.coded + std::size_t(batch.first) *
                                    (EvenSegmentBytes(W, int(b)) + OddSegmentBytes(W, int(b)));
    DecodePairs(job, pl, luma, chroma, (W + 7) / 8, (W + 31) / 32, batch.first, end);
}

LRESULT DecodePlanes(const PlaneJob& job, const std::uint8_t** end) {
    RowDecoder luma = nullptr, chroma = nullptr;
    if (!ChooseRowDecoders(job.width, job.variant, job.mode, &luma, &chroma)) return 1;
    const std::uint32_t nY = (job.width + 7) / 8;
    const std::uint32_t nC = (job.width + 31) / 32;
    Planes pl;
    SetUp(job, pl);
    DecodeFirstPair(job, pl, luma, nY, nC);
    const LRESULT r = job.variant == 0
                          ? DecodePairs(job, pl, luma, chroma, nY, nC, 1, (job.height + 1) / 2)
                      : job.lanes != nullptr ? DecodePairsInLanes(job, pl)
                                             : DecodePairsInterleaved(job, pl);
    if (end != nullptr) *end = pl.main.pos;
    return r;
}

LRESULT DecodeFrame(Trq4Instance* inst, const BITMAPINFOHEADER& src, const std::uint8_t* coded,
                    const BITMAPINFOHEADER& dst, void* dstBits, LONG xDst, LONG yDst) {
    DecodeBuffers* db = inst->decoder;
    OutputOptions& options = inst->base.options;
    const std::uint32_t mode = inst->modeWord & 0xFF;
    const std::uint32_t variant = options.words[kUseMmxWord] != 0 ? 1 : 0;
    const std::uint32_t W = std::uint32_t(src.biWidth);
    const std::uint32_t H = std::uint32_t(src.biHeight);
    RowDecoder luma, chroma;
    if (!ChooseRowDecoders(W, variant, mode, &luma, &chroma)) return 1;

    const bool weave = SizesDiffer(src, dst) != 0;
    bool intoB = false;
    if (weave) {
        DWORD& fieldSelect = options.words[kFieldSelectWord];
        intoB = fieldSelect == 1;
        fieldSelect = intoB ? 0 : 1;
    }
    PlaneJob job{coded,
                 W,
                 H,
                 mode,
                 variant,
                 intoB ? db->slot[kLumaB] : db->slot[kWorkFrame],
                 intoB ? db->slot[kUPlaneB] : db->slot[kUPlaneA],
                 intoB ? db->slot[kVPlaneB] : db->slot[kVPlaneA],
                 db->slot[kLumaGather],
                 db->slot[kUGather],
                 db->slot[kVGather],
                 inst->base.statusProc,
                 inst->base.statusParam,
                 &Trq4DecodeTableOfLevel(inst->base.decompressSimd),
                 db->lanes,
                 db->slot[kLaneWork]};
    const LRESULT decoded = DecodePlanes(job, nullptr);
    if (decoded != 0) return decoded;

    const OutputBuffers out{db->slot[kWorkFrame], db->slot[kScaledFrame],
                            PixelTableOfLevel(inst->base.decompressSimd)};
    if (!weave) {
        // A YCbCr destination (only a begin with the instance's switch on accepts one)
        // takes the planes as decoded; the spare part of workFrame holds its scratch rows.
        if (dst.biCompression != BI_RGB) {
            return WriteTrq4Ycbcr(db->slot[kWorkFrame], db->slot[kUPlaneA], db->slot[kVPlaneA], W,
                                  H, options, out.kernels,
                                  db->slot[kWorkFrame] + std::size_t(W) * H, dst, dstBits);
        }
        return RunOutputStage(db->slot[kWorkFrame], db->slot[kUPlaneA], db->slot[kVPlaneA], options,
                              out, src, dst, dstBits, xDst, yDst);
    }
    if (intoB) {
        db->fieldBFilled = 1;
        return 1;
    }

    // A holds this frame, B the one before; before B has ever held a field, A is woven
    // with itself.
    const std::uint8_t* aY = db->slot[kWorkFrame];
    const std::uint8_t* aU = db->slot[kUPlaneA];
    const std::uint8_t* aV = db->slot[kVPlaneA];
    const bool haveB = db->fieldBFilled != 0;
    const std::uint8_t* bY = haveB ? db->slot[kLumaB] : aY;
    const std::uint8_t* bU = haveB ? db->slot[kUPlaneB] : aU;
    const std::uint8_t* bV = haveB ? db->slot[kVPlaneB] : aV;
    const bool upperB = UpperIsB(aY, bY, W, H);
    const std::uint8_t* upY = upperB ? bY : aY;
    const std::uint8_t* loY = upperB ? aY : bY;
    WeaveFields(upY, loY, 14, H, W, db->slot[kWovenLuma]);
    const std::uint32_t cLines = (H + 1) / 2, cWidth = (W + 3) / 4;
    const std::uint8_t* upU = upperB ? bU : aU;
    const std::uint8_t* loU = upperB ? aU : bU;
    const std::uint8_t* upV = upperB ? bV : aV;
    const std::uint8_t* loV = upperB ? aV : bV;
    WeaveFields(upU, loU, 20, cLines, cWidth, db->slot[kWovenU]);
    WeaveFields(upV, loV, 20, cLines, cWidth, db->slot[kWovenV]);
    return RunOutputStage(db->slot[kWovenLuma], db->slot[kWovenU], db->slot[kWovenV], options, out,
                          src, dst, dstBits, xDst, yDst);
}

}  // namespace tv
