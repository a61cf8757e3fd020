// SPDX-License-Identifier: MIT
// Text files on Windows: the UTF-8 name opened through the wide-character API, in text mode.
#include "text_output.h"

#include "system_text.h"

#include <cerrno>

std::ofstream open_text_output(const std::string& path, std::ios::openmode mode)
{
    std::wstring wide;
    if (!utf16_from_wtf8(path, wide)) {
        errno = EINVAL;
        return std::ofstream();
    }
    // Without ios::binary the runtime opens the file in text mode, which writes each line
    // feed as a carriage return and a line feed.
    return std::ofstream(wide.c_str(), mode & ~std::ios::binary);
}
