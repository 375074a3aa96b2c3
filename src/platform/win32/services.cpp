// SPDX-License-Identifier: MIT
// The platform services on Windows: each one forwards to the system. Our own
// declarations come first; <windows.h> after them, since it defines many of our
// constant names as macros. Below that include, only the system's names and our
// function names are used.
#include <atomic>
#include <cstdarg>

#include "platform/heap_seam.h"
#include "platform/services.h"

#include <windows.h>
#include <mmsystem.h>

namespace tv {
namespace {

using namespace heapseam;

// Atomic, so that one thread may set it while another reads it.
std::atomic<bool> noMmx{false};

::HWND Window(tv::HWND window) { return static_cast<::HWND>(window); }

}  // namespace

// Only the driver handle needs a cast: ours is void*, the system's a distinct pointer type.
LRESULT TV_WINAPI DefDriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                                LPARAM lParam2) {
    return ::DefDriverProc(driverId, static_cast<::HDRVR>(driver), message, lParam1, lParam2);
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    // The provoked failure comes before the system call, so nothing is allocated or counted and
    // the caller sees the same null as from an exhausted heap.
    if (AllocationFails()) return nullptr;
    HLOCAL mem = ::LocalAlloc(flags, bytes);
    if (mem != nullptr) ++liveLocal;
    return mem;
}

HLOCAL LocalFree(HLOCAL mem) {
    HLOCAL result = ::LocalFree(mem);
    // The system returns null on success and the handle on failure, so a block that could not be
    // freed stays counted. Freeing null also returns null, hence the first test.
    if (mem != nullptr && result == nullptr) --liveLocal;
    return result;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (AllocationFails()) return nullptr;
    HGLOBAL mem = ::GlobalAlloc(flags, bytes);
    if (mem != nullptr) {
        ++liveGlobal;
        // Counts the size the heap reports, which may exceed the request, so that GlobalFree can
        // subtract the same measure.
        liveGlobalBytes += (long long)::GlobalSize(mem);
    }
    return mem;
}

void* GlobalLock(HGLOBAL mem) { return ::GlobalLock(mem); }

// Zero is not by itself a failure: the system also returns it when the last lock is released.
BOOL GlobalUnlock(HGLOBAL mem) { return ::GlobalUnlock(mem); }

HGLOBAL GlobalHandle(const void* mem) { return ::GlobalHandle(mem); }

HGLOBAL GlobalFree(HGLOBAL mem) {
    // The size must be read before the free, after which the handle is no longer valid.
    const SIZE_T size = mem != nullptr ? ::GlobalSize(mem) : 0;
    HGLOBAL result = ::GlobalFree(mem);
    if (mem != nullptr && result == nullptr) {
        --liveGlobal;
        liveGlobalBytes -= (long long)size;
    }
    return result;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int wideCount, char* multi,
                        int multiBytes, const char* defaultChar, BOOL* usedDefault) {
    // char16_t and wchar_t are distinct types, so the pointer needs a cast; equal width is what
    // lets the system read the text correctly.
    static_assert(sizeof(WCHAR) == sizeof(wchar_t));
    return ::WideCharToMultiByte(codePage, flags, reinterpret_cast<const wchar_t*>(wide), wideCount,
                                 multi, multiBytes, defaultChar, usedDefault);
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    return ::MessageBoxA(Window(owner), text, caption, type);
}

// Blocks until the dialog procedure calls EndDialog, whose result becomes the return value; -1
// reports that the dialog could not be created.
std::intptr_t DialogBoxParamA(HINSTANCE module, const char* templateName, HWND owner,
                              DLGPROC dialogProc, LPARAM initParam) {
    // Our DLGPROC differs from the system's only in the declared handle type.
    return ::DialogBoxParamA(static_cast<::HINSTANCE>(module), templateName, Window(owner),
                             reinterpret_cast<::DLGPROC>(dialogProc), initParam);
}

BOOL EndDialog(HWND dialog, std::intptr_t result) { return ::EndDialog(Window(dialog), result); }

HWND GetDlgItem(HWND dialog, int id) { return ::GetDlgItem(Window(dialog), id); }

int GetDlgCtrlID(HWND control) { return ::GetDlgCtrlID(Window(control)); }

BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) {
    return ::SetDlgItemTextA(Window(dialog), id, text);
}

int SetScrollPos(HWND window, int bar, int pos, BOOL redraw) {
    // Returns the previous position. The system clamps pos to the current range, so call
    // SetScrollRange first.
    return ::SetScrollPos(Window(window), bar, pos, redraw);
}

int GetScrollPos(HWND window, int bar) { return ::GetScrollPos(Window(window), bar); }

BOOL SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw) {
    return ::SetScrollRange(Window(window), bar, minPos, maxPos, redraw);
}

int wsprintfA(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Variadic arguments cannot be passed on to another variadic function, so this calls the
    // va_list form. No buffer size is passed: out needs room for 1025 bytes unless the format
    // bounds the text.
    const int written = ::wvsprintfA(out, format, args);
    va_end(args);
    return written;
}

HINSTANCE OwnModule() {
    ::HMODULE module = nullptr;
    // The address lies inside this library, so the lookup finds the library even when another
    // program loaded it. The reference count stays unchanged, so the caller must not release the
    // handle.
    if (!::GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&OwnModule), &module)) {
        return nullptr;
    }
    return module;
}

namespace seams {
void PretendNoMmx(bool on) { noMmx.store(on); }
bool NoMmxPretended() { return noMmx.load(); }
}  // namespace seams

}  // namespace tv
