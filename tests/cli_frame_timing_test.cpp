// SPDX-License-Identifier: MIT
// The frame clock of the tavrin command: which output frames of a constant rate each
// source picture fills, and the part of the source the command line asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli_test_util.h"
#include "frame_timing.h"

namespace tavrin {
namespace {

using testing::CommandLine;
using testing::FailureOf;

// A limit of -1 means no limit. The counters for written, repeated and dropped frames keep their
// initial values, so each test needs a fresh clock.
ConstantRate Clock(AVRational rate, double origin = 0, std::int64_t limit = -1) {
    ConstantRate c;
    c.rate = rate;
    c.origin = origin;
    c.limit = limit;
    return c;
}

// Feeds pictures at `times` (the first is the clock's origin) and ending at `end`, as
// the encoder does; the frames each picture fills.
std::vector<int> Fill(ConstantRate& c, const std::vector<double>& times, double end) {
    std::vector<int> frames;
    // A picture lasts until the next one starts, so the loop begins at index 1 and entry i - 1 of
    // the result belongs to picture i - 1.
    for (std::size_t i = 1; i < times.size(); ++i) {
        frames.push_back(FramesUntil(c, times[i]));
        // Once the limit is reached the result stops short, with no entry for the remaining
        // pictures and no call to FramesAtEnd.
        if (LimitReached(c)) return frames;
    }
    frames.push_back(FramesAtEnd(c, end));
    return frames;
}

// The frames field has one count for each picture, 0 for a dropped one. A picture filling n frames
// adds n - 1 to repeated.
struct ClockCase {
    const char* what;
    AVRational rate;
    std::vector<double> times;
    double end;
    std::int64_t limit;
    std::vector<int> frames;
    std::int64_t repeated, dropped;
};

TEST(CliFrameTiming, PicturesFillTheFramesWhoseTimesRoundIntoTheirSpan) {
    // Each count is the rounded frame position of the picture's end less the frames already
    // written. In the faster source the ends 0.01, 0.05 and 0.07 fall at 0.25, 1.25 and 1.75
    // frames, which round to 0, 1 and 2 and give 0, 1, 1. The end at 0.08 also rounds to 2,
    // leaving none, so the last picture is raised to 1.
    const ClockCase cases[] = {
        {"one picture a frame", {25, 1}, {0, 0.04, 0.08}, 0.12, -1, {1, 1, 1}, 0, 0},
        {"a slower source repeats", {50, 1}, {0, 0.04, 0.08}, 0.12, -1, {2, 2, 2}, 3, 0},
        {"a faster source drops", {25, 1}, {0, 0.01, 0.05, 0.07}, 0.08, -1, {0, 1, 1, 1}, 0, 1},
        {"a span of 2.75 frames fills 3", {25, 1}, {0, 0.11}, 0.15, -1, {3, 1}, 2, 0},
        {"the last picture fills at least one frame", {25, 1}, {0, 0.04}, 0.04, -1, {1, 1}, 0, 0},
        {"a late origin", {10, 1}, {5, 5.1, 5.3}, 5.4, -1, {1, 2, 1}, 1, 0},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The first time is the origin: with 5 as origin at 10 fps, 5.1 is frame position 1, not
        // 51.
        ConstantRate clock = Clock(c.rate, c.times[0], c.limit);
        EXPECT_EQ(Fill(clock, c.times, c.end), c.frames);
        EXPECT_EQ(clock.repeated, c.repeated);
        EXPECT_EQ(clock.dropped, c.dropped);
        std::int64_t total = 0;
        for (int n : c.frames) total += n;
        EXPECT_EQ(clock.written, total);
    }
}

TEST(CliFrameTiming, FramesLimitStopsTheClock) {
    ConstantRate clock = Clock({25, 1}, 0, 3);
    EXPECT_EQ(FramesUntil(clock, 0.04), 1);
    EXPECT_FALSE(LimitReached(clock));
    EXPECT_EQ(FramesUntil(clock, 0.2), 2);  // 4 wanted, 2 left
    EXPECT_TRUE(LimitReached(clock));
    // The limit overrides the rule that the last picture fills at least one frame.
    EXPECT_EQ(FramesAtEnd(clock, 0.4), 0);
    EXPECT_EQ(clock.written, 3);
    // Only the frames given out count as repeats: 1 of the 2 the second picture filled.
    EXPECT_EQ(clock.repeated, 1);
}

TEST(CliFrameTiming, LongRunsDoNotDrift) {
    // An hour of NTSC pictures, timed as a container rounds them (milliseconds), at
    // their own rate: one frame each, nothing repeated or dropped.
    const AVRational ntsc{30000, 1001};
    ConstantRate same = Clock(ntsc);
    const int pictures = 3600 * 30;
    std::vector<double> times;
    // Rounding to milliseconds moves a time by at most 0.5 ms, about 0.015 of a frame, so each
    // still rounds to its own frame: picture 1 at 33 ms is position 0.989, which gives 1.
    for (int i = 0; i < pictures; ++i) times.push_back(std::round(i * 1001.0 / 30.0) / 1000);
    const std::vector<int> frames = Fill(same, times, pictures * 1001.0 / 30000);
    EXPECT_EQ(same.written, pictures);
    EXPECT_EQ(same.repeated, 0);
    EXPECT_EQ(same.dropped, 0);
    // The same pictures at 25 fps: the output lasts as long as the source.
    ConstantRate pal = Clock({25, 1});
    Fill(pal, times, pictures * 1001.0 / 30000);
    // 108000 pictures last 3603.6 seconds, which is 90090 frames at 25 fps.
    EXPECT_EQ(pal.written, std::llround(pictures * 1001.0 / 30000 * 25));
    // Taking repeats out and putting drops back leaves one for each picture, so none is lost from
    // the counts.
    EXPECT_EQ(pal.written + pal.dropped - pal.repeated, pictures);
}

// A whole rate stands alone; a fraction is followed by its value to at most two decimals, with no
// trailing zero.
TEST(CliFrameTiming, RateText) {
    EXPECT_EQ(RateText({25, 1}), "25");
    EXPECT_EQ(RateText({1000, 1}), "1000");
    EXPECT_EQ(RateText({30000, 1001}), "30000/1001 (29.97)");
    EXPECT_EQ(RateText({24000, 1001}), "24000/1001 (23.98)");
    EXPECT_EQ(RateText({25, 2}), "25/2 (12.5)");
}

// The local line owns the argument array, so parsing and reading both finish before it goes out of
// scope.
TimeWindow Window(std::vector<std::string> words) {
    CommandLine line(std::move(words));
    std::vector<std::string> values(std::begin(kTimeWindowOptions), std::end(kTimeWindowOptions));
    return ReadTimeWindow(ParseArgs(line.argc(), line.argv.data(), 2, values, {}));
}

TEST(CliFrameTiming, TimeWindowFromTheCommandLine) {
    // Negative length and frames and a zero rate numerator mean the option was not given, so code
    // using the window must test for them first.
    const TimeWindow none = Window({});
    EXPECT_EQ(none.start, 0);
    EXPECT_LT(none.length, 0);
    EXPECT_LT(none.frames, 0);
    EXPECT_EQ(none.rate.num, 0);

    // Fields split by colons count in sixties from the right, and the last may have a fraction:
    // 1:02.5 is 60 + 2.5.
    struct {
        const char* text;
        double seconds;
    } const times[] = {
        {"12.5", 12.5}, {"0", 0}, {"1:02.5", 62.5}, {"0:01:02", 62}, {"2:00:00", 7200}};
    for (const auto& t : times) {
        SCOPED_TRACE(t.text);
        EXPECT_DOUBLE_EQ(Window({"-ss", t.text}).start, t.seconds);
    }
    const TimeWindow w = Window({"-t", "1:30", "--frames", "40", "-r", "30000/1001"});
    EXPECT_DOUBLE_EQ(w.length, 90);
    EXPECT_EQ(w.frames, 40);
    EXPECT_EQ(w.rate.num, 30000);
    EXPECT_EQ(w.rate.den, 1001);
    // A decimal rate is turned into a fraction, hence the tolerance; the name ntsc gives
    // 30000/1001 itself, slightly above 29.97.
    EXPECT_NEAR(av_q2d(Window({"-r", "29.97"}).rate), 29.97, 1e-9);
    EXPECT_DOUBLE_EQ(av_q2d(Window({"-r", "ntsc"}).rate), 30000.0 / 1001);
}

TEST(CliFrameTiming, WindowEndIsTheEarlierOfLengthAndFrames) {
    // With neither bound set the end is negative, meaning open.
    TimeWindow w;
    EXPECT_LT(WindowEnd(w, 10, 0.04), 0);
    w.length = 2;
    EXPECT_DOUBLE_EQ(WindowEnd(w, 10, 0.04), 12);
    w.frames = 25;  // 1 second
    // 25 frames of 0.04 seconds end at 10 + 1 = 11, before the 12 that the length allows.
    EXPECT_DOUBLE_EQ(WindowEnd(w, 10, 0.04), 11);
    w.frames = 100;  // 4 seconds: -t ends first
    EXPECT_DOUBLE_EQ(WindowEnd(w, 10, 0.04), 12);
    w.length = -1;
    EXPECT_DOUBLE_EQ(WindowEnd(w, 10, 0.04), 14);
}

TEST(CliFrameTiming, MalformedTimesAndRatesAreUsageErrors) {
    const std::string seconds = " wants a time in seconds (e.g. 12.5 or 1:02.5), not '";
    const std::string rate =
        "-r wants a frame rate up to 1000 (e.g. 25, 29.97 or 30000/1001), not '";
    // A value with a leading minus is still read as the option's value, so -5 gets the time
    // message. 1e999 is too large for a double and is refused like inf. A -t of 0 is a well-formed
    // time, so it has a message of its own.
    struct {
        std::vector<std::string> words;
        std::string message;
    } const cases[] = {
        {{"-ss", ""}, "-ss" + seconds + "'"},
        {{"-ss", "abc"}, "-ss" + seconds + "abc'"},
        {{"-ss", "-5"}, "-ss" + seconds + "-5'"},
        {{"-ss", "1:2:3:4"}, "-ss" + seconds + "1:2:3:4'"},
        {{"-ss", "1::2"}, "-ss" + seconds + "1::2'"},
        {{"-ss", "1:"}, "-ss" + seconds + "1:'"},
        {{"-ss", "inf"}, "-ss" + seconds + "inf'"},
        {{"-ss", "1e999"}, "-ss" + seconds + "1e999'"},
        {{"-t", "x"}, "-t" + seconds + "x'"},
        {{"-t", "0"}, "-t wants a time above 0"},
        {{"-r", "0"}, rate + "0'"},
        {{"-r", "-25"}, rate + "-25'"},
        {{"-r", "1001"}, rate + "1001'"},
        {{"-r", "fast"}, rate + "fast'"},
        {{"--frames", "0"}, "--frames wants a whole number from 1 to 1099511627776, not '0'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        // The whole message is compared, so rewording one in the command means changing it here
        // too.
        const Failure f = FailureOf([&] { Window(c.words); });
        EXPECT_EQ(f.exitCode, kExitUsage);
        EXPECT_EQ(f.message, c.message);
    }
}

}  // namespace
}  // namespace tavrin
