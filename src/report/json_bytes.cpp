// SPDX-License-Identifier: MIT
// Byte strings as JSON values, with base64 for those that are not UTF-8.
#include "json_bytes.h"

#include "utf8_text.h"

#include <cstdint>

namespace {

// The array has 65 elements, the last being the literal's closing zero; bytes_of_base64 therefore
// searches 64 and not the array's size.
const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

ordered_json json_bytes(const std::string& bytes)
{
    if (is_valid_utf8(bytes))
        return bytes;
    // The inner pair starts with a string, so the library builds an object from it and not an
    // array.
    return ordered_json{{"bytes", base64(bytes)}};
}

std::string bytes_from_json(const ordered_json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    // The key is checked first because operator[] on a const object must not be given a missing
    // key.
    if (value.is_object() && value.contains("bytes") && value["bytes"].is_string())
        return bytes_of_base64(value["bytes"].get<std::string>());
    return {};
}

std::string base64(const std::string& bytes)
{
    std::string encoded;
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        // Three bytes fill 24 bits from the top, and missing ones count as zero. "M" (0x4D) gives
        // 0x4D0000, whose first two sextets are 19 and 16: "TQ==".
        std::uint32_t group = static_cast<unsigned char>(bytes[at]) << 16;
        if (left > 1)
            group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[at + 2]);
        encoded += alphabet[(group >> 18) & 63];
        encoded += alphabet[(group >> 12) & 63];
        encoded += left > 1 ? alphabet[(group >> 6) & 63] : '=';
        encoded += left > 2 ? alphabet[group & 63] : '=';
    }
    return encoded;
}

std::string bytes_of_base64(const std::string& text)
{
    std::string bytes;
    std::uint32_t group = 0;
    int bits = 0;
    for (char character : text) {
        const char* found = character ? std::char_traits<char>::find(alphabet, 64, character) : nullptr;
        if (!found)
            break;
        // Older bits may shift out at the top, as at most 12 are still wanted. For "TQ==", 19 and
        // 16 make 0x4D0; shifted right by 4 that is 0x4D, "M", and the "=" ends the loop.
        group = (group << 6) | static_cast<std::uint32_t>(found - alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return bytes;
}
