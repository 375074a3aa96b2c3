// SPDX-License-Identifier: MIT
// The checks the Windows test program makes through the system's compression manager.
#pragma once

#include "win/check.h"

namespace tv::wincheck {

// Installs the driver under the four handlers and checks opening, information,
// enumeration and the dialog queries; then, where the expected bytes of the native
// build are at hand, compression and decompression through the manager.
void RunIcmChecks(const Context& context);

}  // namespace tv::wincheck
