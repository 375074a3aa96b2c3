// SPDX-License-Identifier: MIT
#include "codecs/raw/raw_state.h"

#include <cstring>

namespace tv {

// The state is a single four-byte FourCC: a read with no buffer or a size of zero only reports the
// four bytes needed, and a write accepts just the codec's own value, a null buffer restoring it.
LRESULT RawGetState(InstanceBase* inst, void* buffer, LPARAM size) {
    if (buffer == nullptr || size == 0) return 4;
    if (size < 4) return 0;
    std::memcpy(buffer, &reinterpret_cast<RawInstance*>(inst)->state, 4);
    return 4;
}

LRESULT RawSetState(InstanceBase* inst, const void* buffer, LPARAM size, FOURCC own) {
    auto* raw = reinterpret_cast<RawInstance*>(inst);
    if (buffer == nullptr) {
        raw->state = own;
        return 4;
    }
    FOURCC given = 0;
    if (size < 4) return 0;
    std::memcpy(&given, buffer, 4);
    if (given != own) return 0;
    raw->state = given;
    return 4;
}

}  // namespace tv
