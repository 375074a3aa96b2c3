// SPDX-License-Identifier: MIT
// The frame driver of the lane coder: blocks of 16 line pairs (32 lines), or of 32 pairs
// where the kernels code two batches in one loop. The line pairs are converted by the pair
// kernels into complemented bytes, gathered into lane order, coded as one luma batch (32
// lines) and one chroma batch (16 Cb and 16 Cr rows) for each 16 pairs, scattered back
// into rows of code pairs and packed by the segment writers. Progress points fall every 16
// lines, at the start of a block or inside it: there, before the pair of the point is
// packed, so that a stop leaves exactly the pairs before it in the frame.
#include <cstring>

#include "codecs/trq4/encoder.h"
#include "codecs/trq4/lane_coder.h"

namespace tv {
namespace {

// Room on each side of a line's slots: the gathers read up to 62 columns before the line
// and 77 past its end (the scatters write pairs of codes, not as far).
constexpr std::uint32_t kMargin = 96;

constexpr std::uint64_t Piece(std::uint64_t bytes) { return (bytes + 15) & ~std::uint64_t(15); }
constexpr std::uint32_t Round16(std::uint32_t x) { return (x + 15) & ~15u; }

// Bytes of a line of n samples with its margins.
constexpr std::uint64_t LineSlots(std::uint32_t n) { return n + 2 * std::uint64_t(kMargin); }
// Steps of a batch of lines of n samples, rounded for the transposes.
constexpr std::uint64_t BatchBytes(std::uint32_t n, bool chroma) {
    return kLanes * (std::uint64_t(Round16(LaneSteps(chroma, n))) + 16);
}

// One batch of 32 lines (16 line pairs) and its chroma rows.
struct LaneHalf {
    std::uint8_t* lumaRows[kLanes];    // converted luma, complemented
    std::uint8_t* chromaRows[kLanes];  // Cb rows 0-15, Cr rows 0-15: block means, complemented
    std::uint8_t* lumaCodes[kLanes];   // code pairs, in line order
    std::uint8_t* chromaCodes[kLanes];
    std::uint8_t *in, *codes, *recon;     // the luma batch
    std::uint8_t *cin, *ccodes, *crecon;  // the chroma batch
};

// Two batches: a block of 64 lines where the kernels code two batches in one loop.
struct LaneBlock {
    LaneHalf half[2];
    std::uint8_t* lumaAbove;          // complemented line above the block
    std::uint8_t *cbAbove, *crAbove;  // complemented rows above
};

// Carves the lane block for `lines` lines (even, at most 32 per batch): each line and
// chroma row of a batch that holds one of them has its own slots; the lanes past them
// share one luma and one chroma line, which they read and write with values nothing
// uses. The batches themselves are whole (the kernels' steps are 32 lanes wide). With a
// null block only the bytes are counted.
LaneBlock CarveLaneBlock(std::uint8_t* block, std::uint32_t W, std::uint32_t halves,
                         std::uint32_t lines, std::uint64_t* bytes) {
    LaneBlock l{};
    std::uint64_t used = 0;
    auto take = [&](std::uint64_t size) {
        std::uint8_t* piece = block != nullptr ? block + used : nullptr;
        used += Piece(size);
        return piece;
    };
    auto line = [&](std::uint32_t samples) {
        std::uint8_t* slots = take(LineSlots(samples));
        return slots != nullptr ? slots + kMargin : nullptr;
    };
    const std::uint32_t n = W / 4;
    std::uint8_t* const spareLuma = line(W);
    std::uint8_t* const spareChroma = line(n);
    for (std::uint32_t k = 0; k < halves; ++k) {
        LaneHalf& h = l.half[k];
        for (std::uint32_t i = 0; i < kLanes; ++i) {
            const bool lumaUsed = 32 * k + i < lines;
            const bool chromaUsed = 32 * k + 2 * (i % 16) < lines;
            h.lumaRows[i] = lumaUsed ? line(W) : spareLuma;
            h.lumaCodes[i] = lumaUsed ? line(W) : spareLuma;
            h.chromaRows[i] = chromaUsed ? line(n) : spareChroma;
            h.chromaCodes[i] = chromaUsed ? line(n) : spareChroma;
        }
        const std::uint64_t batch = BatchBytes(W, false);
        h.in = take(batch);
        h.codes = take(batch);
        h.recon = take(batch);
        const std::uint64_t chromaBatch = BatchBytes(n, true);
        h.cin = take(chromaBatch);
        h.ccodes = take(chromaBatch);
        h.crecon = take(chromaBatch);
    }
    l.lumaAbove = line(W);
    l.cbAbove = line(n);
    l.crAbove = line(n);
    if (bytes != nullptr) *bytes = used;
    return l;
}

// The reconstruction of a batch's pair q (complemented there: lane i's column c at step
// c + its skew) into pair p of the planes.
void StoreLanePlanes(const LaneHalf& h, std::uint32_t W, std::uint32_t q, const ReconPlanes& planes,
                     std::uint32_t p) {
    const std::uint32_t n = W / 4;
    for (std::uint32_t line = 0; line < 2; ++line) {
        const std::uint32_t lane = 2 * q + line;
        const std::uint8_t* recon = h.recon + kLanes * LaneSkew(false, lane) + lane;
        std::uint8_t* y = planes.y + std::size_t(2 * p + line) * W;
        for (std::uint32_t c = 0; c < W; ++c) y[c] = std::uint8_t(255 - recon[kLanes * c]);
    }
    const std::uint8_t* chroma = h.crecon + kLanes * LaneSkew(true, q) + q;
    std::uint8_t* u = planes.u + std::size_t(p) * n;
    std::uint8_t* v = planes.v + std::size_t(p) * n;
    for (std::uint32_t c = 0; c < n; ++c) {
        u[c] = std::uint8_t(255 - chroma[kLanes * c]);
        v[c] = std::uint8_t(255 - chroma[kLanes * c + 16]);
    }
}

}  // namespace

std::uint64_t LaneBlockBytes(std::uint32_t W, std::uint32_t halves, std::uint32_t lines) {
    std::uint64_t bytes = 0;
    CarveLaneBlock(nullptr, W, halves, lines, &bytes);
    return bytes;
}

// The last block's batches hold its reconstruction.
void LaneLastPair(const EncoderBuffers& e, std::uint32_t H, std::uint8_t* y, std::uint8_t* u,
                  std::uint8_t* v) {
    const LaneBlock l = CarveLaneBlock(e.laneBlock, e.width, e.laneHalves, e.laneLines, nullptr);
    const bool two = e.laneHalves == 2 && (H <= e.laneLines || e.laneLines == 2 * kLanes);
    const std::uint32_t blockLines = two ? 64 : 32;
    const std::uint32_t pair = ((H - 1) % blockLines) / 2;  // the last pair, in its block
    StoreLanePlanes(l.half[pair / 16], e.width, pair % 16, ReconPlanes{y, u, v, 0, 0}, 0);
}

LRESULT EncodeFrameLanes(Trq4Instance* inst, const BITMAPINFOHEADER& in, const void* bits,
                         BITMAPINFOHEADER& out, void* frame, const LaneKernels& k) {
    FrameSetup f = BeginFrame(inst, in, bits, out, frame);
    EncoderBuffers& e = *inst->encoder;
    const int depth = in.biBitCount;
    const Trq4EncodeKernels& rowKernels = Trq4EncodeTableOfLevel(inst->base.compressSimd);
    const PairKernel kernel = depth == 24 ? rowKernels.convertPair24 : rowKernels.convertPair32;
    const LaneBlock l = CarveLaneBlock(e.laneBlock, f.W, e.laneHalves, e.laneLines, nullptr);
    const std::uint32_t W = f.W, n = W / 4;
    const LaneQuantiser* const luma = f.b == 4 ? &LaneLuma30 : &LaneLuma14;
    const std::uint32_t lumaSteps = LaneSteps(false, W), chromaSteps = LaneSteps(true, n);

    // Pair p of a batch from the next two rows of the source (8- and 16-bit rows widened
    // into the two halves of the pixel row).
    // The kept copy of pair p of a batch (pair g of the frame) made, for a later coding.
    const std::uint64_t pairInput = PairInputBytes(W);
    auto keepPair = [&](const LaneHalf& h, std::uint32_t p, std::uint32_t g) {
        std::uint8_t* at = e.keepInput + g * pairInput;
        std::memcpy(at, h.lumaRows[2 * p], W);
        std::memcpy(at + W, h.lumaRows[2 * p + 1], W);
        std::memcpy(at + 2 * W, h.chromaRows[p], n);
        std::memcpy(at + 2 * W + n, h.chromaRows[16 + p], n);
    };
    // The rows each batch is gathered from: its own, or a kept pair's where the pair is
    // taken as an earlier coding converted it.
    const std::uint8_t* lumaFrom[2][kLanes];
    const std::uint8_t* chromaFrom[2][kLanes];
    for (std::uint32_t i = 0; i < 2; ++i) {
        for (std::uint32_t j = 0; j < kLanes; ++j) {
            lumaFrom[i][j] = l.half[i].lumaRows[j];
            chromaFrom[i][j] = l.half[i].chromaRows[j];
        }
    }
    auto convertPair = [&](const LaneHalf& h, std::uint32_t p) {
        if (f.ycbcr.layout != YcbcrLayout::kNone) {
            ConvertYcbcrPair(inst, f, e.pixelRow, h.lumaRows[2 * p], h.lumaRows[2 * p + 1],
                             h.chromaRows[p], h.chromaRows[16 + p]);
            return;
        }
        const std::uint8_t* line0 = f.src.row;
        const std::uint8_t* line1 = f.src.row + f.src.stride;
        if (depth <= 16) {
            WidenRow(line0, depth, W, e.pixelRow);
            WidenRow(line1, depth, W, e.pixelRow + 4 * std::size_t(W));
            line0 = e.pixelRow;
            line1 = e.pixelRow + 4 * std::size_t(W);
        }
        kernel(line0, line1, W, h.lumaRows[2 * p], h.lumaRows[2 * p + 1], h.chromaRows[p],
               h.chromaRows[16 + p]);
        f.src.row += 2 * f.src.stride;
        f.src.pixel = f.src.row;
    };
    const std::uint32_t lastPair = f.H / 2 - 1;
    auto convert = [&](std::uint32_t half, std::uint32_t p, std::uint32_t g) {
        const LaneHalf& h = l.half[half];
        if (e.keptInput != nullptr && g != 0 && g != lastPair) {
            const std::uint8_t* at = e.keptInput + g * pairInput;
            lumaFrom[half][2 * p] = at;
            lumaFrom[half][2 * p + 1] = at + W;
            chromaFrom[half][p] = at + 2 * W;
            chromaFrom[half][16 + p] = at + 2 * W + n;
            f.src.row += 2 * f.src.stride;
            ++f.nextPair;
            return;
        }
        lumaFrom[half][2 * p] = h.lumaRows[2 * p];
        lumaFrom[half][2 * p + 1] = h.lumaRows[2 * p + 1];
        chromaFrom[half][p] = h.chromaRows[p];
        chromaFrom[half][16 + p] = h.chromaRows[16 + p];
        convertPair(h, p);
        if (e.keepInput != nullptr) keepPair(h, p, g);
    };

    // The first line and rows of the frame predict from the left, and their first
    // sample from 128.
    l.lumaAbove[0] = l.cbAbove[0] = l.crAbove[0] = 127;
    // With a kernel for two batches at once and room for both, blocks of 64 lines (the
    // last one may hold one batch only): where the block holds the frame's lines or all
    // of its own. Otherwise blocks of 32 lines in the first batch, which is whole.
    const bool two = e.laneHalves == 2 && (f.H <= e.laneLines || e.laneLines == 2 * kLanes);
    const std::uint32_t blockLines = two ? 64 : 32;
    std::uint8_t* out8 = f.frame + 4;
    for (std::uint32_t y0 = 0; y0 < f.H; y0 += blockLines) {
        if (y0 > 0 && Progress(inst, y0, f.H)) return ICERR_ABORT;
        const std::uint32_t pairs = (f.H - y0 >= blockLines ? blockLines : f.H - y0) / 2;
        for (std::uint32_t p = 0; p < pairs; ++p) convert(p / 16, p % 16, y0 / 2 + p);
        const bool first = y0 == 0;
        const std::uint32_t halves = (pairs + 15) / 16;
        for (std::uint32_t i = 0; i < halves; ++i) {
            k.gather(lumaFrom[i], false, lumaSteps, l.half[i].in);
            k.gather(chromaFrom[i], true, chromaSteps, l.half[i].cin);
        }
        auto lumaBatch = [&](const LaneHalf& h) {
            return LaneBatch{h.in,    h.codes, h.recon,   l.lumaAbove,
                             nullptr, W,       lumaSteps, first && &h == &l.half[0] ? 1u : 0u,
                             luma};
        };
        auto chromaBatch = [&](const LaneHalf& h) {
            return LaneBatch{
                h.cin,       h.ccodes, h.crecon,    l.cbAbove,
                l.crAbove,   n,        chromaSteps, first && &h == &l.half[0] ? 0x10001u : 0u,
                &LaneChroma8};
        };
        if (halves == 2) {
            k.four(lumaBatch(l.half[0]), chromaBatch(l.half[0]), lumaBatch(l.half[1]),
                   chromaBatch(l.half[1]));
        } else {
            k.both(lumaBatch(l.half[0]), chromaBatch(l.half[0]));
        }
        // The block's pairs asked for into the planes, before the next block's batches.
        for (std::uint32_t p = 0; p < pairs; ++p) {
            if (PairStored(e.recon, y0 / 2 + p, f.H / 2))
                StoreLanePlanes(l.half[p / 16], W, p % 16, e.recon, y0 / 2 + p);
        }
        // Line 31 and rows 15 of the last batch are the line and rows above the next block.
        // The pointers are copied into locals: the byte stores could otherwise alias the
        // block record, and each step reloaded them.
        const LaneHalf& last = l.half[halves - 1];
        const std::uint8_t* const lumaLast = last.recon + kLanes * 62 + 31;
        const std::uint8_t* const chromaLast = last.crecon + kLanes * 30;
        std::uint8_t *const lumaAbove = l.lumaAbove, *const cbAbove = l.cbAbove,
                            *const crAbove = l.crAbove;
        for (std::uint32_t c = 0; c < W; ++c) lumaAbove[c] = lumaLast[kLanes * c];
        for (std::uint32_t c = 0; c < n; ++c) {
            cbAbove[c] = chromaLast[kLanes * c + 15];
            crAbove[c] = chromaLast[kLanes * c + 31];
        }

        // Each batch's codes scattered and packed in turn, while its rows are in cache.
        for (std::uint32_t i = 0; i < halves; ++i) {
            const LaneHalf& h = l.half[i];
            k.scatter(h.codes, false, lumaSteps, h.lumaCodes);
            k.scatter(h.ccodes, true, chromaSteps, h.chromaCodes);
            for (std::uint32_t p = 16 * i; p < pairs && p < 16 * i + 16; ++p) {
                if (p % 8 == 0 && p > 0 && Progress(inst, y0 + 2 * p, f.H)) return ICERR_ABORT;
                const std::uint32_t q = p % 16;
                out8 = k.packEven(h.lumaCodes[2 * q], W, f.b, out8);
                out8 = k.packOdd(h.lumaCodes[2 * q + 1], h.chromaCodes[q], h.chromaCodes[16 + q], W,
                                 f.b, out8);
            }
        }
    }
    out.biSizeImage = std::uint32_t(out8 - f.frame);
    return ICERR_OK;
}

}  // namespace tv
