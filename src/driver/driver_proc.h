// SPDX-License-Identifier: MIT
// The driver's single entry point and its ordered registry of codecs.
#pragma once

#include "codecs/common/protocol.h"

namespace tv {

// The CodecTable: TRQ4, I420, YUY2, YVU9, then a null entry that ends the list.
extern const CodecProc CodecTable[5];

LRESULT TV_WINAPI DriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                             LPARAM lParam2);

}  // namespace tv
