// SPDX-License-Identifier: MIT
// The state block of the raw codecs: one FourCC, always the codec's own handler.
#pragma once

#include "codecs/common/protocol.h"

namespace tv {

struct RawInstance {
    InstanceBase base;
    FOURCC state;
};

LRESULT RawGetState(InstanceBase* inst, void* buffer, LPARAM size);
// Needs the codec's own FourCC, so each codec wraps it.
LRESULT RawSetState(InstanceBase* inst, const void* buffer, LPARAM size, FOURCC own);

}  // namespace tv
