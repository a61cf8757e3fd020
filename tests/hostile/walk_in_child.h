// SPDX-License-Identifier: MIT
// Runs the walk in a forked child with a deadline, and checks what it listed.
#pragma once

#include "walk_hooks.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct ChildOptions {
    std::size_t open_file_limit = 0;  // 0 leaves the process's limit alone
    bool unprivileged = false;        // drop to uid/gid 65534 first when running as root
    std::function<void()> on_pump;    // runs in the child once per entry, before the entry
    // Runs in the child for each decision: after a file's sector test, the file has been
    // queried and is about to be opened.
    std::function<void(const std::string& path, DecisionKind kind)> on_decision;
};

// Walks `root` with the release floor in a child process that must end within a minute, so
// that a walk that blocks or loops fails the test instead of hanging the run. Returns the
// result lines in the order they were added.
std::vector<std::string> walk_in_child(const std::string& root, const ChildOptions& options = {});

// The threads the hostile walks run with: VADREK_HOSTILE_JOBS from the test's environment
// (ctest runs the suite with 1, 2 and 8), 1 without it. With more than one, the look-ahead
// works from the first entry to the last.
unsigned hostile_jobs();

// Expects the lines to be "1\t<path>\n", "2\t<path>\n", ... naming every path of
// `expected` exactly once and nothing else.
void expect_listed_once(const std::vector<std::string>& lines, std::vector<std::string> expected);

// For a tree changed while the walk runs. With one thread, as expect_listed_once. With more,
// the look-ahead may have read a file before the change, as a walk that came to it earlier
// would: every line must name one of `existed` (the candidates before the change), none
// twice, numbered 1, 2, ...
void expect_listed_once_while_changing(const std::vector<std::string>& lines,
                                       const std::vector<std::string>& expected,
                                       const std::vector<std::string>& existed);

// Whether the calling process holds `folder` open, as the walk does while inside it.
bool holds_folder_open(const std::string& folder);

// A candidate made through a folder descriptor, for paths too long to name whole.
void write_candidate_at(int folder, const std::string& name);
