// SPDX-License-Identifier: MIT
// The text formatting the dialogs use, forwarded to the system's formatter. Our own
// declarations come first; <windows.h> after them, since it defines many of our
// constant names as macros.
#include <cstdarg>

#include "platform/services.h"

#include <windows.h>

namespace tv {

int wsprintfA(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = ::wvsprintfA(out, format, args);
    va_end(args);
    return n;
}

}  // namespace tv
