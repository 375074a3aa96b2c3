// SPDX-License-Identifier: MIT
// Shared pieces of the tavrin command: failures with their exit codes, the command line,
// and output files that appear only when complete.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavrin {

constexpr int kExitOk = 0;
constexpr int kExitRuntime = 1;  // bad input, a codec refusal, an I/O error
constexpr int kExitUsage = 2;    // a malformed command line
constexpr int kExitDamaged =
    3;  // damaged input: every intact frame was written, the output is complete

// A failure of a command: thrown inside the tool, caught in main, printed as one line.
struct Failure {
    int exitCode;
    std::string message;
};
[[noreturn]] void Fail(const std::string& message);       // runtime error (exit 1)
[[noreturn]] void UsageFail(const std::string& message);  // usage error (exit 2)
void Warn(const std::string& message);
// A write to an output failed: "cannot write 'PATH': WHY", or "cannot write to standard
// output: WHY" for "-".
[[noreturn]] void FailWrite(const std::string& path, const std::string& why);
// A line of the command's own on standard error ("tavrin: ..."): what it did, what it
// noticed. Left out under --quiet (ReadCommonOptions sets that for the process).
void Note(const std::string& message);
// The same line said even under --quiet: the one that explains exit code 3.
void NoteAlways(const std::string& message);
// "1 frame", "2 frames".
std::string Plural(std::int64_t n, const char* one, const char* many);
// printf into a string, for the figures of a note.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A parsed command line: positional arguments and --name value / --name=value options.
struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // flags map to ""

    bool Has(const std::string& name) const { return options.count(name) != 0; }
    std::string Get(const std::string& name, const std::string& fallback) const;
    long GetInt(const std::string& name, long fallback, long lo, long hi) const;
};

// Parses argv[first..]; valueOptions take a value, flagOptions do not. Anything else
// starting with "--" is a usage error. A lone "-" is a positional argument.
Args ParseArgs(int argc, char** argv, int first, const std::vector<std::string>& valueOptions,
               const std::vector<std::string>& flagOptions);

// Options every frame command shares. Reading them also sets whether Note() speaks.
struct CommonOptions {
    bool quiet;
    int threads;
};
CommonOptions ReadCommonOptions(const Args& args);
// Workers when --threads is not given: one per core, at most kMostDefaultThreads.
constexpr unsigned kMostDefaultThreads = 8;
int DefaultThreads();

// What to do with an output file that exists already: ask on a terminal (as ffmpeg
// does; refuse elsewhere), replace it (-y, --overwrite) or never replace it (-n).
enum class Overwrite { kAsk, kYes, kNo };
Overwrite ReadOverwrite(const Args& args);

// Checks an output before any work: refused when it is the same file as one of the
// inputs (same device and inode, through any links), and when it is an existing regular
// file that the policy does not let us replace (asking on a terminal). Devices, FIFOs
// and sockets are written into as they stand. "-" and "null" are not files. The inputs
// are remembered: every OutputFile made afterwards (each picture of a PNG sequence
// too) is refused when it is one of them.
void CheckOutput(const std::string& output, const std::vector<std::string>& inputs, Overwrite policy);

// An output file that appears only when Commit() puts it in place. On Linux it is an
// unnamed file (O_TMPFILE) in the output's directory, written through /proc/self/fd and
// linked in by Commit(), so that nothing is left behind whatever ends the process; where
// the file system or the system has no unnamed files it is written under a hidden
// temporary name in the same directory and renamed into place, and that name is removed
// on destruction (or on SIGINT, SIGTERM or a crash) when not committed. Either way an
// existing file is replaced by a rename. A symbolic link is followed: its target is
// replaced, not the link. The path "-" means standard output, and an existing device,
// FIFO or socket is written into as it stands, never replaced: both are written
// directly. A path that is one of the inputs CheckOutput was given is refused.
struct OutputFile {
    std::string finalPath;    // the path given, or the target of the link it names
    std::string tempPath;     // the hidden temporary name; empty when there is none
    int unnamedFd = -1;       // the unnamed file, held open until Commit()
    std::string unnamedPath;  // "/proc/self/fd/N", the path the writers open it by
    bool committed = false;

    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    bool IsStdout() const { return finalPath == "-"; }
    const std::string& WritePath() const {
        return unnamedFd >= 0 ? unnamedPath : tempPath.empty() ? finalPath : tempPath;
    }
    void Commit();
};

// Writes a whole buffer to a file through a temporary name and a rename.
void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Writes a whole buffer to the file at `path` (replacing it).
void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

bool FileExists(const std::string& path);
std::string FormatSeconds(double seconds);

}  // namespace tavrin
