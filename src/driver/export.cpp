// SPDX-License-Identifier: MIT
// The library's one exported symbol.
#include "driver/driver_proc.h"

#if defined(_WIN32)
#define TV_EXPORT
// The processor the DLL is built for, as text install.cmd can search for (findstr) to
// refuse a 64-bit DLL under the 32-bit name or the other way round before installing.
#if defined(_WIN64)
extern "C" __attribute__((used)) const char tavrin_machine[] = "\r\ntavrin-machine=amd64;\r\n";
#else
extern "C" __attribute__((used)) const char tavrin_machine[] = "\r\ntavrin-machine=i386;\r\n";
#endif
#else
#define TV_EXPORT __attribute__((visibility("default")))
#endif

// C linkage keeps C++ name mangling off the symbol.
extern "C" TV_EXPORT tv::LRESULT TV_WINAPI DriverProc(tv::DWORD_PTR driverId, tv::HDRVR driver,
                                                      tv::UINT message, tv::LPARAM lParam1,
                                                      tv::LPARAM lParam2);

extern "C" TV_EXPORT tv::LRESULT TV_WINAPI DriverProc(tv::DWORD_PTR driverId, tv::HDRVR driver,
                                                      tv::UINT message, tv::LPARAM lParam1,
                                                      tv::LPARAM lParam2) {
    // The tv:: is needed: the same name in the global namespace is this function itself.
    return tv::DriverProc(driverId, driver, message, lParam1, lParam2);
}
