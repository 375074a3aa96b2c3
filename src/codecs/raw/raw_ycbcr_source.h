// The raw codecs' compression from YCbCr sources (ICM_TAVRIN_YCBCR): the luma copied, the
// chroma copied where the source has the codec's own chroma grid and otherwise taken as
// the rounded mean of the source's chroma over each of the codec's chroma blocks (which
// repeats a sample where the block lies inside one of the source's).
#pragma once

#include <cstdint>

#include "codecs/common/ycbcr_source.h"
#include "platform/cpu.h"

namespace tv {

// The row kernels of the common resampling pairs, a table in the style of the others:
// the scalar entries are the model, the SSE2 file has a table of its own.
struct RawYcbcrKernels {
    // One YUY2 row of W pixels (W even) from a luma row and the W / 2 Cb and Cr samples
    // that serve it (4:2:0 into 4:2:2: each chroma row serves two rows).
    void (*yuy2FromPlanar)(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                           int W, std::uint8_t* out);
    // Two YUY2 rows of W pixels (W even) to two luma rows and one row of W / 2 Cb and Cr
    // samples, each the rounded mean of the two rows' samples, (a + b + 1) >> 1.
    void (*i420FromYuy2)(const std::uint8_t* a, const std::uint8_t* b, int W, std::uint8_t* y0,
                         std::uint8_t* y1, std::uint8_t* cb, std::uint8_t* cr);
};

const RawYcbcrKernels& RawYcbcrKernelsFor(SimdLevel level);

void Yuy2FromPlanarScalar(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                          int W, std::uint8_t* out);
void I420FromYuy2Scalar(const std::uint8_t* a, const std::uint8_t* b, int W, std::uint8_t* y0,
                        std::uint8_t* y1, std::uint8_t* cb, std::uint8_t* cr);

#if defined(TAVRIN_X86)
extern const RawYcbcrKernels kRawYcbcrKernelsSse2;
#endif

// Each writes exactly the codec's frame of W x H (I420: W and H even; YUY2: W even;
// YVU9: W a multiple of 4, H even) from the top-left W x H pixels of the source, with
// the kernels of the level given (the sequence's).
void YcbcrToI420Frame(const YcbcrSource& s, int W, int H, std::uint8_t* out, SimdLevel level);
void YcbcrToYuy2Frame(const YcbcrSource& s, int W, int H, std::uint8_t* out, SimdLevel level);
void YcbcrToYvu9Frame(const YcbcrSource& s, int W, int H, std::uint8_t* out, SimdLevel level);

}  // namespace tv
