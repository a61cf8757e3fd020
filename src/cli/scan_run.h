// SPDX-License-Identifier: MIT
// One run of vadrek-scan: every FOLDER walked in turn, hits and failures written as they come.
#pragma once

#include "options.h"

// Runs the scan that `options` describe and returns the exit status: 0 nothing found, 1
// candidates found, 2 a FOLDER could not be listed or an output could not be written.
// A SIGINT or SIGTERM ends the process by that signal once the output is complete.
int run_scan(const ScanOptions& options);
