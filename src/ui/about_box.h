// SPDX-License-Identifier: MIT
// The about box every codec shows for ICM_ABOUT with an owner window.
#pragma once

#include "platform/types.h"

namespace tv {

// Shows a message box with the description as its text and the short name as its
// caption, with the information icon. Returns ICERR_OK whatever the box returns.
LRESULT ShowAboutBox(HWND owner, const WCHAR* description, const WCHAR* name);

}  // namespace tv
