// SPDX-License-Identifier: MIT
// Identifiers of the library's own resources: the "Configure" dialog template and its
// controls. Shared by the resource script (tavrin.rc) and the dialog procedure, so it
// holds preprocessor definitions only.
#pragma once

#define IDC_SETTING1_BAR 101
#define IDC_SETTING1_TEXT 102
#define IDC_SETTING2_BAR 103
#define IDC_SETTING2_TEXT 104
