// SPDX-License-Identifier: MIT
// Text files on POSIX systems: names are bytes and a line ends with a line feed.
#include "text_output.h"

std::ofstream open_text_output(const std::string& path, std::ios::openmode mode)
{
    return std::ofstream(path, mode);
}
