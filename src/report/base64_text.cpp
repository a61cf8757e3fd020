// SPDX-License-Identifier: MIT
// Base64 both ways.
#include "base64_text.h"

#include <cstdint>

namespace {

// Encodes three bytes at a time into four characters, and decodes by collecting six bits per
// character and taking out a byte whenever eight are ready. The encoder indexes this alphabet
// while digit_value holds the reverse mapping in its ranges, so the two must change together.
const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int digit_value(char character)
{
    if (character >= 'A' && character <= 'Z')
        return character - 'A';
    if (character >= 'a' && character <= 'z')
        return character - 'a' + 26;
    if (character >= '0' && character <= '9')
        return character - '0' + 52;
    if (character == '+')
        return 62;
    if (character == '/')
        return 63;
    return -1;
}

}  // namespace

std::string base64(const std::string& bytes)
{
    std::string encoded;
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        // Missing bytes stay zero and their characters become padding: the single byte 0x41 gives
        // group 0x410000, indexes 16 and 16, and so "QQ==".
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

bool base64_bytes(const std::string& text, std::string& bytes)
{
    bytes.clear();
    if (text.size() % 4 != 0)
        return false;
    std::uint32_t bits = 0;
    int count = 0;
    std::size_t padding = 0;
    for (char character : text) {
        if (character == '=') {
            ++padding;
            continue;
        }
        const int value = digit_value(character);
        // Refuses line breaks and spaces too, and any digit after "=", so padding can stand only
        // at the end.
        if (value < 0 || padding > 0)
            return false;
        // Bits already taken out stay above the lowest count bits; the mask below removes them,
        // and unsigned shifting lets them fall off the top.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return padding <= 2;
}
