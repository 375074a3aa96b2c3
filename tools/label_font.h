// SPDX-License-Identifier: MIT
// A 5x7 pixel font for the labels of the demo's contact sheet.
#pragma once

#include <string>

#include "pixels.h"

namespace tavrin {

// Draws upper-case letters, digits, space and . - ( ) on a dark box at (x, y), each
// font pixel `scale` pixels wide. Characters without a glyph are drawn as spaces.
void DrawLabel(Bgr24Picture& pic, int x, int y, const std::string& text, int scale);

}  // namespace tavrin
