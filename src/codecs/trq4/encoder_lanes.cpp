// The frame driver of the lane coder: 16 line pairs (32 lines) at a time. The pairs are
// converted by the pair kernels into complemented bytes, gathered into lane order, coded as
// one luma batch (32 lines) and one chroma batch (16 Cb and 16 Cr rows), scattered back
// into code rows and packed by the segment writers. Progress points fall every 16
// lines, at the start of a block or half-way through it: there, before the pair of the
// point is packed, so that a stop leaves exactly the pairs before it in the frame.
#include <cstring>

#include "codecs/trq4/encoder.h"
#include "codecs/trq4/lane_coder.h"

namespace tv {
namespace {

// Room on each side of a line's slots: the gathers read, and the scatters write, up to
// 62 columns before the line and 77 past its end.
constexpr std::uint32_t kMargin = 96;

constexpr std::uint64_t Piece(std::uint64_t bytes) { return (bytes + 15) & ~std::uint64_t(15); }
constexpr std::uint32_t Round16(std::uint32_t x) { return (x + 15) & ~15u; }

// Bytes of a line of n samples with its margins.
constexpr std::uint64_t LineSlots(std::uint32_t n) { return n + 2 * std::uint64_t(kMargin); }
// Steps of a batch of lines of n samples, rounded for the transposes.
constexpr std::uint64_t BatchBytes(std::uint32_t n, bool chroma) {
    return kLanes * (std::uint64_t(Round16(LaneSteps(chroma, n))) + 16);
}

struct LaneBlock {
    std::uint8_t* lumaRows[kLanes];    // converted luma, complemented
    std::uint8_t* chromaRows[kLanes];  // Cb rows 0-15, Cr rows 0-15: block means, complemented
    std::uint8_t* lumaCodes[kLanes];
    std::uint8_t* chromaCodes[kLanes];
    std::uint8_t *in, *codes, *recon;     // the luma batch
    std::uint8_t *cin, *ccodes, *crecon;  // the chroma batch
    std::uint8_t* lumaAbove;              // complemented line above the batch
    std::uint8_t *cbAbove, *crAbove;      // complemented rows above
};

LaneBlock CarveLaneBlock(std::uint8_t* block, std::uint32_t W) {
    LaneBlock l{};
    std::uint8_t* at = block;
    auto take = [&](std::uint64_t bytes) {
        std::uint8_t* piece = at;
        at += Piece(bytes);
        return piece;
    };
    const std::uint32_t n = W / 4;
    for (std::uint32_t i = 0; i < kLanes; ++i) {
        l.lumaRows[i] = take(LineSlots(W)) + kMargin;
        l.lumaCodes[i] = take(LineSlots(W)) + kMargin;
        l.chromaRows[i] = take(LineSlots(n)) + kMargin;
        l.chromaCodes[i] = take(LineSlots(n)) + kMargin;
    }
    const std::uint64_t batch = BatchBytes(W, false);
    l.in = take(batch);
    l.codes = take(batch);
    l.recon = take(batch);
    const std::uint64_t chromaBatch = BatchBytes(n, true);
    l.cin = take(chromaBatch);
    l.ccodes = take(chromaBatch);
    l.crecon = take(chromaBatch);
    l.lumaAbove = take(W + 2 * std::uint64_t(kMargin)) + kMargin;
    l.cbAbove = take(n + 2 * std::uint64_t(kMargin)) + kMargin;
    l.crAbove = take(n + 2 * std::uint64_t(kMargin)) + kMargin;
    return l;
}

}  // namespace

std::uint64_t LaneBlockBytes(std::uint32_t W) {
    const std::uint32_t n = W / 4;
    return kLanes * (2 * Piece(LineSlots(W)) + 2 * Piece(LineSlots(n))) +
           3 * Piece(BatchBytes(W, false)) + 3 * Piece(BatchBytes(n, true)) +
           Piece(W + 2 * std::uint64_t(kMargin)) + 2 * Piece(n + 2 * std::uint64_t(kMargin));
}

LRESULT EncodeFrameLanes(Trq4Instance* inst, const BITMAPINFOHEADER& in, const void* bits,
                         BITMAPINFOHEADER& out, void* frame, const LaneKernels& k) {
    FrameSetup f = BeginFrame(inst, in, bits, out, frame);
    EncoderBuffers& e = *inst->encoder;
    const int depth = in.biBitCount;
    const Trq4EncodeKernels& rowKernels = Trq4EncodeKernelsFor(inst->base.compressSimd);
    const PairKernel kernel = depth == 24 ? rowKernels.convertPair24 : rowKernels.convertPair32;
    const LaneBlock l = CarveLaneBlock(e.laneBlock, f.W);
    const std::uint32_t W = f.W, n = W / 4;
    const LaneQuantiser* const luma = f.b == 4 ? &LaneLuma30 : &LaneLuma14;
    const std::uint32_t lumaSteps = LaneSteps(false, W), chromaSteps = LaneSteps(true, n);

    // Pair p of the block from the next two rows of the source (8- and 16-bit rows
    // widened into the two halves of the pixel row).
    auto convert = [&](std::uint32_t p) {
        const std::uint8_t* line0 = f.src.row;
        const std::uint8_t* line1 = f.src.row + f.src.stride;
        if (depth <= 16) {
            WidenRow(line0, depth, W, e.pixelRow);
            WidenRow(line1, depth, W, e.pixelRow + 4 * std::size_t(W));
            line0 = e.pixelRow;
            line1 = e.pixelRow + 4 * std::size_t(W);
        }
        kernel(line0, line1, W, l.lumaRows[2 * p], l.lumaRows[2 * p + 1], l.chromaRows[p],
               l.chromaRows[16 + p]);
        f.src.row += 2 * f.src.stride;
        f.src.pixel = f.src.row;
    };

    // The first line and rows of the frame predict from the left, and their first
    // sample from 128.
    l.lumaAbove[0] = l.cbAbove[0] = l.crAbove[0] = 127;
    std::uint8_t* out8 = f.frame + 4;
    for (std::uint32_t y0 = 0; y0 < f.H; y0 += 32) {
        if (y0 > 0 && Progress(inst, y0, f.H)) return ICERR_ABORT;
        const std::uint32_t pairs = f.H - y0 >= 32 ? 16 : (f.H - y0) / 2;
        for (std::uint32_t p = 0; p < pairs; ++p) convert(p);
        const bool first = y0 == 0;

        k.gather(l.lumaRows, false, lumaSteps, l.in);
        k.gather(l.chromaRows, true, chromaSteps, l.cin);
        k.both(LaneBatch{l.in, l.codes, l.recon, l.lumaAbove, nullptr, W, lumaSteps,
                         first ? 1u : 0u, luma},
               LaneBatch{l.cin, l.ccodes, l.crecon, l.cbAbove, l.crAbove, n, chromaSteps,
                         first ? 0x10001u : 0u, &LaneChroma8});
        k.scatter(l.codes, false, lumaSteps, l.lumaCodes);
        k.scatter(l.ccodes, true, chromaSteps, l.chromaCodes);
        // Line 31 and rows 15 are the line and rows above the next block. The pointers
        // are copied into locals: the byte stores could otherwise alias the block record,
        // and each step reloaded them.
        const std::uint8_t* const lumaLast = l.recon + kLanes * 62 + 31;
        const std::uint8_t* const chromaLast = l.crecon + kLanes * 30;
        std::uint8_t *const lumaAbove = l.lumaAbove, *const cbAbove = l.cbAbove,
                            *const crAbove = l.crAbove;
        for (std::uint32_t c = 0; c < W; ++c) lumaAbove[c] = lumaLast[kLanes * c];
        for (std::uint32_t c = 0; c < n; ++c) {
            cbAbove[c] = chromaLast[kLanes * c + 15];
            crAbove[c] = chromaLast[kLanes * c + 31];
        }

        for (std::uint32_t p = 0; p < pairs; ++p) {
            if (p == 8 && Progress(inst, y0 + 16, f.H)) return ICERR_ABORT;
            out8 = PackEvenCodes(l.lumaCodes[2 * p], W, f.b, out8, k.pack32);
            out8 = PackOddCodes(l.lumaCodes[2 * p + 1], l.chromaCodes[p], l.chromaCodes[16 + p], W,
                                f.b, out8, k.pack32);
        }
    }
    out.biSizeImage = std::uint32_t(out8 - f.frame);
    return ICERR_OK;
}

}  // namespace tv
