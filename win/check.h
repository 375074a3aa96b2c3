// SPDX-License-Identifier: MIT
// The Windows test programs' checks: one line per check, a summary at the end.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace tv::wincheck {

struct Context {
    std::string driverPath;   // the DLL to install, as a Windows path
    std::string expectedDir;  // the native build's expected bytes, or empty
    int bits;                 // 32 or 64
};

struct Tally {
    int passed = 0;
    int failed = 0;
};

inline Tally& Counts() {
    static Tally tally;
    return tally;
}

inline void Report(bool ok, const char* format, va_list args) {
    std::printf(ok ? "ok   " : "FAIL ");
    std::vprintf(format, args);
    std::printf("\n");
    std::fflush(stdout);
    ++(ok ? Counts().passed : Counts().failed);
}

inline bool Check(bool ok, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline bool Check(bool ok, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Report(ok, format, args);
    va_end(args);
    return ok;
}

inline void Pass(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void Pass(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Report(true, format, args);
    va_end(args);
}

// Prints the summary line; the program's exit code (0 when nothing failed).
inline int Summary() {
    std::printf("%d passed, %d failed\n", Counts().passed, Counts().failed);
    std::fflush(stdout);
    return Counts().failed == 0 ? 0 : 1;
}

}  // namespace tv::wincheck
