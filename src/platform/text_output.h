// SPDX-License-Identifier: MIT
// Files written for people to read (the HTML report, the debug logs), opened by name.
#pragma once

#include <fstream>
#include <string>

// Opens the file `path` for output with `mode` (out with trunc or app) as a text stream:
// each line feed written becomes the system's line end (a carriage return and a line feed on
// Windows, unchanged on POSIX systems). `path` is UTF-8, as the toolkit and the walk give
// names, and is used as given; on Windows it is opened through the wide-character API, so a
// name in any script works. Check the returned stream: errno tells why it did not open.
std::ofstream open_text_output(const std::string& path, std::ios::openmode mode);
