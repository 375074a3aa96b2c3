// SPDX-License-Identifier: MIT
// A progress bar on standard error for long work: frames done, frames per second and
// time left. Silent when standard error is not a terminal or when asked to be quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tavrin {

struct Progress {
    bool enabled = false;
    std::string label;
    std::int64_t total = 0;  // 0 when unknown
    std::int64_t done = 0;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDraw;
    bool drawn = false;
};

Progress StartProgress(const std::string& label, std::int64_t total, bool quiet);
void UpdateProgress(Progress& p, std::int64_t done);
// Clears the bar's line (the caller prints its own summary afterwards).
void FinishProgress(Progress& p);
double ElapsedSeconds(const Progress& p);
// Ends the line of a bar that is on the screen, so that a message printed now (a
// failure, a warning) starts on a line of its own.
void BreakProgressLine();

}  // namespace tavrin
