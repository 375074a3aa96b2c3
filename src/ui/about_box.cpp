// SPDX-License-Identifier: MIT
#include "ui/about_box.h"

#include "platform/services.h"

namespace tv {

LRESULT ShowAboutBox(HWND owner, const WCHAR* description, const WCHAR* name) {
    char text[44] = {};
    char caption[44] = {};
    // A length of -1 converts up to and including the terminating null, so a string that fits
    // arrives terminated, in the system's ANSI code page.
    WideCharToMultiByte(CP_ACP, 0, description, -1, text, sizeof text, nullptr, nullptr);
    WideCharToMultiByte(CP_ACP, 0, name, -1, caption, sizeof caption, nullptr, nullptr);
    MessageBoxA(owner, text, caption, MB_OK | MB_ICONINFORMATION);
    return ICERR_OK;
}

}  // namespace tv
