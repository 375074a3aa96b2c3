// SPDX-License-Identifier: MIT
// The tavrin command's argument parser, its shared options and its notes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli_common.h"
#include "cli_test_util.h"

namespace tavrin {
namespace {

using testing::CommandLine;
using testing::FailureOf;

// Both lists hold option names without dashes. These take a value, from the next word or after an
// equals sign; the names in kFlags take none and are stored with an empty value.
const std::vector<std::string> kValues = {"codec", "threads", "ss", "t", "r", "frames"};
const std::vector<std::string> kFlags = {"quiet", "help", "an", "overwrite", "no-overwrite"};

// Parses `words` from index 2 of the command line built around them. `line` is gone once this
// returns, so the Args handed back must own its strings.
Args Parse(std::vector<std::string> words) {
    CommandLine line(std::move(words));
    return ParseArgs(line.argc(), line.argv.data(), 2, kValues, kFlags);
}

// One accepted command line and what it parses to. The options are keyed by long name even when a
// short one was typed: "-j4" is expected as threads = "4", "-y" as overwrite = "".
struct ParseCase {
    std::vector<std::string> words;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
};

TEST(CliArgs, ParsesOptionsShortNamesAndPositionals) {
    const ParseCase cases[] = {
        {{"in.avi", "out.y4m"}, {"in.avi", "out.y4m"}, {}},
        {{"--codec", "yuy2", "in"}, {"in"}, {{"codec", "yuy2"}}},
        {{"--codec=i420"}, {}, {{"codec", "i420"}}},
        {{"--codec="}, {}, {{"codec", ""}}},
        {{"--codec", "a", "--codec", "b"}, {}, {{"codec", "b"}}},  // the last one counts
        {{"-q", "-y"}, {}, {{"quiet", ""}, {"overwrite", ""}}},
        {{"-n", "-h"}, {}, {{"no-overwrite", ""}, {"help", ""}}},
        {{"-j4"}, {}, {{"threads", "4"}}},
        {{"-j", "3"}, {}, {{"threads", "3"}}},
        // ffmpeg's single-dash names.
        {{"-ss", "1:02.5", "-t", "3", "-r", "25", "-an"},
         {},
         {{"ss", "1:02.5"}, {"t", "3"}, {"r", "25"}, {"an", ""}}},
        {{"-ss=4", "-t=2", "-r=30"}, {}, {{"ss", "4"}, {"t", "2"}, {"r", "30"}}},
        // A value that looks like an option is still the value.
        {{"--codec", "--quiet"}, {}, {{"codec", "--quiet"}}},
        // "-" is standard input or output; after "--" everything is positional.
        {{"-", "x"}, {"-", "x"}, {}},
        {{"--", "--quiet", "-y"}, {"--quiet", "-y"}, {}},
        {{"a", "--quiet", "b"}, {"a", "b"}, {{"quiet", ""}}},
    };
    // Both halves are compared whole, so a word that lands in the wrong one, or an extra option,
    // fails the case as well.
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const Args args = Parse(c.words);
        EXPECT_EQ(args.positional, c.positional);
        EXPECT_EQ(args.options, c.options);
    }
}

// One refused command line with the exact text of its refusal.
struct RefusalCase {
    std::vector<std::string> words;
    std::string message;
};

// The messages name the long option whatever was typed, so a bare "-j" is reported as --threads. A
// value glued to a known long flag gets a message of its own, while "-an=1" is unknown as a whole,
// since the single-dash flag is not split at the equals sign.
TEST(CliArgs, RefusesMalformedCommandLinesAsUsageErrors) {
    const RefusalCase cases[] = {
        {{"--bogus"}, "unknown option '--bogus' (see --help)"},
        {{"--bogus=1"}, "unknown option '--bogus' (see --help)"},
        {{"-x"}, "unknown option '-x' (see --help)"},
        {{"-j"}, "--threads needs a value"},
        {{"in", "--codec"}, "--codec needs a value"},
        {{"--quiet=yes"}, "--quiet takes no value"},
        {{"-an=1"}, "unknown option '-an=1' (see --help)"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const Failure f = FailureOf([&] { Parse(c.words); });
        EXPECT_EQ(f.exitCode, kExitUsage);
        EXPECT_EQ(f.message, c.message);
    }
}

// The fallback 7 is returned only when the option is absent; a value that is present but malformed
// is refused rather than replaced by it. Both limits are inclusive: 256 passes, while 0 and 257
// lie one step outside 1 to 256. The longest digit string overflows every integer type and must be
// refused, not wrapped into the range.
TEST(CliArgs, GetIntTakesWholeNumbersInRangeOnly) {
    EXPECT_EQ(Parse({}).GetInt("threads", 7, 1, 256), 7);
    EXPECT_EQ(Parse({"-j", "256"}).GetInt("threads", 7, 1, 256), 256);
    EXPECT_EQ(Parse({"--frames=-3"}).GetInt("frames", 0, -5, 5), -3);
    for (const char* bad : {"0", "257", "", "4x", "x4", "1.5", "99999999999999999999999"}) {
        SCOPED_TRACE(bad);
        const Failure f = FailureOf([&] {
            // Parsing accepts each of these words, even the empty one, as the option's value; the
            // refusal comes from GetInt.
            Parse({"--threads", bad}).GetInt("threads", 7, 1, 256);
        });
        EXPECT_EQ(f.exitCode, kExitUsage);
        EXPECT_EQ(f.message,
                  "--threads wants a whole number from 1 to 256, not '" + std::string(bad) + "'");
    }
}

// With neither flag the policy is to ask. Giving both is a usage error, whereas a repeated value
// option simply takes its last value.
TEST(CliArgs, OverwritePolicy) {
    EXPECT_EQ(ReadOverwrite(Parse({})), Overwrite::kAsk);
    EXPECT_EQ(ReadOverwrite(Parse({"-y"})), Overwrite::kYes);
    EXPECT_EQ(ReadOverwrite(Parse({"--no-overwrite"})), Overwrite::kNo);
    const Failure f = FailureOf([] { ReadOverwrite(Parse({"-y", "-n"})); });
    EXPECT_EQ(f.exitCode, kExitUsage);
    EXPECT_EQ(f.message, "-y and -n contradict each other");
}

// ReadCommonOptions also switches the process-wide quiet state that Note obeys, so a test that
// reads "-q" has to read an empty command line before it ends.
TEST(CliArgs, CommonOptions) {
    const CommonOptions defaults = ReadCommonOptions(Parse({}));
    EXPECT_FALSE(defaults.quiet);
    EXPECT_EQ(defaults.threads, DefaultThreads());
    EXPECT_GE(DefaultThreads(), 1);
    const CommonOptions set = ReadCommonOptions(Parse({"-q", "-j2"}));
    EXPECT_TRUE(set.quiet);
    EXPECT_EQ(set.threads, 2);
    // "-j0" parses as threads = "0"; the range is checked only when the common options are read.
    EXPECT_EQ(FailureOf([] { ReadCommonOptions(Parse({"-j0"})); }).exitCode, kExitUsage);
    ReadCommonOptions(Parse({}));  // leaves the notes on for the other tests
}

// Returns what one call of `say` writes to standard error. The capture spans that call alone, so
// each expectation sees a single message.
std::string Said(void (*say)(const std::string&), const std::string& what) {
    ::testing::internal::CaptureStderr();
    say(what);
    return ::testing::internal::GetCapturedStderr();
}

// The first read sets the state the test relies on instead of trusting what an earlier test left;
// the last one turns the notes back on for later tests.
TEST(CliArgs, NotesKeepQuietUnderQuietButDamageIsAlwaysSaid) {
    ReadCommonOptions(Parse({}));
    EXPECT_EQ(Said(Note, "wrote x"), "tavrin: wrote x\n");
    EXPECT_EQ(Said(Warn, "odd"), "tavrin: warning: odd\n");
    ReadCommonOptions(Parse({"--quiet"}));
    EXPECT_EQ(Said(Note, "wrote x"), "");
    EXPECT_EQ(Said(NoteAlways, "damaged input: x"), "tavrin: damaged input: x\n");
    EXPECT_EQ(Said(Warn, "odd"), "tavrin: warning: odd\n");
    ReadCommonOptions(Parse({}));
}

// The 5000-character string shows that Format sizes its result to the text instead of cutting it
// at a fixed buffer. FormatSeconds rounds to whole seconds before splitting, so 59.6 becomes 60
// and prints as 1:00, not 0:60. The hours appear only when needed: 3725 is 3600 + 2 * 60 + 5,
// hence 1:02:05. Negative and absurdly long times print as dashes.
TEST(CliArgs, FormatAndFormatSeconds) {
    EXPECT_EQ(Format("%lld frames %dx%d, %.1f fps", 12LL, 64, 48, 24.96),
              "12 frames 64x48, 25.0 fps");
    EXPECT_EQ(Format("%s", ""), "");
    EXPECT_EQ(Format("%s", std::string(5000, 'a').c_str()).size(), 5000u);
    EXPECT_EQ(FormatSeconds(0), "0:00");
    EXPECT_EQ(FormatSeconds(59.6), "1:00");
    EXPECT_EQ(FormatSeconds(3725), "1:02:05");
    EXPECT_EQ(FormatSeconds(-1), "--:--");
    EXPECT_EQ(FormatSeconds(1e8), "--:--");
}

}  // namespace
}  // namespace tavrin
