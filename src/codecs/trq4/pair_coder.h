// The TRQ4 coding core: DPCM of luma lines and chroma rows with the frame's predictors
// and quantisers, and the writers that pack the kept codes into the even-line and
// odd-line segments.
//
// Two forms exist with identical output. The line coder records below code one line
// or row at a time, sample by sample, through the mode's quantise and reconstruct
// functions; they are the plain statement of the coding. The pair kernels further down
// code one or two line pairs at once, each line two samples behind the line it predicts
// from (which is all it needs of it) and the Cr and Cb rows side by side, so that the
// independent prediction chains overlap; each sample costs one table lookup. The frame
// driver uses those.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/trq4/bit_writer.h"
#include "codecs/trq4/encoder_kernels.h"

namespace tv {

// Interval index of a prediction error r = -255..255, tables indexed by r + 255.
extern const std::array<std::int32_t, 511> LumaIndex30;
extern const std::array<std::int32_t, 511> LumaIndex14;
extern const std::array<std::uint8_t, 511> ChromaIndex8;

using LumaQuantise = int (*)(int P, int r);     // the code
using LumaReconstruct = int (*)(int P, int r);  // the sample before clamping

int Quantise30(int P, int r);
int Reconstruct30(int P, int r);
int Quantise14(int P, int r);
int Reconstruct14(int P, int r);

// The common record of LumaLineCoder and ChromaRowCoder. A luma sample is one byte of
// the working line; a chroma sample is a 32-bit slot holding, before it is coded, the
// sum of the 8 chroma values of its 2 x 4 pixel block and, after, its reconstruction.
struct LineCoder {
    std::uint8_t* samplePos;    // sample being coded
    std::uint8_t* other;        // working buffer of the previous line or row
    int step;                   // 1 for luma, 4 for chroma
    std::uint8_t* lineStart;    // first sample of the working buffer
    std::uint32_t count;        // samples per line: W, or W/4 for chroma
    int codeBits;               // b for luma, 3 for chroma
    LumaQuantise quantise;      // luma only
    LumaReconstruct reconstruct;
    BitWriter* writer;
    std::uint8_t* codeCursor;   // next free byte of the code buffer
    std::uint8_t* codeStart;    // one byte per code, count bytes
};
using LumaLineCoder = LineCoder;
using ChromaRowCoder = LineCoder;

void LineCoderInit(LineCoder& c, std::uint8_t* work, std::uint8_t* other, int step,
                   std::uint32_t count, int codeBits, LumaQuantise quantise,
                   LumaReconstruct reconstruct, std::uint8_t* codes, BitWriter* writer);
// Back to the start of the line and of the code buffer.
void LineCoderReset(LineCoder& c);

int PredictLeft(const LineCoder& c);
int PredictAbove(const LineCoder& c);
int PredictMiddle(const LineCoder& c);
int PredictEnd(const LineCoder& c);

void LumaCodeSample(LineCoder& c, int P);
void ChromaCodeSample(LineCoder& c, int P);

// Codes the whole line from the start: line 0 of the frame predicts from the left only.
void CodeLumaLine(LineCoder& c, bool firstLine);
// Codes chroma row k of both planes, Cr then Cb at each position.
void CodeChromaRows(LineCoder& cr, LineCoder& cb, bool firstRow);

// Packs the codes of an even line (the coder's code buffer) as an EvenLineSegment.
void WriteEvenLine(LineCoder& luma);
// Packs the odd line's codes with the chroma row's as an OddLineSegment.
void WriteOddLine(LineCoder& luma, LineCoder& cr, LineCoder& cb);

// ---- pair kernels -------------------------------------------------------------------

// Working memory of the pair kernels. Each coded sample is kept as a 16-bit entry: its
// code in bits 0-3 and its reconstruction v in bits 7-14 (v << 7). Before a line is
// coded its entry slots hold its input: the luma sample, or the mean of the chroma
// block's 8 values, rounded down; coding replaces each by its entry.
struct PairRows {
    std::uint16_t* evenEntries;  // W: line 2k
    std::uint16_t* oddEntries;   // W: line 2k+1
    std::uint16_t* crEntries;    // W/4: chroma row k
    std::uint16_t* cbEntries;
    std::uint32_t width;         // W, a multiple of 4, at least 4
};

// What the first line (and row) of a batch needs of the line (and rows) coded before
// it, taken before its slots are reused: the neighbour terms (up[x + 1] + up[x]) >> 1
// and the first and last entries.
struct PairAbove {
    std::uint16_t* luma;  // W - 1 terms
    std::uint16_t* cr;    // W/4 - 1
    std::uint16_t* cb;
    std::uint32_t lumaFirst, lumaLast, crFirst, crLast, cbFirst, cbLast;
};

// Takes the odd line and the chroma rows of `previous` as the lines above the next
// batch, summing their neighbour terms with the table's kernel.
void PrepareAbove(const PairRows& previous, PairAbove& above, const Trq4EncodeKernels& k);

// Codes luma lines 2k and 2k+1 and chroma row k in p. firstPair: k = 0 (above is then
// not read). highQuality: 4-bit luma codes.
void CodePair(const PairRows& p, const PairAbove& above, bool firstPair, bool highQuality);

// Codes pairs k (in a) and k+1 (in b) at once, as CodePair(a) then CodePair(b) would.
void CodeTwoPairs(const PairRows& a, const PairRows& b, const PairAbove& above, bool firstPair,
                  bool highQuality);

#if defined(TAVRIN_X86)
// The neighbour sums 8 at a time (Trq4EncodeKernels::neighbourSums).
void NeighbourSumsSse2(const std::uint16_t* up, std::uint32_t n, std::uint16_t* sums);

// The packing of 32 codes (Trq4EncodeKernels::packLuma32).
void PackLuma32Avx2(const std::uint16_t* entries, int b, std::uint8_t* out);
#endif

// Packs the codes of the even line's entries as an EvenLineSegment at out
// (EvenSegmentBytes bytes, padding written as zero) and returns the end. The packing
// kernel is the table's (null: the table of the processor's level now).
std::uint8_t* PackEvenSegment(const std::uint16_t* entries, std::uint32_t W, int b,
                              std::uint8_t* out, const Trq4EncodeKernels* k = nullptr);
// Packs the odd line's codes with the chroma row's as an OddLineSegment.
std::uint8_t* PackOddSegment(const std::uint16_t* luma, const std::uint16_t* cb,
                             const std::uint16_t* cr, std::uint32_t W, int b, std::uint8_t* out,
                             const Trq4EncodeKernels* k = nullptr);

}  // namespace tv
