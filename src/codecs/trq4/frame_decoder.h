// SPDX-License-Identifier: MIT
// The TRQ4 frame decoder: a frame's codes into the Y, Cb and Cr planes, line pair by
// line pair, and the planes (or two frames woven into one picture) handed to the
// output stage.
#pragma once

#include <cstdint>

#include "codecs/trq4/lane_decoder.h"
#include "codecs/trq4/trq4_instance.h"

namespace tv {

struct Trq4DecodeKernels;

// One frame's decode into planes, without the output stage.
struct PlaneJob {
    const std::uint8_t* coded;  // the frame after its ModeWord
    std::uint32_t width;        // W: a multiple of 4, at least 4
    std::uint32_t height;       // H: even, at least 2
    std::uint32_t mode;         // ModeWord low byte: 0 or 1
    std::uint32_t variant;      // 0 portable, 1 optimised
    std::uint8_t* y;            // W x H
    std::uint8_t* u;            // W/4 x H/2 (Cb)
    std::uint8_t* v;            // W/4 x H/2 (Cr)
    std::uint8_t* lumaGather;   // at least 2 * LumaGatherHalf(W) bytes
    std::uint8_t* uGather;      // at least 2 * ChromaGatherHalf(W) bytes
    std::uint8_t* vGather;      // as uGather
    StatusProc status;          // progress every 16 line pairs; null for none
    LPARAM statusParam;
    // The wave decoders' table (the sequence's level, Trq4DecodeTableOfLevel); the
    // optimised variant without lanes needs it.
    const Trq4DecodeKernels* kernels = nullptr;
    // The optimised variant's lane decoder and its LaneWorkBytes(W) block; null for the
    // interleaved decoders.
    LanePairDecoder lanes = nullptr;
    std::uint8_t* laneWork = nullptr;
};

// Bytes of one odd line's gathered luma codes, with room for reads past them; the
// optimised decoder keeps two such lines in lumaGather.
std::size_t LumaGatherHalf(std::uint32_t W);
// The same for one chroma row's codes.
std::size_t ChromaGatherHalf(std::uint32_t W);

// Decodes the planes. 0 when done, 1 when the width or mode has no row decoders (nothing
// written), ICERR_ABORT when the status procedure asked to stop. *end receives the
// main stream's final position (the frame's end for a whole frame).
LRESULT DecodePlanes(const PlaneJob& job, const std::uint8_t** end);

// Decodes one frame (coded: after its ModeWord; the instance's modeWord holds the
// frame's) and hands it on. The output stage's result when a picture was handed on
// (0 written, 2 rejected by its corner check, 3 refused), 1 when nothing was drawn (no
// row decoders, or the frame became the waiting field), ICERR_ABORT on a stop.
LRESULT DecodeFrame(Trq4Instance* inst, const BITMAPINFOHEADER& src, const std::uint8_t* coded,
                    const BITMAPINFOHEADER& dst, void* dstBits, LONG xDst, LONG yDst);

}  // namespace tv
