// SPDX-License-Identifier: MIT
#include "ui/configure_dialog.h"

#include <atomic>

#include "platform/services.h"
#include "ui/resource.h"

namespace tv {
namespace {

// The dialog's two values: process-wide, shared by every instance and every open,
// zero when the library is loaded (below the first value's range until it is scrolled)
// and changed only by scrolling. Cancel does not put them back. Dialogs of different
// instances may run on different threads at once, so the values are atomics; nothing
// orders other memory by them, hence relaxed accesses.
std::atomic<std::int32_t> configSetting1{0};
std::atomic<std::int32_t> configSetting2{0};

// One scroll bar with its value, its range and its read-out.
struct SettingControl {
    int barId;
    int textId;
    std::atomic<std::int32_t>* value;
    int minPos;
    int maxPos;
};

constexpr int kLineStep = 1;
constexpr int kPageStep = 4;

const SettingControl kSettings[] = {
    {IDC_SETTING1_BAR, IDC_SETTING1_TEXT, &configSetting1, 1, 16},
    {IDC_SETTING2_BAR, IDC_SETTING2_TEXT, &configSetting2, 0, 4},
};

void ShowValue(HWND dialog, const SettingControl& s) {
    char text[16];
    wsprintfA(text, "%02d", int(s.value->load(std::memory_order_relaxed)));
    SetDlgItemTextA(dialog, s.textId, text);
}

void InitSetting(HWND dialog, const SettingControl& s) {
    HWND bar = GetDlgItem(dialog, s.barId);
    SetScrollRange(bar, SB_CTL, s.minPos, s.maxPos, 1);
    SetScrollPos(bar, SB_CTL, s.value->load(std::memory_order_relaxed), 1);
    ShowValue(dialog, s);
}

void OnScroll(HWND dialog, HWND bar, const SettingControl& s, WPARAM wParam) {
    std::int32_t value = GetScrollPos(bar, SB_CTL);
    s.value->store(value, std::memory_order_relaxed);
    switch (int(wParam & 0xFFFF)) {
        case SB_LINELEFT:
            value -= kLineStep;
            break;
        case SB_LINERIGHT:
            value += kLineStep;
            break;
        case SB_PAGELEFT:
            value -= kPageStep;
            break;
        case SB_PAGERIGHT:
            value += kPageStep;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            value = std::int16_t(std::uint16_t((wParam >> 16) & 0xFFFF));
            break;
        default:  // SB_LEFT, SB_RIGHT, SB_ENDSCROLL, ...: the position read above stands
            return;
    }
    if (value < s.minPos) value = s.minPos;
    if (value > s.maxPos) value = s.maxPos;
    s.value->store(value, std::memory_order_relaxed);
    SetScrollPos(bar, SB_CTL, value, 1);
    ShowValue(dialog, s);
}

}  // namespace

std::intptr_t TV_WINAPI ConfigureDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            for (const SettingControl& s : kSettings) InitSetting(dialog, s);
            return 1;
        case WM_HSCROLL: {
            HWND bar = reinterpret_cast<HWND>(lParam);
            const int id = GetDlgCtrlID(bar);
            for (const SettingControl& s : kSettings) {
                if (s.barId == id) OnScroll(dialog, bar, s, wParam);
            }
            return 1;
        }
        case WM_COMMAND:
            switch (int(wParam & 0xFFFF)) {
                case IDOK:
                    EndDialog(dialog, 1);
                    break;
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    break;
                default:
                    break;
            }
            return 0;
        default:
            return 0;
    }
}

LRESULT ShowConfigureDialog(HWND owner, void* instance) {
    return LRESULT(DialogBoxParamA(OwnModule(), "Configure", owner, &ConfigureDialogProc,
                                   reinterpret_cast<LPARAM>(instance)));
}

}  // namespace tv
