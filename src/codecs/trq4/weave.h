// SPDX-License-Identifier: MIT
// Field weaving: two consecutive frames taken as the fields of an interlaced picture
// are woven into one picture of twice the height, keeping the lower field's samples
// where they agree with the interpolation of the upper field and using the
// interpolation where they do not.
#pragma once

#include <cstdint>

namespace tv {

// target line i = (source line i + source line i+1) >> 1 for i < lines-1; the last
// target line is a copy of the last source line. Lines are contiguous, width apart.
void AverageLines(const std::uint8_t* source, std::uint8_t* target, std::uint32_t lines,
                  std::uint32_t width);

// True when field B (the previous frame) is the upper field: B's samples lie no closer
// to A's averaged lines than A's samples lie to B's averaged lines, measured over the
// middle half of the picture in both directions. Both planes are W x H; the averaged
// lines (AverageLines) are computed as they are needed, not stored.
bool UpperIsB(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t W, std::uint32_t H);

// Writes 2*lines target lines: even lines from upper; odd line 2i+1 (i < lines-1)
// takes lower where |lower - interp| < threshold, else interp, interp being upper's
// lines i and i+1 averaged as AverageLines does; the last line is the last line of
// lower.
void WeaveFields(const std::uint8_t* upper, const std::uint8_t* lower, int threshold,
                 std::uint32_t lines, std::uint32_t width, std::uint8_t* target);

}  // namespace tv
