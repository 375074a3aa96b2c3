// SPDX-License-Identifier: MIT
// The tavrin subcommands. Each takes the arguments after its name and returns the exit
// code; failures are thrown as Failure and printed by main.
#pragma once

namespace tavrin {

int RunEncode(int argc, char** argv, int first);
int RunDecode(int argc, char** argv, int first);
int RunInfo(int argc, char** argv, int first);
int RunDemo(int argc, char** argv, int first);

extern const char kEncodeHelp[];
extern const char kDecodeHelp[];
extern const char kInfoHelp[];
extern const char kDemoHelp[];

}  // namespace tavrin
