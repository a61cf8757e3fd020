// The engine's direct calls into the operating system, kept in one place.
#pragma once

#include <cstddef>
#include <string>

// Reads up to `count` bytes from the start of the file at `path` into `buffer` and closes
// the file again. Returns how many bytes were read (fewer at the end of the file or when a
// read fails), or -1 when the file cannot be opened. A file that turned into a pipe or a
// device after it was listed is opened without blocking and never waits for a writer.
long read_file_prefix(const std::string& path, unsigned char* buffer, std::size_t count);

// How many folder listings the walk may hold open at once: a share of the process's limit
// on open files, leaving the rest for the display connection, the log files and the file
// under test.
std::size_t open_listing_budget();
