// SPDX-License-Identifier: MIT
// What the POSIX window services record, and the fake dialogs tests drive.
//
// There is no display on POSIX. Message boxes are recorded and answered with IDOK.
// A modal dialog (DialogBoxParamA) exists only while a test has installed a dialog
// script: the backend then builds a fake dialog from the installed template (scroll
// bars with a range and a position, text controls, buttons), sends WM_INITDIALOG to
// the dialog procedure and runs the script, which plays the user: it sends messages to
// the procedure and reads the controls back, until the procedure calls EndDialog.
// Without a script DialogBoxParamA fails with -1, as it does when a dialog cannot be
// created.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace tv {

struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

enum class ControlKind { kScrollBar, kText, kButton };

// One control of a fake dialog and its state.
struct FakeControl {
    int id;
    ControlKind kind;
    int rangeMin;  // scroll bars: 0 .. 0 until SetScrollRange, as a fresh control
    int rangeMax;
    int pos;
    std::string text;
};

struct TemplateControl {
    int id;
    ControlKind kind;
};

struct DialogSession;

// The script of a dialog: called once after WM_INITDIALOG, with the session and the
// context given at installation.
using DialogScript = void (*)(DialogSession& session, void* context);

// What one DialogBoxParamA call saw and did.
struct DialogRecord {
    HINSTANCE module;
    std::string templateName;
    HWND owner;
    LPARAM initParam;
    std::intptr_t initResult;           // what WM_INITDIALOG returned
    bool ended;                         // EndDialog was called
    std::intptr_t result;               // the value given to EndDialog (-1 when not ended)
    std::vector<FakeControl> controls;  // their state when the dialog closed
};

// A running fake dialog, as its script sees it. All operations address the dialog
// procedure as the system would; after EndDialog the dialog is gone and messages are
// no longer delivered (Send returns 0).
struct DialogSession {
    HWND dialog;
    DLGPROC proc;
    DialogRecord record;
};

namespace observe {

// The message boxes shown since the last call, oldest first.
std::vector<MessageBoxRecord> TakeMessageBoxes();

// Installs the template and script every following DialogBoxParamA runs (until
// cleared); the template name must match the one the dialog asks for, or the dialog
// cannot be created (-1).
void InstallDialog(const char* templateName, std::vector<TemplateControl> controls,
                   DialogScript script, void* context);
void ClearDialog();

// The dialogs that ran since the last call, oldest first.
std::vector<DialogRecord> TakeDialogs();
// DialogBoxParamA calls that created a dialog since the process started.
long DialogsCreated();

// Script operations.
std::intptr_t SendToDialog(DialogSession& session, UINT message, WPARAM wParam, LPARAM lParam);
// WM_HSCROLL from the scroll bar `id` with the scroll code and thumb position.
std::intptr_t Scroll(DialogSession& session, int id, int code, int thumb = 0);
// WM_COMMAND for a button click on `id`.
std::intptr_t Click(DialogSession& session, int id);
// The control `id` (null if the dialog has none).
const FakeControl* Control(const DialogSession& session, int id);
std::string ControlText(const DialogSession& session, int id);
bool Ended(const DialogSession& session);

}  // namespace observe

}  // namespace tv
