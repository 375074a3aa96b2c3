// SPDX-License-Identifier: MIT
// The TRQ4 encoder: working memory of a compression sequence, conversion of RGB rows to
// luma samples and chroma block sums, and the frame driver.
#pragma once

#include <cstdint>

#include "codecs/common/ycbcr_source.h"
#include "codecs/trq4/encoder_kernels.h"
#include "codecs/trq4/trq4_instance.h"

namespace tv {

// Planes of a frame's reconstruction: W x H luma, then W/4 x H/2 Cb and Cr, rows packed;
// the frame drivers store into them the first `firstPairs` line pairs and the last
// `lastPairs` (every pair where they meet).
struct ReconPlanes {
    std::uint8_t *y, *u, *v;
    std::uint32_t firstPairs, lastPairs;
};
// Whether pair p of a frame of `pairs` line pairs is stored into the planes.
inline bool PairStored(const ReconPlanes& r, std::uint32_t p, std::uint32_t pairs) {
    return r.y != nullptr && (p < r.firstPairs || p + r.lastPairs >= pairs);
}

// Working memory of one compression sequence, made at its begin for the coded width W
// and height H and released at its end. Every buffer is a block of fixed global memory.
// The first nine are the line coders' (EncodeFrameSerial); the frame driver's pair
// kernels use the pair block, its lane coder (SSSE3 and up) the lane block. The lane
// block holds one batch of 32 lines, or two where the level codes two at once and the
// picture fills the first; its lines (the converted samples and codes of each) exist
// only for the picture's own lines, so that the memory follows the frame. Pictures of
// two lines, and taller frames than the lane block holds, are coded by the pair
// kernels, which give the same bytes.
struct EncoderBuffers {
    std::uint8_t* lumaLine0;  // W: even line (converted, then reconstructed)
    std::uint8_t* lumaLine1;  // W: odd line (converted, then reconstructed)
    std::uint8_t* crRow0;     // W: Cr accumulators, 32-bit slots (W/4)
    std::uint8_t* crRow1;     // W: the other Cr row
    std::uint8_t* cbRow0;     // W
    std::uint8_t* cbRow1;     // W
    std::uint8_t* lumaCodes;  // W: codes of the line being written
    std::uint8_t* crCodes;    // W/4
    std::uint8_t* cbCodes;    // W/4
    std::uint8_t* pairBlock;  // the pair kernels' lines, rows and neighbour terms
    std::uint8_t* pixelRow;   // 8W: one or two 8- or 16-bit rows widened to 32-bit pixels
    std::uint8_t* laneBlock;  // the lane coder's lines, rows and batches (LaneBlockBytes)
    std::uint32_t width;      // W
    std::uint32_t laneHalves;  // batches the lane block holds: 0 (no lane block), 1 or 2
    std::uint32_t laneLines;   // lines the lane block's batches hold (at most 32 each)
    // Converted line pairs kept with a frame (ICM_TAVRIN_RECODE), PairInputBytes(W) each:
    // where keepInput is set each pair the frame drivers convert is also stored there;
    // where keptInput is set the pairs other than the first and the last are taken from
    // it instead of the source (the lane coder's gathers read from 64 bytes before a
    // kept row to 78 past it: the block has kKeptInputMargin bytes of room on each side).
    // Null in an ordinary compression.
    std::uint8_t* keepInput;
    const std::uint8_t* keptInput;
    // Where set (ICM_TAVRIN_RECODE), the frame drivers store the pairs' reconstruction
    // that it asks for, what a decoder of the frame holds, into these planes as they code
    // them. Null in an ordinary compression.
    ReconPlanes recon;
};

// Bytes of one converted line pair as kept: both lines' complemented luma (W each), then
// the chroma row's complemented Cb and Cr means (W/4 each).
constexpr std::uint64_t PairInputBytes(std::uint32_t W) { return 2 * std::uint64_t(W) + W / 2; }
constexpr std::uint32_t kKeptInputMargin = 128;

// Bytes of a sequence's working memory for coded width W and height H at the level
// that needs the most, with its record: what the query holds to 31 bits.
std::uint64_t EncoderWorkBytes(std::uint32_t W, std::uint32_t H);
// Allocates the buffers for coded width W and height H into inst->encoder, at the level
// the begin chose; false (nothing left allocated) when any allocation fails.
bool AllocEncoderBuffers(Trq4Instance* inst, std::uint32_t W, std::uint32_t H);
// Releases the buffers in inst->encoder, if any.
void ReleaseEncoderBuffers(Trq4Instance* inst);

// Cursor over the input bitmap, from the top coded row downwards.
struct SourceRows {
    const std::uint8_t* pixel;  // current pixel
    std::intptr_t stride;       // from one coded row to the next one below it
    int bytesPerPixel;          // 1, 2, 3 or 4
    const std::uint8_t* row;    // first pixel of the current row
    std::uint32_t width;        // pixels per row read: W
};

struct YCbCr {
    int y, cb, cr;
};

// BT.601 studio-range conversion in 16.16 fixed point; the divisions by 65536 truncate
// toward zero (so a negative sum is not an arithmetic shift).
constexpr YCbCr RgbToYCbCr(int r, int g, int b) {
    auto limit = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    return YCbCr{limit((16843 * r + 33030 * g + 6423 * b) / 65536 + 16),
                 limit((28770 * b - 19071 * g - 9699 * r) / 65536 + 128),
                 limit((28770 * r - 24117 * g - 4653 * b) / 65536 + 128)};
}

// The RowConverter: reads W pixels of the current row of the given input depth and
// stores luma (16..235) at luma[x] and adds Cr and Cb (16..240) to the 32-bit slots
// x / 4 of crSlots and cbSlots; then moves to the next row down.
void ConvertRow(SourceRows& src, int depth, std::uint8_t* luma, std::uint8_t* crSlots,
                std::uint8_t* cbSlots);

// The row kernels (RowKernel, in encoder_kernels.h) of each instruction set.
void ConvertPixels24(const std::uint8_t* pixels, std::uint32_t W, std::uint16_t* luma,
                     std::uint16_t* crSum, std::uint16_t* cbSum, bool accumulate);
void ConvertPixels32(const std::uint8_t* pixels, std::uint32_t W, std::uint16_t* luma,
                     std::uint16_t* crSum, std::uint16_t* cbSum, bool accumulate);
// The pair kernels (PairKernel).
void ConvertPair24(const std::uint8_t* line0, const std::uint8_t* line1, std::uint32_t W,
                   std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb, std::uint8_t* cr);
void ConvertPair32(const std::uint8_t* line0, const std::uint8_t* line1, std::uint32_t W,
                   std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb, std::uint8_t* cr);
#if defined(TAVRIN_X86)
void ConvertPixels32Sse2(const std::uint8_t* pixels, std::uint32_t W, std::uint16_t* luma,
                         std::uint16_t* crSum, std::uint16_t* cbSum, bool accumulate);
void ConvertPair32Sse2(const std::uint8_t* line0, const std::uint8_t* line1, std::uint32_t W,
                       std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb, std::uint8_t* cr);
void ConvertPair24Avx2(const std::uint8_t* line0, const std::uint8_t* line1, std::uint32_t W,
                       std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb, std::uint8_t* cr);
void ConvertPair32Avx2(const std::uint8_t* line0, const std::uint8_t* line1, std::uint32_t W,
                       std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb, std::uint8_t* cr);
#endif

// ---- shared by the frame drivers ---------------------------------------------------

struct LaneKernels;

struct FrameSetup {
    std::uint32_t W, H;
    int b;
    SourceRows src;
    std::uint8_t* frame;
    // A YCbCr source (layout kNone for RGB input) and the next line pair to convert.
    YcbcrSource ycbcr;
    std::uint32_t nextPair;
};

// ModeWord, output header, and the source cursor at the top coded row (for a YCbCr
// source, with the instance's YCbCr formats on, the source's planes instead).
FrameSetup BeginFrame(Trq4Instance* inst, const BITMAPINFOHEADER& in, const void* bits,
                      BITMAPINFOHEADER& out, void* frame);
// Progress before the pair starting at line y; true when the callback asks to stop.
bool Progress(const Trq4Instance* inst, std::uint32_t y, std::uint32_t H);
// The next line pair of a YCbCr source to the bytes of the pair kernels (PairKernel),
// through the YCbCr front end of the sequence's level; scratch holds W / 2 bytes.
void ConvertYcbcrPair(const Trq4Instance* inst, FrameSetup& f, std::uint8_t* scratch,
                      std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb, std::uint8_t* cr);
// 8- and 16-bit rows widened to 32-bit pixels (B, G, R, 0) for the row kernels.
void WidenRow(const std::uint8_t* src, int depth, std::uint32_t W, std::uint8_t* out);

// Bytes of the lane coder's block for width W, 1 or 2 batches and the lines they hold
// (even, at most 32 per batch).
std::uint64_t LaneBlockBytes(std::uint32_t W, std::uint32_t halves, std::uint32_t lines);
// The frame driver of the lane coder: 16 line pairs at a time (32 with the kernel for
// two batches and a lane block that holds two), converted, coded as batches of 32 luma lines and of 16 Cb and 16 Cr
// rows, then packed.
LRESULT EncodeFrameLanes(Trq4Instance* inst, const BITMAPINFOHEADER& in, const void* bits,
                         BITMAPINFOHEADER& out, void* frame, const LaneKernels& kernels);

// ------------------------------------------------------------------------------------

// Encodes one frame into `frame` (which holds at least the frame size) and sets the
// output header's biBitCount, biCompression, biSize and biSizeImage. ICERR_OK, or
// ICERR_ABORT when the status callback asked to stop (the frame is then incomplete and
// biSizeImage untouched). The formats have passed the compression check and
// inst->encoder holds buffers for this width.
LRESULT EncodeFrame(Trq4Instance* inst, const BITMAPINFOHEADER& in, const void* bits,
                    BITMAPINFOHEADER& out, void* frame);

struct PairRows;
// A pair's reconstruction, as the pair coder left it in rows, into pair p of planes of
// width rows.width.
void StorePairPlanes(const PairRows& rows, const ReconPlanes& planes, std::uint32_t p);

// After EncodeFrame has coded a whole frame of height H: the reconstruction of its last
// line pair, as its coder left it (the lines 2W bytes at y, the chroma rows W/4 at u and v).
void LastPairReconstruction(const Trq4Instance* inst, std::uint32_t H, std::uint8_t* y,
                            std::uint8_t* u, std::uint8_t* v);
// The same from the lane coder's block, where EncodeFrameLanes coded it.
void LaneLastPair(const EncoderBuffers& e, std::uint32_t H, std::uint8_t* y, std::uint8_t* u,
                  std::uint8_t* v);

// The same frame made line by line with the line coder records: one coder per line,
// codes packed bit by bit. Gives identical bytes; kept as the plain form of the coding.
LRESULT EncodeFrameSerial(Trq4Instance* inst, const BITMAPINFOHEADER& in, const void* bits,
                          BITMAPINFOHEADER& out, void* frame);

}  // namespace tv
