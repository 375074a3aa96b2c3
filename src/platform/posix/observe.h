// SPDX-License-Identifier: MIT
// What the POSIX platform layer lets tests observe: calls that reached the default
// driver procedure, and (ui_backend) the windows the codecs would have shown.
#pragma once

#include "platform/types.h"

namespace tv {

struct DefDriverProcCall {
    DWORD_PTR driverId;
    HDRVR driver;
    UINT message;
    LPARAM lParam1;
    LPARAM lParam2;
};

namespace observe {
DefDriverProcCall LastDefDriverProcCall();
long DefDriverProcCalls();  // on this thread, since the start
}  // namespace observe

}  // namespace tv
