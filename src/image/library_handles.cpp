// SPDX-License-Identifier: MIT
// The library's error record, read for the image walk's parts.
#include "library_handles.h"

// Turns the library's error record and text into plain values: the error number is reduced to its
// class, null text becomes an empty string, and wide text is encoded again as UTF-8. The error
// functions read what the last failure left behind, so they must be called before another library
// call or tsk_error_reset replaces it.
bool is_image_read_error()
{
    const std::uint32_t error = tsk_error_get_errno();
    return (error & ~TSK_ERR_MASK) == TSK_ERR_IMG;
}

std::string library_error_text()
{
    const char* message = tsk_error_get();
    return message ? message : "";
}

std::string library_text(const char* text)
{
    return text ? text : "";
}

std::string library_text(const wchar_t* text)
{
    std::string bytes;
    if (!text)
        return bytes;
    for (std::size_t index = 0; text[index] != 0; ++index) {
        std::uint32_t code = static_cast<std::uint32_t>(text[index]) & 0xFFFF;
        const std::uint32_t next = static_cast<std::uint32_t>(text[index + 1]) & 0xFFFF;
        // A high and a low surrogate make one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200
        // = 0x1F600. At the last unit, next is the terminating zero, which is no low surrogate.
        if (code >= 0xD800 && code < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
            ++index;
        }
        if (code < 0x80) {
            bytes += static_cast<char>(code);
        } else if (code < 0x800) {
            bytes += static_cast<char>(0xC0 | (code >> 6));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes += static_cast<char>(0xE0 | (code >> 12));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (code >> 18));
            bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return bytes;
}
