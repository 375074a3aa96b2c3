// The library's one exported symbol.
#include "driver/driver_proc.h"

#if defined(_WIN32)
#define TV_EXPORT
#else
// Keeps the symbol visible even when the library is built with hidden visibility by default.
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
