// SPDX-License-Identifier: MIT
// The TRQ4 codec's configure dialog: two scroll bars with two-digit read-outs whose
// values are kept process-wide and read by nothing else.
#pragma once

#include "platform/types.h"

namespace tv {

// Runs the modal dialog "Configure" from the library's own resources, owned by
// `owner`, with `instance` as its creation parameter. Returns 1 after OK, 0 after
// Cancel and -1 when the dialog cannot be created.
LRESULT ShowConfigureDialog(HWND owner, void* instance);

// The dialog's procedure (exposed for the platform's dialog services).
std::intptr_t TV_WINAPI ConfigureDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace tv
