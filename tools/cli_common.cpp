// SPDX-License-Identifier: MIT
#include "cli_common.h"

#include "progress.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace tavrin {

void Fail(const std::string& message) { throw Failure{kExitRuntime, message}; }
void UsageFail(const std::string& message) { throw Failure{kExitUsage, message}; }
void FailWrite(const std::string& path, const std::string& why) {
    if (path == "-") Fail("cannot write to standard output: " + why);
    Fail("cannot write '" + path + "': " + why);
}

void Warn(const std::string& message) {
    BreakProgressLine();
    std::fprintf(stderr, "tavrin: warning: %s\n", message.c_str());
}

namespace {
std::atomic<bool> g_quiet{false};
}  // namespace

void NoteAlways(const std::string& message) {
    BreakProgressLine();
    std::fprintf(stderr, "tavrin: %s\n", message.c_str());
}

void Note(const std::string& message) {
    if (!g_quiet) NoteAlways(message);
}

std::string Plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Format(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string s(n > 0 ? std::size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(s.data(), s.size() + 1, format, again);
    va_end(again);
    return s;
}

std::string Args::Get(const std::string& name, const std::string& fallback) const {
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
}

// The bounds are inclusive and apply to given text only; the fallback is returned unchecked.
long Args::GetInt(const std::string& name, long fallback, long lo, long hi) const {
    auto it = options.find(name);
    if (it == options.end()) return fallback;
    const std::string& text = it->second;
    char* end = nullptr;
    // strtol reports overflow through errno and never clears it, so an old error would otherwise
    // reject a good number.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Trailing text fails because end stops at it: "8x" leaves end on the x.
    if (text.empty() || *end != '\0' || errno != 0 || value < lo || value > hi) {
        UsageFail("--" + name + " wants a whole number from " + std::to_string(lo) + " to " +
                  std::to_string(hi) + ", not '" + text + "'");
    }
    return value;
}

Args ParseArgs(int argc, char** argv, int first, const std::vector<std::string>& valueOptions,
               const std::vector<std::string>& flagOptions) {
    auto contains = [](const std::vector<std::string>& list, const std::string& s) {
        for (const auto& e : list)
            if (e == s) return true;
        return false;
    };
    Args args;
    bool onlyPositional = false;
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        if (onlyPositional || a.size() < 2 || a[0] != '-' || a == "-") {
            args.positional.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyPositional = true;
            continue;
        }
        if (a == "-q") a = "--quiet";
        if (a.size() > 2 && a.rfind("-j", 0) == 0 && a[2] >= '0' && a[2] <= '9')
            a = "--threads=" + a.substr(2);
        if (a == "-j") a = "--threads";
        if (a == "-h") a = "--help";
        if (a == "-y") a = "--overwrite";
        if (a == "-n") a = "--no-overwrite";
        // ffmpeg's single-dash names for the part of the source, the rates and no audio.
        if (a == "-ss" || a == "-t" || a == "-r" || a == "-an" || a == "-framerate" ||
            a.rfind("-ss=", 0) == 0 || a.rfind("-t=", 0) == 0 || a.rfind("-r=", 0) == 0 ||
            a.rfind("-framerate=", 0) == 0)
            a = "-" + a;
        if (a.rfind("--", 0) != 0) UsageFail("unknown option '" + a + "' (see --help)");
        std::string name = a.substr(2), value;
        bool hasValue = false;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        if (contains(valueOptions, name)) {
            if (!hasValue) {
                if (i + 1 >= argc) UsageFail("--" + name + " needs a value");
                value = argv[++i];
            }
            args.options[name] = value;
        } else if (contains(flagOptions, name)) {
            if (hasValue) UsageFail("--" + name + " takes no value");
            args.options[name] = "";
        } else {
            UsageFail("unknown option '--" + name + "' (see --help)");
        }
    }
    return args;
}

int DefaultThreads() {
    // Encoding and decoding 1080p run fastest at about 8 workers and get slower past that:
    // the thread that reads and the one that writes, and the memory every frame passes
    // through, are shared by all of them (docs/benchmarks-cli.md).
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(std::min(n, kMostDefaultThreads));
}

CommonOptions ReadCommonOptions(const Args& args) {
    CommonOptions o;
    o.quiet = args.Has("quiet");
    g_quiet = o.quiet;
    o.threads = int(args.GetInt("threads", DefaultThreads(), 1, 256));
    return o;
}

// ---- temporary outputs, removed on failure and on interruption ----------------------

namespace {

constexpr int kMaxPending = 4096;
// Plain arrays so that the signal handler can walk them without locks or allocation.
char g_pending[kMaxPending][512];
// A nonzero flag means the name in the same slot is complete and its file is to be removed on a
// signal.
volatile std::sig_atomic_t g_pendingUsed[kMaxPending];
// Guards the slots and the handler installation between threads. OnSignal must not take it, as the
// interrupted thread may be holding it.
std::mutex g_pendingMutex;
bool g_handlersInstalled = false;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGABRT, SIGSEGV, SIGBUS, SIGFPE};
// Entry i is the action that kSignals[i] had before ours was installed.
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

// Removes the temporary files, puts back the handler that was there before (the default,
// or a sanitizer's) and lets the signal take its course once this handler returns: the
// raised signal is blocked until then, and a real fault (not one sent by kill) recurs
// at the same instruction.
void OnSignal(int sig, siginfo_t* info, void*) {
    for (int i = 0; i < kMaxPending; ++i)
        if (g_pendingUsed[i]) unlink(g_pending[i]);
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        if (kSignals[i] == sig) sigaction(sig, &g_previous[i], nullptr);
    }
    // On Linux si_code is positive when the kernel reports a real fault, and zero or negative when
    // kill or raise sent the signal. A sent signal would not recur by itself, so it is raised
    // again.
    const bool fault =
        (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE) && info && info->si_code > 0;
    if (!fault) raise(sig);
}

void RegisterPending(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    if (!g_handlersInstalled) {
        // Interruptions, and crashes too, so that not even a crash leaves a
        // half-written file behind.
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = OnSignal;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
            sigaction(kSignals[i], &action, &g_previous[i]);
            // A signal the caller ignores (nohup) stays ignored.
            if (g_previous[i].sa_handler == SIG_IGN)
                sigaction(kSignals[i], &g_previous[i], nullptr);
        }
        g_handlersInstalled = true;
    }
    // The slot must hold the name and its terminating zero. A longer name, or one that finds the
    // table full, is left to OutputFile's destructor alone.
    if (path.size() >= sizeof g_pending[0]) return;
    for (int i = 0; i < kMaxPending; ++i) {
        if (!g_pendingUsed[i]) {
            std::memcpy(g_pending[i], path.c_str(), path.size() + 1);
            // Set after the copy, so that the flag never announces a name still being written.
            g_pendingUsed[i] = 1;
            return;
        }
    }
}

void UnregisterPending(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    for (int i = 0; i < kMaxPending; ++i)
        if (g_pendingUsed[i] && path == g_pending[i]) g_pendingUsed[i] = 0;
}

// The name stays in the target's directory, because rename works only within one file system. The
// process id separates concurrent runs and the counter separates files within one: "out/clip.avi"
// in process 812 first gives "out/.clip.avi.tavrin-812-0.tmp".
std::string TempNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    std::string dir, base = path;
    if (auto slash = path.rfind('/'); slash != std::string::npos) {
        dir = path.substr(0, slash + 1);
        base = path.substr(slash + 1);
    }
    return dir + "." + base + ".tavrin-" + std::to_string(getpid()) + "-" +
           std::to_string(counter++) + ".tmp";
}

}  // namespace

namespace {

// The file a path names once symbolic links are followed (the path itself when it names
// none, or a link whose target is missing: then the target it names is created).
std::string FollowLinks(const std::string& path) {
    std::string p = path;
    // The limit ends a cycle of links, which would otherwise loop forever.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char target[4096];
        // readlink does not terminate its result, so one byte is held back for the zero.
        const ssize_t n = readlink(p.c_str(), target, sizeof target - 1);
        if (n <= 0) return p;
        target[n] = '\0';
        std::string next = target;
        // A relative target counts from the link's own directory: "out/a.avi" pointing to
        // "real/b.avi" gives "out/real/b.avi".
        if (next[0] != '/') {
            const auto slash = p.rfind('/');
            if (slash != std::string::npos) next = p.substr(0, slash + 1) + next;
        }
        p = next;
    }
    Fail("cannot follow the links of '" + path + "' (too many levels)");
}

bool IsSpecialFile(const std::string& path) {
    struct stat st;
    // A path that does not exist is not special, so a new output still gets a temporary name.
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// The inputs of the command, as CheckOutput was given them: no output may be one.
struct InputFile {
    dev_t device;
    ino_t inode;
    std::string name;
};
std::vector<InputFile> g_inputs;
std::mutex g_inputsMutex;

void RememberInput(const std::string& name, const struct stat& st) {
    std::lock_guard<std::mutex> lock(g_inputsMutex);
    for (const auto& in : g_inputs)
        if (in.device == st.st_dev && in.inode == st.st_ino) return;
    g_inputs.push_back(InputFile{st.st_dev, st.st_ino, name});
}

[[noreturn]] void FailSameFile(const std::string& output, const std::string& input) {
    Fail("'" + output + "' is the same file as the input '" + input + "'; choose another output");
}

void RefuseInput(const std::string& output, const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    std::lock_guard<std::mutex> lock(g_inputsMutex);
    for (const auto& in : g_inputs)
        if (in.device == st.st_dev && in.inode == st.st_ino) FailSameFile(output, in.name);
}

#if defined(__linux__) && defined(O_TMPFILE)
// Unnamed files stay open until they are linked in; a PNG sequence can have thousands,
// so at most a quarter of the descriptors the process may open are taken by them, and
// the outputs beyond that use hidden temporary names.
std::atomic<int> g_unnamedOpen{0};

int UnnamedBudget() {
    static const int budget = [] {
        struct rlimit limit;
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 256;
        const rlim_t quarter = limit.rlim_cur / 4;
        return int(quarter > 65536 ? 65536 : quarter);
    }();
    return budget;
}

// Opens an unnamed file in the directory of `f.finalPath`. False (and nothing done) where
// the file system refuses unnamed files, where /proc does not reach them (the writers
// open their files by path) or where the budget above is spent.
bool OpenUnnamed(OutputFile& f) {
    if (g_unnamedOpen.fetch_add(1) >= UnnamedBudget()) {
        --g_unnamedOpen;
        return false;
    }
    const auto slash = f.finalPath.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : f.finalPath.substr(0, slash + 1);
    const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    bool usable = false;
    std::string path;
    if (fd >= 0) {
        path = "/proc/self/fd/" + std::to_string(fd);
        const int again = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        struct stat a, b;
        usable = again >= 0 && fstat(fd, &a) == 0 && fstat(again, &b) == 0 &&
                 a.st_dev == b.st_dev && a.st_ino == b.st_ino;
        if (again >= 0) close(again);
    }
    if (!usable) {
        if (fd >= 0) close(fd);
        --g_unnamedOpen;
        return false;
    }
    f.unnamedFd = fd;
    f.unnamedPath = path;
    return true;
}

void CloseUnnamed(OutputFile& f) {
    close(f.unnamedFd);
    f.unnamedFd = -1;
    --g_unnamedOpen;
}

// Gives the unnamed file its name: linked straight in when the name is free, else linked
// under a hidden temporary name that then replaces the file by a rename.
void LinkUnnamed(OutputFile& f) {
    if (linkat(AT_FDCWD, f.unnamedPath.c_str(), AT_FDCWD, f.finalPath.c_str(),
               AT_SYMLINK_FOLLOW) == 0) {
        return;
    }
    if (errno != EEXIST) Fail("cannot create '" + f.finalPath + "': " + std::strerror(errno));
    const std::string temp = TempNameFor(f.finalPath);
    RegisterPending(temp);
    if (linkat(AT_FDCWD, f.unnamedPath.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
        std::rename(temp.c_str(), f.finalPath.c_str()) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        UnregisterPending(temp);
        Fail("cannot create '" + f.finalPath + "': " + std::strerror(err));
    }
    UnregisterPending(temp);
}
#else
bool OpenUnnamed(OutputFile&) { return false; }
void CloseUnnamed(OutputFile&) {}
void LinkUnnamed(OutputFile&) {}
#endif

}  // namespace

Overwrite ReadOverwrite(const Args& args) {
    if (args.Has("overwrite") && args.Has("no-overwrite"))
        UsageFail("-y and -n contradict each other");
    if (args.Has("overwrite")) return Overwrite::kYes;
    if (args.Has("no-overwrite")) return Overwrite::kNo;
    return Overwrite::kAsk;
}

void CheckOutput(const std::string& output, const std::vector<std::string>& inputs, Overwrite policy) {
    if (output == "-" || output == "null") return;
    for (const auto& input : inputs) {
        struct stat in;
        if (input != "-" && stat(input.c_str(), &in) == 0) RememberInput(input, in);
    }
    struct stat out;
    if (stat(output.c_str(), &out) != 0) return;  // a new file
    RefuseInput(output, output);
    if (S_ISDIR(out.st_mode)) Fail("'" + output + "' is a directory");
    if (!S_ISREG(out.st_mode)) return;  // a device, FIFO or socket: written into
    if (policy == Overwrite::kYes) return;
    if (policy == Overwrite::kNo) Fail("'" + output + "' exists already; not overwriting it (-n)");
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) {
        Fail("'" + output + "' exists already; -y overwrites it, -n never does");
    }
    std::fprintf(stderr, "File '%s' already exists. Overwrite? [y/N] ", output.c_str());
    std::fflush(stderr);
    char answer[64] = {0};
    if (!std::fgets(answer, sizeof answer, stdin) || (answer[0] != 'y' && answer[0] != 'Y')) {
        Fail("'" + output + "' exists already; not overwriting it");
    }
}

OutputFile::OutputFile(const std::string& path) : finalPath(path) {
    if (path == "-") return;
    finalPath = FollowLinks(path);
    RefuseInput(path, finalPath);
    if (IsSpecialFile(finalPath)) return;
    if (OpenUnnamed(*this)) return;
    tempPath = TempNameFor(finalPath);
    RegisterPending(tempPath);
}

OutputFile::~OutputFile() {
    if (unnamedFd >= 0) CloseUnnamed(*this);  // never linked: the file goes with it
    if (!tempPath.empty() && !committed) {
        unlink(tempPath.c_str());
        UnregisterPending(tempPath);
    }
}

void OutputFile::Commit() {
    if (!committed && unnamedFd >= 0) {
        LinkUnnamed(*this);
        CloseUnnamed(*this);
    }
    if (committed || tempPath.empty()) {
        committed = true;
        return;
    }
    if (std::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
        Fail("cannot create '" + finalPath + "': " + std::strerror(errno));
    }
    committed = true;
    UnregisterPending(tempPath);
}

void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Fail("cannot write '" + path + "': " + std::strerror(errno));
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs even after a short write, to release the handle, and its result matters because
    // buffered bytes may fail only when flushed.
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) Fail("cannot write '" + path + "': " + std::strerror(errno));
}

void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    OutputFile out(path);
    // If this throws, out is destroyed uncommitted and any existing file at the path keeps its
    // contents.
    WriteWholeFile(out.WritePath(), bytes);
    out.Commit();
}

bool FileExists(const std::string& path) {
    struct stat st;
    // Follows links, so a link with a missing target counts as absent, while a directory counts as
    // existing.
    return stat(path.c_str(), &st) == 0;
}

std::string FormatSeconds(double seconds) {
    if (seconds < 0 || seconds > 1e7) return "--:--";
    // Rounded before it is split, so the carry reaches the minutes: 59.6 gives "1:00", not "0:60",
    // and 3725.4 gives "1:02:05".
    const long s = long(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

}  // namespace tavrin
