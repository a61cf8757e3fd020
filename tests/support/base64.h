// SPDX-License-Identifier: MIT
// Reads back the base64 that the scanner writes for paths that are not UTF-8.
#pragma once

#include <cstdint>
#include <string>

inline std::string base64_decoded(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (char character : text) {
        if (character == '=')
            break;
        bits = (bits << 6) | static_cast<std::uint32_t>(alphabet.find(character));
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return bytes;
}
