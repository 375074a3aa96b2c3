// SPDX-License-Identifier: MIT
// A Windows program that uses the library's windows as a person would, through the
// system's video compression manager, with a second thread playing the user.
//
//   tavrin_ui_test.exe ui <driver dll path> <artifact directory>
//       Installs the DLL under the four handlers (ICInstall), opens TRQ4 with ICOpen,
//       runs ICConfigure twice with a real owner window while the second thread finds
//       the dialog, scrolls, reads the read-outs back and presses Cancel, then OK;
//       runs ICAbout on every codec and reads each message box before closing it.
//       Saves dialog.bmp and about.bmp (screen captures) in the artifact directory.
//   tavrin_ui_test.exe installed yes|no [raw yes|no]
//       Without ICInstall: checks whether ICInfo lists trq4 (and the raw handlers) and
//       whether ICOpen finds them, as after installing with the INF or uninstalling;
//       whether the driver of this program's width is in the system folder with its
//       version resource, and whether the "Tavrin Video" uninstall entry is there.
//   tavrin_ui_test.exe uninstall-entry
//       Runs the uninstall entry's UninstallString as Apps & features does and checks
//       that it ends with exit code 0.
//
// Every check prints one line ("ok ..." or "FAIL ..."); the last line is
// "N passed, M failed"; the exit code is 0 when nothing failed.
#include <windows.h>
#include <vfw.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "ui/resource.h"
#include "win/version_resource.h"

namespace {

int passed = 0;
int failed = 0;

bool Check(bool ok, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Check(bool ok, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::printf(ok ? "ok   " : "FAIL ");
    std::vprintf(format, args);
    std::printf("\n");
    std::fflush(stdout);
    va_end(args);
    ++(ok ? passed : failed);
    return ok;
}

int Summary() {
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}

DWORD Fcc(const char* s) { return mmioFOURCC(s[0], s[1], s[2], s[3]); }

std::string ItemText(HWND dialog, int id) {
    char text[256] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

std::string WindowText(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// ---- screen capture ------------------------------------------------------------------

// Copies the window's rectangle of the screen into a 24-bit BMP file.
bool SaveWindowBitmap(HWND window, const std::string& path) {
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = bitmap != nullptr;
    if (ok) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY) != 0;
        GdiFlush();
        SelectObject(memory, old);
    }
    if (ok) {
        const DWORD stride = (DWORD(w) * 3 + 3) & ~3u;
        const DWORD imageBytes = stride * DWORD(h);
        BITMAPFILEHEADER file{};
        file.bfType = 0x4D42;  // "BM"
        file.bfOffBits = sizeof file + sizeof info.bmiHeader;
        file.bfSize = file.bfOffBits + imageBytes;
        FILE* out = std::fopen(path.c_str(), "wb");
        ok = out != nullptr;
        if (ok) {
            ok = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                 std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                 std::fwrite(bits, imageBytes, 1, out) == 1;
            ok = std::fclose(out) == 0 && ok;
        }
    }
    if (bitmap != nullptr) DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

// ---- finding the windows the library shows ------------------------------------------

struct FindRequest {
    HWND owner;
    HWND found;
};

BOOL CALLBACK FindOwnedDialog(HWND window, LPARAM param) {
    auto* request = reinterpret_cast<FindRequest*>(param);
    char cls[32] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (std::strcmp(cls, "#32770") == 0 && GetWindow(window, GW_OWNER) == request->owner &&
        IsWindowVisible(window)) {
        request->found = window;
        return FALSE;
    }
    return TRUE;
}

// The visible dialog owned by `owner`, waiting up to ten seconds for it.
HWND WaitForDialog(HWND owner) {
    for (int i = 0; i < 500; ++i) {
        FindRequest request{owner, nullptr};
        EnumWindows(FindOwnedDialog, reinterpret_cast<LPARAM>(&request));
        if (request.found != nullptr) {
            Sleep(200);  // let the owning thread paint it
            return request.found;
        }
        Sleep(20);
    }
    return nullptr;
}

void WaitUntilGone(HWND window) {
    for (int i = 0; i < 500 && IsWindow(window); ++i) Sleep(20);
}

BOOL CALLBACK FindIcon(HWND child, LPARAM param) {
    char cls[32] = {};
    GetClassNameA(child, cls, sizeof cls);
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    if (_stricmp(cls, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON &&
        IsWindowVisible(child) && SendMessageA(child, STM_GETICON, 0, 0) != 0) {
        *reinterpret_cast<bool*>(param) = true;
        return FALSE;
    }
    return TRUE;
}

void Click(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

LRESULT Scroll(HWND dialog, int id, int code, int thumb = 0) {
    return SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(code, thumb),
                        reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// ---- the user's part, on the second thread -------------------------------------------

struct UserPlan {
    HWND owner;
    std::string artifacts;
    int step;  // which dialog or box this is
};

DWORD WINAPI PlayFirstDialog(void* param) {
    const auto* plan = static_cast<UserPlan*>(param);
    HWND dialog = WaitForDialog(plan->owner);
    if (!Check(dialog != nullptr, "the configure dialog appears")) ExitProcess(3);
    Check(GetDlgItem(dialog, IDC_SETTING1_BAR) && GetDlgItem(dialog, IDC_SETTING2_BAR) &&
              GetDlgItem(dialog, IDOK) && GetDlgItem(dialog, IDCANCEL),
          "the dialog has both scroll bars and both buttons");
    std::string t1 = ItemText(dialog, IDC_SETTING1_TEXT);
    std::string t2 = ItemText(dialog, IDC_SETTING2_TEXT);
    Check(t1 == "00" && t2 == "00", "first dialog shows \"00\" \"00\" (got \"%s\" \"%s\")",
          t1.c_str(), t2.c_str());
    HWND bar1 = GetDlgItem(dialog, IDC_SETTING1_BAR);
    HWND bar2 = GetDlgItem(dialog, IDC_SETTING2_BAR);
    int lo = 0, hi = 0;
    GetScrollRange(bar1, SB_CTL, &lo, &hi);
    Check(lo == 1 && hi == 16, "scroll bar 101 spans 1..16 (got %d..%d)", lo, hi);
    GetScrollRange(bar2, SB_CTL, &lo, &hi);
    Check(lo == 0 && hi == 4, "scroll bar 103 spans 0..4 (got %d..%d)", lo, hi);

    Scroll(dialog, IDC_SETTING2_BAR, SB_THUMBPOSITION, 2);
    t2 = ItemText(dialog, IDC_SETTING2_TEXT);
    Check(t2 == "02", "thumb to 2 on 103 shows \"02\" (got \"%s\")", t2.c_str());
    Scroll(dialog, IDC_SETTING2_BAR, SB_PAGERIGHT);
    t2 = ItemText(dialog, IDC_SETTING2_TEXT);
    Check(t2 == "04" && GetScrollPos(bar2, SB_CTL) == 4,
          "page right on 103 at 2 clamps to 4 (got \"%s\", position %d)", t2.c_str(),
          GetScrollPos(bar2, SB_CTL));
    Scroll(dialog, IDC_SETTING1_BAR, SB_LINELEFT);
    t1 = ItemText(dialog, IDC_SETTING1_TEXT);
    Check(t1 == "01" && GetScrollPos(bar1, SB_CTL) == 1,
          "line left on 101 at 1 stays 1 (got \"%s\", position %d)", t1.c_str(),
          GetScrollPos(bar1, SB_CTL));
    Scroll(dialog, IDC_SETTING1_BAR, SB_THUMBTRACK, 12);
    t1 = ItemText(dialog, IDC_SETTING1_TEXT);
    Check(t1 == "12" && GetScrollPos(bar1, SB_CTL) == 12,
          "thumb to 12 on 101 shows \"12\" (got \"%s\")", t1.c_str());

    // Focus to OK as a user leaving the dialog would (Wine draws a focused scroll bar's
    // caret where its thumb was); the owning thread repaints the moved bars meanwhile.
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDOK)), TRUE);
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
    Sleep(300);
    Check(SaveWindowBitmap(dialog, plan->artifacts + "\\dialog.bmp"), "dialog captured to %s",
          (plan->artifacts + "\\dialog.bmp").c_str());
    Click(dialog, IDCANCEL);
    WaitUntilGone(dialog);
    return 0;
}

DWORD WINAPI PlaySecondDialog(void* param) {
    const auto* plan = static_cast<UserPlan*>(param);
    HWND dialog = WaitForDialog(plan->owner);
    if (!Check(dialog != nullptr, "the second configure dialog appears")) ExitProcess(3);
    const std::string t1 = ItemText(dialog, IDC_SETTING1_TEXT);
    const std::string t2 = ItemText(dialog, IDC_SETTING2_TEXT);
    Check(t1 == "12" && t2 == "04",
          "after Cancel the next dialog shows \"12\" \"04\" (got \"%s\" \"%s\")", t1.c_str(),
          t2.c_str());
    Click(dialog, IDOK);
    WaitUntilGone(dialog);
    return 0;
}

struct AboutPlan {
    HWND owner;
    std::string artifacts;
    const char* text;
    const char* caption;
    bool capture;
};

DWORD WINAPI ReadAboutBox(void* param) {
    const auto* plan = static_cast<AboutPlan*>(param);
    HWND box = WaitForDialog(plan->owner);
    if (!Check(box != nullptr, "the %s about box appears", plan->caption)) ExitProcess(3);
    const std::string text = ItemText(box, 0xFFFF);  // the message box's text control
    const std::string caption = WindowText(box);
    Check(text == plan->text, "about text \"%s\" (got \"%s\")", plan->text, text.c_str());
    Check(caption == plan->caption, "about caption \"%s\" (got \"%s\")", plan->caption,
          caption.c_str());
    bool icon = false;
    EnumChildWindows(box, FindIcon, reinterpret_cast<LPARAM>(&icon));
    Check(icon, "the %s about box shows an icon", plan->caption);
    HWND cancel = GetDlgItem(box, IDCANCEL);
    Check(GetDlgItem(box, IDOK) != nullptr && (cancel == nullptr || !IsWindowVisible(cancel)),
          "the %s about box has an OK button only", plan->caption);
    if (plan->capture) {
        Check(SaveWindowBitmap(box, plan->artifacts + "\\about.bmp"), "about box captured");
    }
    Click(box, IDOK);
    WaitUntilGone(box);
    return 0;
}

void RunUser(LPTHREAD_START_ROUTINE play, void* plan, HANDLE* thread) {
    *thread = CreateThread(nullptr, 0, play, plan, 0, nullptr);
}

void Finish(HANDLE thread) {
    WaitForSingleObject(thread, 20000);
    CloseHandle(thread);
}

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        TextOutA(dc, 10, 10, "Tavrin UI test: owner window", 28);
        EndPaint(window, &ps);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeOwner() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = "TavrinUiTestOwner";
    RegisterClassA(&wc);
    HWND owner =
        CreateWindowA("TavrinUiTestOwner", "Tavrin UI test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                      40, 520, 360, nullptr, nullptr, wc.hInstance, nullptr);
    UpdateWindow(owner);
    return owner;
}

const char* const kHandlers[] = {"trq4", "i420", "yuy2", "yvu9"};
const char* const kCaptions[] = {"TRQ4", "I420", "YUY2", "YVU9"};

int RunUi(const char* driverPath, const std::string& artifacts) {
    for (const char* handler : kHandlers) {
        Check(ICInstall(ICTYPE_VIDEO, Fcc(handler), reinterpret_cast<LPARAM>(driverPath), nullptr,
                        ICINSTALL_DRIVER) != 0,
              "ICInstall %s", handler);
    }
    HWND owner = MakeOwner();
    Check(owner != nullptr, "owner window created");

    HIC trq4 = ICOpen(ICTYPE_VIDEO, Fcc("trq4"), ICMODE_COMPRESS);
    if (!Check(trq4 != nullptr, "ICOpen trq4")) return Summary();
    ICINFO info{};
    ICGetInfo(trq4, &info, sizeof info);
    Check(info.szDescription[0] == L'T', "trq4 is ours (description starts with 'T')");
    Check(!ICQueryConfigure(trq4), "ICQueryConfigure answers no");
    Check(ICQueryAbout(trq4), "ICQueryAbout answers yes");

    HANDLE thread;
    UserPlan plan{owner, artifacts, 1};
    RunUser(PlayFirstDialog, &plan, &thread);
    LRESULT result = ICConfigure(trq4, owner);
    Finish(thread);
    Check(result == 0, "ICConfigure after Cancel returns 0 (got %ld)", long(result));

    RunUser(PlaySecondDialog, &plan, &thread);
    result = ICConfigure(trq4, owner);
    Finish(thread);
    Check(result == 1, "ICConfigure after OK returns 1 (got %ld)", long(result));
    ICClose(trq4);

    for (int i = 0; i < 4; ++i) {
        HIC hic = ICOpen(ICTYPE_VIDEO, Fcc(kHandlers[i]), ICMODE_QUERY);
        if (!Check(hic != nullptr, "ICOpen %s", kHandlers[i])) continue;
        std::string text = std::string("Tavrin Video (") + kCaptions[i] + ")";
        AboutPlan about{owner, artifacts, text.c_str(), kCaptions[i], i == 0};
        RunUser(ReadAboutBox, &about, &thread);
        result = ICAbout(hic, owner);
        Finish(thread);
        Check(result == ICERR_OK, "ICAbout %s returns ICERR_OK (got %ld)", kHandlers[i],
              long(result));
        if (i > 0) {
            result = ICConfigure(hic, owner);
            Check(result == ICERR_OK, "ICConfigure %s returns 0 and shows nothing", kHandlers[i]);
        }
        ICClose(hic);
    }
    DestroyWindow(owner);
    for (const char* handler : kHandlers) ICRemove(ICTYPE_VIDEO, Fcc(handler), 0);
    return Summary();
}

bool Listed(const char* handler) {
    ICINFO info;
    for (DWORD i = 0; ICInfo(ICTYPE_VIDEO, i, &info); ++i) {
        if (info.fccHandler == Fcc(handler)) return true;
    }
    return false;
}

// The system may have handlers of its own under the raw codecs' names, so for those
// only our presence is checked in the listing, and our absence through ICOpen.
void CheckInstalled(const char* handler, bool expected, bool listingMustMatch) {
    if (expected || listingMustMatch) {
        const bool listed = Listed(handler);
        Check(listed == expected, "ICInfo %s %s", expected ? "lists" : "does not list", handler);
    }
    HIC hic = ICOpen(ICTYPE_VIDEO, Fcc(handler), ICMODE_QUERY);
    bool ours = false;
    if (hic != nullptr) {
        ICINFO info{};
        ICGetInfo(hic, &info, sizeof info);
        ours = std::wcsncmp(info.szDescription, L"Tavrin Video (", 14) == 0;
        ICClose(hic);
    }
    Check(ours == expected, "ICOpen %s %s", handler,
          expected ? "opens our codec without ICInstall" : "finds no codec of ours");
}

const char kUninstallKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin Video";

// A text value of the uninstall entry (in the system's own registry view), or nothing.
std::string EntryValue(HKEY key, const char* name) {
    char text[1024] = {};
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return text;
}

HKEY OpenUninstallEntry() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS)
        return nullptr;
    return key;
}

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The driver file of this program's width in the system folder (for a 32-bit program
// on 64-bit Windows the system shows SysWOW64 there), its version resource, and the
// uninstall entry that names the same version.
void CheckInstalledFiles(bool expected) {
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string fileName = "tavrin" + std::to_string(sizeof(void*) * 8) + ".dll";
    const std::string path = std::string(system) + "\\" + fileName;
    if (!expected) {
        Check(!FileExists(path), "no %s in the system folder", fileName.c_str());
        HKEY key = OpenUninstallEntry();
        Check(key == nullptr, "no \"Tavrin Video\" uninstall entry");
        if (key != nullptr) RegCloseKey(key);
        return;
    }
    if (!Check(FileExists(path), "%s in the system folder", path.c_str())) return;
    DWORD driverVersion = 0;
    if (HIC hic = ICOpen(ICTYPE_VIDEO, Fcc("trq4"), ICMODE_QUERY)) {
        ICINFO info{};
        ICGetInfo(hic, &info, sizeof info);
        driverVersion = info.dwVersion;
        ICClose(hic);
    }
    const std::string version =
        tv::winversion::CheckVersionResource(Check, path, fileName, driverVersion);

    HKEY key = OpenUninstallEntry();
    if (!Check(key != nullptr, "the \"Tavrin Video\" uninstall entry is there")) return;
    const std::string name = EntryValue(key, "DisplayName");
    const std::string shown = EntryValue(key, "DisplayVersion");
    const std::string publisher = EntryValue(key, "Publisher");
    const std::string location = EntryValue(key, "InstallLocation");
    const std::string command = EntryValue(key, "UninstallString");
    RegCloseKey(key);
    Check(name == "Tavrin Video", "uninstall entry: DisplayName \"Tavrin Video\" (got \"%s\")",
          name.c_str());
    Check(!shown.empty() && shown == version,
          "uninstall entry: DisplayVersion \"%s\", the DLL's product version", shown.c_str());
    Check(publisher == "Tavrin Video", "uninstall entry: Publisher \"Tavrin Video\" (got \"%s\")",
          publisher.c_str());
    Check(FileExists(location + "\\uninstall.cmd") && FileExists(location + "\\tavrin.inf"),
          "uninstall entry: uninstall.cmd and tavrin.inf kept in \"%s\"", location.c_str());
    Check(command.find(location + "\\uninstall.cmd") != std::string::npos,
          "uninstall entry: UninstallString runs the kept uninstall.cmd (%s)", command.c_str());
}

int RunInstalled(bool trq4, bool raw) {
    std::printf("%d-bit program\n", int(sizeof(void*) * 8));
    CheckInstalled("trq4", trq4, true);
    for (int i = 1; i < 4; ++i) CheckInstalled(kHandlers[i], raw, false);
    CheckInstalledFiles(trq4);
    return Summary();
}

// What Apps & features does with the entry: run its UninstallString and wait.
int RunUninstallEntry() {
    HKEY key = OpenUninstallEntry();
    if (!Check(key != nullptr, "the \"Tavrin Video\" uninstall entry is there")) return Summary();
    std::string command = EntryValue(key, "UninstallString");
    RegCloseKey(key);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!Check(CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                              &startup, &process) != FALSE,
               "UninstallString starts: %s", command.c_str()))
        return Summary();
    const DWORD waited = WaitForSingleObject(process.hProcess, 240000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Check(waited == WAIT_OBJECT_0 && code == 0, "UninstallString ends with exit code 0 (got %lu)",
          static_cast<unsigned long>(code));
    return Summary();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "ui") == 0) return RunUi(argv[2], argv[3]);
    if (argc >= 3 && std::strcmp(argv[1], "installed") == 0) {
        const bool raw =
            argc >= 5 && std::strcmp(argv[3], "raw") == 0 && std::strcmp(argv[4], "yes") == 0;
        return RunInstalled(std::strcmp(argv[2], "yes") == 0, raw);
    }
    if (argc == 2 && std::strcmp(argv[1], "uninstall-entry") == 0) return RunUninstallEntry();
    std::fprintf(
        stderr,
        "usage: %s ui <dll> <artifact dir> | installed yes|no [raw yes|no] | uninstall-entry\n",
        argv[0]);
    return 2;
}
