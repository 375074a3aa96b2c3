// SPDX-License-Identifier: MIT
// Helpers of the tavrin command's unit tests: a command line from words, and the
// Failure a call throws.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_common.h"

namespace tavrin::testing {

// argv for ParseArgs: "tavrin", "COMMAND", then the words (which must outlive it).
struct CommandLine {
    std::vector<std::string> words;
    std::vector<char*> argv;

    explicit CommandLine(std::vector<std::string> w) : words(std::move(w)) {
        words.insert(words.begin(), {"tavrin", "command"});
        for (auto& s : words) argv.push_back(s.data());
        argv.push_back(nullptr);
    }
    int argc() const { return int(words.size()); }
};

// The Failure `f` throws; a test failure (and exit code -1) when it throws none.
template <typename F>
Failure FailureOf(F&& f) {
    try {
        f();
    } catch (const Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure was thrown";
    return Failure{-1, ""};
}

}  // namespace tavrin::testing
