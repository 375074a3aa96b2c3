// SPDX-License-Identifier: MIT
// TRQ4 row decoders: one coded line (every line of a plane except the first) turned
// into its samples. A sample is predicted from the line above and the sample to its
// left (1:2:1 of above, left and above-right; the first sample from above, the last
// from above and left) and looked up in the plane's decode table with its code.
//
// Each decoder exists as a portable variant and an optimised variant with identical
// planes and stream positions. The common widths have decoders with the row length
// built in; every other width that is a multiple of 4 uses decoders taking the row
// length and code size from the cursor.
#pragma once

#include <cstdint>

namespace tv {

// A read cursor over coded bytes. Line ends round `pos` up to a multiple of 4 bytes
// counted from `start`.
struct CodeStream {
    const std::uint8_t* pos;
    const std::uint8_t* start;
};

struct PlaneCursor;

// Sample lookup of the first-line rule: the decode table entry for code c at prediction P.
using SampleLookup = int (*)(const std::uint8_t* table, int P, int c);

struct PlaneCursor {
    std::uint8_t* cur;          // first sample of the line to decode next
    std::int32_t stride;        // W for luma, W/4 for chroma
    std::uint32_t step;         // always 1
    std::uint8_t* lineStart;    // start of the current line
    std::uint8_t* planeStart;   // first sample of the plane
    std::uint32_t height;       // lines in the plane
    std::uint32_t width;        // samples per line
    std::uint32_t codeBits;     // 3 or 4 for luma, 3 for chroma
    const std::uint8_t* table;  // decode table, code-major, 256 entries per code
    SampleLookup lookup;        // used by the first-line rule only
    CodeStream* stream;         // where the codes are read
};

// Decodes the line at cursor->cur from n code groups of cursor->stream, then moves the
// stream past them to the next 4-byte boundary. The line above must be complete.
using RowDecoder = void (*)(PlaneCursor* cursor, std::uint32_t n);

// Widths with decoders of their own, in table order.
constexpr std::uint32_t kRowDecoderWidths[8] = {352, 176, 128, 320, 160, 80, 512, 96};

// Luma and chroma decoders for a frame of this width, variant (0 portable, 1
// optimised) and mode (ModeWord low byte, 0 or 1). 1 when found; 0, with both outputs
// unchanged, for a width that is not a multiple of 4 of at least 4 or a mode above 1.
int ChooseRowDecoders(std::uint32_t width, std::uint32_t variant, std::uint32_t mode,
                      RowDecoder* luma, RowDecoder* chroma);

// Lookups of the first-line rule.
int LumaLookup(const std::uint8_t* table, int P, int c);
int ChromaLookup(const std::uint8_t* table, int P, int c);

// The first line of a plane (no line above): prediction 128 for sample 0 and the sample
// to the left for every later one, through cursor->lookup and the plane's limits. Reads
// n groups of cursor->codeBits bits per code; leaves the stream just past them.
void DecodeFirstLine(PlaneCursor* cursor, std::uint32_t n, bool luma);

// ---- interleaved decoding of several lines ---------------------------------------
//
// A line needs of the line above only the samples up to one past its own position, so
// consecutive lines can be decoded together, each two samples behind the one before
// it: their prediction chains are independent and overlap. The optimised frame
// decoder uses this for two line pairs at a time (four luma lines, and two rows of
// each chroma plane), reading the codes where they lie in the frame.

struct WaveLine {
    std::uint8_t* row;          // the line to decode; the line above is row - L
    const std::uint8_t* codes;  // its code group 0
    std::uint32_t blockStride;  // luma: bytes between blocks of 4 groups; chroma: between groups
};

// The scalar wave decoders (the first entries of Trq4DecodeKernels, decode_kernels.h).
// K (1, 2 or 4) consecutive luma lines of L samples with b-bit codes, top line first;
// group g of a line lies at codes + (g / 4) * blockStride + (g % 4) * b, and 4 bytes
// may be read from any group.
void DecodeLumaWave(const WaveLine* lines, int K, std::uint32_t L, std::uint32_t b,
                    const std::uint8_t* table);
// K = 2: one Cb row then one Cr row; K = 4: two consecutive Cb rows then two consecutive
// Cr rows; rows of L samples, codes laid out as for luma (contiguous: blockStride 12).
void DecodeChromaWave(const WaveLine* lines, int K, std::uint32_t L, const std::uint8_t* table);

}  // namespace tv
