// SPDX-License-Identifier: MIT
// The YUY2 raw YUV codec.
#pragma once

#include "codecs/common/protocol.h"

namespace tv {

LRESULT TV_WINAPI Yuy2CodecProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                                LPARAM lParam2);

}  // namespace tv
