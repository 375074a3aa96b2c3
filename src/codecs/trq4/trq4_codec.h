// SPDX-License-Identifier: MIT
// The TRQ4 codec's message procedure.
#pragma once

#include "codecs/common/protocol.h"

namespace tv {

LRESULT TV_WINAPI Trq4CodecProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                                LPARAM lParam2);

}  // namespace tv
