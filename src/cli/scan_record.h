// SPDX-License-Identifier: MIT
// How a scan was made, gathered before it starts: versions, options, absolute paths, host.
#pragma once

#include "options.h"
#include "records.h"

#include <string>
#include <utility>
#include <vector>

// Every library whose answers shape the results, with its version; with `options`, a
// library that this scan does not use has an empty version (null in the record).
std::vector<std::pair<std::string, std::string>> library_versions(const ScanOptions* options);

ScanRecord make_scan_record(const ScanOptions& options);

// The FOLDERs that --files-from names, read from the file or standard input ("-").
// Returns false and sets `error` when the list cannot be read.
bool read_file_list(const std::string& file, std::vector<std::string>& folders, std::string& error);
