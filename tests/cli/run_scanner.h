// SPDX-License-Identifier: MIT
// Runs the real vadrek-scan as a child process and collects what it wrote and its status.
#pragma once

#include <string>
#include <vector>

struct ScannerRun {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// `arguments` follow the program's name. With `unprivileged` and as root, the child runs
// as uid and gid 65534, so that permissions bite.
ScannerRun run_scanner(const std::vector<std::string>& arguments, bool unprivileged = false);

// What the walk must list for `folders`, read with a plain readdir in listing order: a
// numbered hit line (number, tab, path, line feed) for each path in `candidates`, numbers
// running on across the folders. Links are never followed.
std::vector<std::string> expected_hit_lines(const std::vector<std::string>& folders,
                                            const std::vector<std::string>& candidates);
