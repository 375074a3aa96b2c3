// The window services on POSIX go to a backend that records what would have been
// shown, so that tests can observe the about box and drive the configure dialog.
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/ui_backend.h"
#include "platform/services.h"

namespace tv {
namespace {
std::mutex uiMutex;
std::vector<MessageBoxRecord> boxes;
}  // namespace

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    std::lock_guard<std::mutex> lock(uiMutex);
    boxes.push_back(MessageBoxRecord{owner, text ? text : "", caption ? caption : "", type});
    return IDOK;
}

std::intptr_t DialogBoxParamA(HINSTANCE, const char*, HWND, DLGPROC, LPARAM) { return -1; }
BOOL EndDialog(HWND, std::intptr_t) { return 0; }
HWND GetDlgItem(HWND, int) { return nullptr; }
int GetDlgCtrlID(HWND) { return 0; }
BOOL SetDlgItemTextA(HWND, int, const char*) { return 0; }
int SetScrollPos(HWND, int, int, BOOL) { return 0; }
int GetScrollPos(HWND, int) { return 0; }
BOOL SetScrollRange(HWND, int, int, int, BOOL) { return 0; }

namespace observe {
std::vector<MessageBoxRecord> TakeMessageBoxes() {
    std::lock_guard<std::mutex> lock(uiMutex);
    std::vector<MessageBoxRecord> out;
    out.swap(boxes);
    return out;
}
}  // namespace observe

}  // namespace tv
