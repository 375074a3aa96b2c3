// SPDX-License-Identifier: MIT
// The platform services the codecs call: driver default procedure, local and global
// heaps, text conversion, message box, dialog box and scroll bars. The POSIX build
// implements them itself (posix/), the Windows build forwards to the system (win32/).
#pragma once

#include "platform/types.h"

namespace tv {

LRESULT TV_WINAPI DefDriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                                LPARAM lParam2);

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL mem);

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
void* GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
HGLOBAL GlobalHandle(const void* mem);
HGLOBAL GlobalFree(HGLOBAL mem);

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int wideCount, char* multi,
                        int multiBytes, const char* defaultChar, BOOL* usedDefault);

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
std::intptr_t DialogBoxParamA(HINSTANCE module, const char* templateName, HWND owner,
                              DLGPROC dialogProc, LPARAM initParam);
BOOL EndDialog(HWND dialog, std::intptr_t result);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);
int SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND window, int bar);
BOOL SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw);
// Formats as the system's wsprintfA does (at most 1024 characters and the terminator).
int wsprintfA(char* out, const char* format, ...);

// The module whose resources hold the library's own dialog templates: the library
// itself, found from the address of one of its functions (no initialisation routine).
HINSTANCE OwnModule();

}  // namespace tv

// Test seams: tests set them to provoke the paths that real machines rarely take.
// Production code sets none of them; it reads one, NoMmxPretended, where HasMmx answers.
namespace tv::seams {

// Makes the Nth heap allocation from now (local or global, counting from 1) fail;
// 0 switches the failure off. Returns nothing; the count restarts with every call.
void FailNthAllocation(int n);

// While set, HasMmx reports a processor without MMX.
void PretendNoMmx(bool on);
bool NoMmxPretended();

// Live blocks of the local and global heaps, for leak checks in tests.
long LiveLocalBlocks();
long LiveGlobalBlocks();
// Bytes held by live global blocks (as the heap counts them), for bounds on working
// memory in tests.
long long LiveGlobalBytes();

}  // namespace tv::seams
