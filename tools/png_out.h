// SPDX-License-Identifier: MIT
// PNG pictures (8-bit RGB), for decoded frame sequences and the demo's contact sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pixels.h"

namespace tavrin {

// The PNG file's bytes for a top-down BGR picture.
std::vector<std::uint8_t> EncodePng(const Bgr24Picture& pic, int compressionLevel = 3);

// True for a path that names a numbered PNG sequence, such as frame_%05d.png.
bool IsPngSequence(const std::string& path);
// The path of picture `number` of a sequence (printf-style pattern with one %d).
std::string SequencePath(const std::string& pattern, std::int64_t number);

}  // namespace tavrin
