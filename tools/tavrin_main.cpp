// SPDX-License-Identifier: MIT
// The tavrin command: encodes video into AVI files with the Tavrin codecs, decodes them,
// describes them, and runs a demonstration of every codec. It reaches the codecs only
// through DriverProc, with the messages a Windows application sends.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "cli_common.h"
#include "commands.h"
#include "progress.h"

namespace {

const char kUsage[] =
    "usage: tavrin COMMAND [ARGS] [OPTIONS]\n"
    "\n"
    "Encodes, decodes and inspects video with the Tavrin Video codecs (TRQ4, I420,\n"
    "YUY2, YVU9), talking to them through DriverProc as a Windows application would.\n"
    "\n"
    "commands:\n"
    "  encode IN OUT.avi   encode any video or picture sequence (or - for Y4M on stdin);\n"
    "                      OUT.mkv writes the same frames into Matroska\n"
    "  decode IN.avi OUT   decode to Y4M (- for stdout), a PNG sequence or a video file\n"
    "  info FILE...        describe the streams of files (--json for JSON)\n"
    "  demo                encode a built-in moving test picture with every codec and mode\n"
    "\n"
    "options of every command:\n"
    "  --threads N, -j N   frames in parallel (default: one per core, at most 8)\n"
    "  --quiet, -q         no progress bar and no summary\n"
    "  -y, -n              replace existing outputs / never replace them (encode, decode)\n"
    "  --help, -h          help for the command\n"
    "  --version           version\n"
    "\n"
    "'tavrin COMMAND --help' describes a command's own options.\n"
    "exit codes: 0 success, 1 runtime error (bad input, a codec refusal, an output that\n"
    "            may not be replaced, I/O, standard output not writable), 2 usage error,\n"
    "            3 damaged input: every intact frame was written and the output is complete\n";

// What a command printed must have reached standard output (a full disk, a closed pipe):
// the exit code says so when it did not.
int Finish(int code) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tavrin: cannot write to standard output: %s\n", std::strerror(errno));
        return code == 0 ? 1 : code;
    }
    return code;
}

int Run(int argc, char** argv) {
    using namespace tavrin;
    // Frames are megabytes each and come and go at hundreds a second: keep such blocks
    // in the heap instead of mapping and faulting in fresh pages for every one.
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
    // A reader that goes away (a closed pipe) makes writes fail with EPIPE, reported as
    // "cannot write to standard output" with exit 1, instead of killing the command.
    std::signal(SIGPIPE, SIG_IGN);
    av_log_set_level(AV_LOG_QUIET);
    if (const char* level = std::getenv("TAVRIN_AV_LOG")) av_log_set_level(std::atoi(level));
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == "--version" || command == "-V") {
        std::printf("tavrin %s (codecs TRQ4, I420, YUY2, YVU9 through DriverProc)\n"
                    "Copyright (c) 2027 The Tavrin Video developers. MIT License.\n",
                    TAVRIN_VERSION);
        return kExitOk;
    }
    try {
        if (command == "encode") return RunEncode(argc, argv, 2);
        if (command == "decode") return RunDecode(argc, argv, 2);
        if (command == "info") return RunInfo(argc, argv, 2);
        if (command == "demo") return RunDemo(argc, argv, 2);
        UsageFail("unknown command '" + command + "' (see tavrin --help)");
    } catch (const Failure& f) {
        BreakProgressLine();
        std::fprintf(stderr, "tavrin: %s\n", f.message.c_str());
        return f.exitCode;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tavrin: out of memory\n");
        return kExitRuntime;
    }
}

}  // namespace

int main(int argc, char** argv) { return Finish(Run(argc, argv)); }
