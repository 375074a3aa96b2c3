// SPDX-License-Identifier: MIT
// The window services on POSIX go to a backend that records what would have been
// shown, so that tests can observe the about box and drive the configure dialog.
//
// Message boxes may be shown from any thread (the record is locked). The fake dialogs
// run on the thread that calls DialogBoxParamA, together with their script; like modal
// dialogs they belong to that thread, so each thread installs, runs and collects its
// own, and their state needs no lock.
#include "platform/posix/ui_backend.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services.h"

namespace tv {
namespace {

std::mutex boxMutex;
std::vector<MessageBoxRecord> boxes;

struct InstalledDialog {
    bool present = false;
    std::string templateName;
    std::vector<TemplateControl> controls;
    DialogScript script = nullptr;
    void* context = nullptr;
};
thread_local InstalledDialog installed;

// A control's window handle: the dialog it belongs to and its place in the record.
struct ControlHandle {
    DialogSession* session;
    std::size_t index;
};

// Handles of the dialogs and controls that exist now. A handle is looked up here
// before it is used, so a stale or made-up handle is refused as the system would.
thread_local std::vector<DialogSession*> liveDialogs;
thread_local std::vector<ControlHandle*> liveControls;
thread_local std::vector<DialogRecord> finished;
std::atomic<long> dialogsCreated{0};

DialogSession* FindDialog(HWND window) {
    for (DialogSession* s : liveDialogs) {
        if (static_cast<HWND>(s) == window) return s;
    }
    return nullptr;
}

ControlHandle* FindControl(HWND window) {
    for (ControlHandle* c : liveControls) {
        if (static_cast<HWND>(c) == window) return c;
    }
    return nullptr;
}

FakeControl* ControlOf(ControlHandle* handle) {
    return &handle->session->record.controls[handle->index];
}

FakeControl* ScrollBarOf(HWND window, int bar) {
    if (bar != SB_CTL) return nullptr;  // fake dialogs have no window scroll bars
    ControlHandle* handle = FindControl(window);
    if (handle == nullptr) return nullptr;
    FakeControl* control = ControlOf(handle);
    return control->kind == ControlKind::kScrollBar ? control : nullptr;
}

void ClampPos(FakeControl* bar) {
    if (bar->rangeMin <= bar->rangeMax) {
        bar->pos = std::clamp(bar->pos, bar->rangeMin, bar->rangeMax);
    }
}

template <typename T>
void Forget(std::vector<T*>& list, const T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    std::lock_guard<std::mutex> lock(boxMutex);
    boxes.push_back(MessageBoxRecord{owner, text ? text : "", caption ? caption : "", type});
    return IDOK;
}

std::intptr_t DialogBoxParamA(HINSTANCE module, const char* templateName, HWND owner,
                              DLGPROC dialogProc, LPARAM initParam) {
    if (!installed.present || templateName == nullptr || dialogProc == nullptr ||
        strcasecmp(templateName, installed.templateName.c_str()) != 0) {
        return -1;
    }
    ++dialogsCreated;

    DialogSession session{};
    session.proc = dialogProc;
    session.dialog = static_cast<HWND>(&session);
    session.record = DialogRecord{module, templateName, owner, initParam, 0, false, -1, {}};
    std::deque<ControlHandle> handles;
    for (const TemplateControl& item : installed.controls) {
        session.record.controls.push_back(FakeControl{item.id, item.kind, 0, 0, 0, ""});
        handles.push_back(ControlHandle{&session, session.record.controls.size() - 1});
    }
    liveDialogs.push_back(&session);
    for (ControlHandle& h : handles) liveControls.push_back(&h);

    const DialogScript script = installed.script;
    void* const context = installed.context;
    session.record.initResult = dialogProc(session.dialog, WM_INITDIALOG, 0, initParam);
    if (!session.record.ended && script != nullptr) script(session, context);

    for (ControlHandle& h : handles) Forget(liveControls, &h);
    Forget(liveDialogs, &session);
    finished.push_back(session.record);
    return session.record.ended ? session.record.result : -1;
}

BOOL EndDialog(HWND dialog, std::intptr_t result) {
    DialogSession* session = FindDialog(dialog);
    if (session == nullptr || session->record.ended) return 0;
    session->record.ended = true;
    session->record.result = result;
    return 1;
}

HWND GetDlgItem(HWND dialog, int id) {
    DialogSession* session = FindDialog(dialog);
    if (session == nullptr) return nullptr;
    for (ControlHandle* c : liveControls) {
        if (c->session == session && ControlOf(c)->id == id) return static_cast<HWND>(c);
    }
    return nullptr;
}

int GetDlgCtrlID(HWND control) {
    ControlHandle* handle = FindControl(control);
    return handle != nullptr ? ControlOf(handle)->id : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) {
    ControlHandle* handle = FindControl(GetDlgItem(dialog, id));
    if (handle == nullptr) return 0;
    ControlOf(handle)->text = text != nullptr ? text : "";
    return 1;
}

int SetScrollPos(HWND window, int bar, int pos, BOOL) {
    FakeControl* control = ScrollBarOf(window, bar);
    if (control == nullptr) return 0;
    const int previous = control->pos;
    control->pos = pos;
    ClampPos(control);
    return previous;
}

int GetScrollPos(HWND window, int bar) {
    FakeControl* control = ScrollBarOf(window, bar);
    return control != nullptr ? control->pos : 0;
}

BOOL SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL) {
    FakeControl* control = ScrollBarOf(window, bar);
    if (control == nullptr) return 0;
    control->rangeMin = minPos;
    control->rangeMax = maxPos;
    ClampPos(control);
    return 1;
}

// The system's formatter writes at most 1024 characters and the terminator.
int wsprintfA(char* out, const char* format, ...) {
    if (out == nullptr || format == nullptr) return 0;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, 1025, format, args);
    va_end(args);
    return n < 0 ? 0 : std::min(n, 1024);
}

namespace observe {

std::vector<MessageBoxRecord> TakeMessageBoxes() {
    std::lock_guard<std::mutex> lock(boxMutex);
    std::vector<MessageBoxRecord> out;
    out.swap(boxes);
    return out;
}

void InstallDialog(const char* templateName, std::vector<TemplateControl> controls,
                   DialogScript script, void* context) {
    installed = InstalledDialog{true, templateName, std::move(controls), script, context};
}

void ClearDialog() { installed = InstalledDialog{}; }

std::vector<DialogRecord> TakeDialogs() {
    std::vector<DialogRecord> out;
    out.swap(finished);
    return out;
}

long DialogsCreated() { return dialogsCreated; }

std::intptr_t SendToDialog(DialogSession& session, UINT message, WPARAM wParam, LPARAM lParam) {
    if (session.record.ended) return 0;
    return session.proc(session.dialog, message, wParam, lParam);
}

std::intptr_t Scroll(DialogSession& session, int id, int code, int thumb) {
    const WPARAM wParam = WPARAM(WORD(code)) | (WPARAM(WORD(thumb)) << 16);
    return SendToDialog(session, WM_HSCROLL, wParam,
                        reinterpret_cast<LPARAM>(GetDlgItem(session.dialog, id)));
}

std::intptr_t Click(DialogSession& session, int id) {
    // BN_CLICKED is 0: the high word of wParam stays clear.
    return SendToDialog(session, WM_COMMAND, WPARAM(WORD(id)),
                        reinterpret_cast<LPARAM>(GetDlgItem(session.dialog, id)));
}

const FakeControl* Control(const DialogSession& session, int id) {
    for (const FakeControl& c : session.record.controls) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

std::string ControlText(const DialogSession& session, int id) {
    const FakeControl* c = Control(session, id);
    return c != nullptr ? c->text : std::string();
}

bool Ended(const DialogSession& session) { return session.record.ended; }

}  // namespace observe

}  // namespace tv
