// SPDX-License-Identifier: MIT
#include "progress.h"

#include <unistd.h>

#include <cstdio>

#include "cli_common.h"

namespace tavrin {

namespace {
// Whether a bar is on the terminal's current line (one bar at a time).
bool g_barOnLine = false;
}  // namespace

// The flag belongs to the file and not to a Progress, so a failure handler that has no bar at hand
// can still end its line. Clearing it makes a second call print nothing.
void BreakProgressLine() {
    if (g_barOnLine) std::fputs("\n", stderr);
    g_barOnLine = false;
}

Progress StartProgress(const std::string& label, std::int64_t total, bool quiet) {
    Progress p;
    p.enabled = !quiet && isatty(STDERR_FILENO);
    p.label = label;
    // A zero or negative total becomes 0, which selects the form without bar and time left in
    // UpdateProgress.
    p.total = total > 0 ? total : 0;
    p.start = std::chrono::steady_clock::now();
    p.lastDraw = p.start;
    return p;
}

double ElapsedSeconds(const Progress& p) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - p.start).count();
}

void UpdateProgress(Progress& p, std::int64_t done) {
    p.done = done;
    if (!p.enabled) return;
    const auto now = std::chrono::steady_clock::now();
    // Redraws are at least 100 ms apart, except the first one and the one that reaches the total,
    // so a bar shows at once and is seen full.
    if (p.drawn && now - p.lastDraw < std::chrono::milliseconds(100) && done != p.total) return;
    p.lastDraw = now;
    p.drawn = true;
    const double elapsed = std::chrono::duration<double>(now - p.start).count();
    const double fps = elapsed > 0 ? double(done) / elapsed : 0.0;
    char line[160];
    if (p.total > 0) {
        constexpr int kWidth = 28;
        // Frames beyond the total are clamped for the bar and the time left, but the printed count
        // is not. With 50 of 200 frames, 50 * 28 / 200 fills 7 cells.
        const std::int64_t shown = done > p.total ? p.total : done;
        const int filled = int(shown * kWidth / p.total);
        char bar[kWidth + 1];
        for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
        bar[kWidth] = '\0';
        // Before any frame is done the rate is 0, and -1 is passed on instead of dividing by it.
        // At 25 fps with 150 frames left this is 6 seconds.
        const double left = fps > 0 ? double(p.total - shown) / fps : -1.0;
        std::snprintf(line, sizeof line, "\r%s [%s] %lld/%lld frames  %.1f fps  %s left ",
                      p.label.c_str(), bar, (long long)done, (long long)p.total, fps,
                      FormatSeconds(left).c_str());
    } else {
        std::snprintf(line, sizeof line, "\r%s %lld frames  %.1f fps  %s ", p.label.c_str(),
                      (long long)done, fps, FormatSeconds(elapsed).c_str());
    }
    std::fputs(line, stderr);
    std::fflush(stderr);
    g_barOnLine = true;
}

void FinishProgress(Progress& p) {
    if (p.enabled && p.drawn) {
        // Returns to the first column and erases to the end of the line; done only for a bar that
        // was drawn, so other output is not wiped.
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        g_barOnLine = false;
    }
    p.drawn = false;
}

}  // namespace tavrin
