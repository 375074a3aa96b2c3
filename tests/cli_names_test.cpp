// SPDX-License-Identifier: MIT
// The output-name rules of the tavrin command: PNG sequence patterns, the container an
// output's name asks for, and the files outputs are written through.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "avi_writer.h"
#include "cli_common.h"
#include "cli_test_util.h"
#include "png_out.h"

namespace tavrin {
namespace {

using testing::FailureOf;

// Pins the output rules in two ways: name functions are called on plain strings, and file handling
// runs on real files in a fresh directory per test. Refusals go through FailureOf, so the exit
// code and the whole message are both fixed. The file tests construct an OutputFile, write to its
// WritePath() and then Commit(), looking at the directory between or after these steps. TempDir is
// the first local in those tests, so it is destroyed last, once the OutputFile objects are gone.
TEST(CliNames, PngSequencePatterns) {
    // The true rows have a number conversion and end in .png in either case. "f_%d.png.y4m" shows
    // that only the last extension counts.
    struct {
        const char* name;
        bool sequence;
    } const names[] = {
        {"frame_%05d.png", true}, {"F_%d.PNG", true},  {"%d.png", true},
        {"frame.png", false},     {"f_%d.jpg", false}, {"f_%d.png.y4m", false},
        {"png", false},           {"%.pn", false},     {"out.y4m", false},
    };
    for (const auto& n : names) EXPECT_EQ(IsPngSequence(n.name), n.sequence) << n.name;

    EXPECT_EQ(SequencePath("frame_%05d.png", 7), "frame_00007.png");
    EXPECT_EQ(SequencePath("f%d.png", 123456), "f123456.png");
    // "%%" comes out as one percent sign, and a width without a zero pads with spaces, so 4
    // becomes "  4".
    EXPECT_EQ(SequencePath("dir%%/%3d.png", 4), "dir%/  4.png");
    // Each entry lacks exactly one plain int conversion: "f_%%d.png" holds only an escaped percent
    // sign. In a printf-style call, %s or %n would take the int for a pointer, and a second %d
    // would read an argument that was not passed.
    for (const char* bad : {"f_%s.png", "f_%d_%d.png", "f_%x.png", "f_%ld.png", "f_%-4d.png",
                            "f_%5.2d.png", "f_%.png", "f.png", "f_%%d.png", "f_%n.png"}) {
        SCOPED_TRACE(bad);
        const Failure f = FailureOf([&] { SequencePath(bad, 1); });
        EXPECT_EQ(f.exitCode, kExitUsage);
        std::string expected = "'";
        expected += bad;
        expected += "' is not a frame-number pattern (use one %d, e.g. frame_%05d.png)";
        EXPECT_EQ(f.message, expected);
    }
}

TEST(CliNames, TheCodedContainerFollowsTheExtension) {
    EXPECT_EQ(CodedContainerFor("out.avi"), "avi");
    EXPECT_EQ(CodedContainerFor("OUT.AVI"), "avi");
    EXPECT_EQ(CodedContainerFor("out.MkV"), "matroska");
    EXPECT_EQ(CodedContainerFor("/dev/null"), "avi");  // no extension: AVI
    EXPECT_EQ(CodedContainerFor("dir.d/out"), "avi");  // a dot in a directory is no extension
    const Failure f = FailureOf([] { CodedContainerFor("dir/out.mp4"); });
    EXPECT_EQ(f.exitCode, kExitUsage);
    EXPECT_EQ(f.message,
              "the Tavrin codecs' frames are written to an AVI (.avi) or Matroska (.mkv) file; "
              "'dir/out.mp4' names a .mp4 file, which this command does not write");
}

// A fresh directory for files, removed with what it holds.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/tavrin-cli-names-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() {
        // Handles a flat directory only: unlink removes files and links (not their targets) and
        // fails harmlessly on "." and "..", but a subdirectory would make rmdir fail.
        if (DIR* d = opendir(path.c_str())) {
            while (const dirent* e = readdir(d)) unlink((path + "/" + e->d_name).c_str());
            closedir(d);
        }
        rmdir(path.c_str());
    }
    // Since / binds tighter than +, "'" + dir / "alias.avi" + "'" joins the path before the
    // quotes.
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A file that cannot be opened reads as "", the same as an empty one.
std::string Contents(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Returns -1 for a directory that cannot be opened, so that it is not mistaken for an empty one.
int Entries(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    int n = 0;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        n += name != "." && name != ".." ? 1 : 0;
    }
    closedir(d);
    return n;
}

TEST(CliNames, OutputFilesAppearOnlyWhenCommitted) {
    TempDir dir;
    const std::string out = dir / "out.avi";
    {
        // The inner scope matters: the destructor must run before Entries counts what is left.
        OutputFile file(out);
        EXPECT_EQ(file.finalPath, out);
        EXPECT_FALSE(file.IsStdout());
        WriteWholeFile(file.WritePath(), {'a', 'b'});
        EXPECT_FALSE(FileExists(out));
        if (!file.tempPath.empty()) {
            // rfind with position 0 is a starts-with test. A temporary beside the output is on the
            // same file system, which rename needs.
            EXPECT_EQ(file.tempPath.rfind(dir.path + "/", 0), 0u);  // renamed in place
        }
    }
    EXPECT_EQ(Entries(dir.path), 0) << "an uncommitted output left a file behind";
    {
        OutputFile file(out);
        WriteWholeFile(file.WritePath(), {'a', 'b'});
        file.Commit();
    }
    EXPECT_EQ(Contents(out), "ab");
    WriteFileAtomically(out, {'c'});
    // "c" and not "cb": the longer old contents are replaced whole.
    EXPECT_EQ(Contents(out), "c");
    EXPECT_TRUE(OutputFile("-").IsStdout());
}

TEST(CliNames, OutputFilesReplaceTheTargetOfALink) {
    TempDir dir;
    const std::string target = dir / "target.y4m";
    WriteWholeFile(target, {'o', 'l', 'd'});
    // The link's text is relative, so it has to be resolved against the link's own directory to
    // give the finalPath expected below.
    ASSERT_EQ(symlink("target.y4m", (dir / "link.y4m").c_str()), 0);
    {
        OutputFile file(dir / "link.y4m");
        EXPECT_EQ(file.finalPath, target);
        WriteWholeFile(file.WritePath(), {'n', 'e', 'w'});
        file.Commit();
    }
    struct stat st;
    // lstat looks at the link itself, where stat would follow it. A rename onto the link's name
    // would have left a regular file here.
    ASSERT_EQ(lstat((dir / "link.y4m").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Contents(target), "new");
}

TEST(CliNames, CheckOutputRefusesInputsDirectoriesAndKeptFiles) {
    TempDir dir;
    const std::string in = dir / "in.avi", out = dir / "out.y4m";
    WriteWholeFile(in, {'x'});
    WriteWholeFile(out, {'y'});
    ASSERT_EQ(symlink("in.avi", (dir / "alias.avi").c_str()), 0);
    // CheckOutput refuses by throwing, so these four calls pass just by returning. "-" as both
    // input and output does not count as the same file.
    CheckOutput(dir / "new.y4m", {in}, Overwrite::kNo);  // a new file
    CheckOutput(out, {in}, Overwrite::kYes);
    CheckOutput("-", {"-"}, Overwrite::kNo);
    CheckOutput("null", {in}, Overwrite::kNo);
    // The first three are refused even with kYes, and the alias is caught although its name
    // differs from the input's.
    struct {
        std::string output;
        Overwrite policy;
        std::string message;
    } const refusals[] = {
        {in, Overwrite::kYes,
         "'" + in + "' is the same file as the input '" + in + "'; choose another output"},
        {dir / "alias.avi", Overwrite::kYes,
         "'" + dir / "alias.avi" + "' is the same file as the input '" + in +
             "'; choose another output"},
        {dir.path, Overwrite::kYes, "'" + dir.path + "' is a directory"},
        {out, Overwrite::kNo, "'" + out + "' exists already; not overwriting it (-n)"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.output);
        const Failure f = FailureOf([&] { CheckOutput(r.output, {in}, r.policy); });
        EXPECT_EQ(f.exitCode, kExitRuntime);
        EXPECT_EQ(f.message, r.message);
    }
}

}  // namespace
}  // namespace tavrin
