// SPDX-License-Identifier: MIT
// The TRQ4 reference coder: the line coder records, which code one luma line or chroma
// row at a time, sample by sample, through the mode's quantise and reconstruct functions,
// and the writers that pack their codes bit by bit into the even-line and odd-line
// segments. They are the plain statement of the coding (EncodeFrameSerial); the pair
// coder (pair_coder.h) gives the same bytes faster.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/trq4/bit_writer.h"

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
    std::uint8_t* samplePos;  // sample being coded
    std::uint8_t* other;      // working buffer of the previous line or row
    int step;                 // 1 for luma, 4 for chroma
    std::uint8_t* lineStart;  // first sample of the working buffer
    std::uint32_t count;      // samples per line: W, or W/4 for chroma
    int codeBits;             // b for luma, 3 for chroma
    LumaQuantise quantise;    // luma only
    LumaReconstruct reconstruct;
    BitWriter* writer;
    std::uint8_t* codeCursor;  // next free byte of the code buffer
    std::uint8_t* codeStart;   // one byte per code, count bytes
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

}  // namespace tv
