// SPDX-License-Identifier: MIT
// Text conversion on POSIX: the ANSI code page is taken as ASCII; other characters
// become '?'.
#include "platform/services.h"

namespace tv {

int WideCharToMultiByte(UINT, DWORD, const WCHAR* wide, int wideCount, char* multi, int multiBytes,
                        const char*, BOOL* usedDefault) {
    if (wide == nullptr) return 0;
    int count = wideCount;
    if (count < 0) {
        count = 0;
        while (wide[count] != 0) ++count;
        ++count;  // the terminator
    }
    if (multiBytes == 0) return count;
    if (multi == nullptr || multiBytes < count) return 0;
    bool replaced = false;
    for (int i = 0; i < count; ++i) {
        const WCHAR c = wide[i];
        if (c < 0x80) {
            multi[i] = char(c);
        } else {
            multi[i] = '?';
            replaced = true;
        }
    }
    if (usedDefault != nullptr) *usedDefault = replaced;
    return count;
}

}  // namespace tv
