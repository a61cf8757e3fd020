// SPDX-License-Identifier: MIT
// UTF-8 validation by the rules of RFC 3629.
#include "utf8_text.h"

namespace {

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

}  // namespace

std::size_t valid_sequence_length(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t offset) -> unsigned char {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) second_low = 0xA0;
        if (lead == 0xED) second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_low = 0x90;
        if (lead == 0xF4) second_high = 0x8F;
    } else {
        return 0;
    }
    if (byte(1) < second_low || byte(1) > second_high)
        return 0;
    for (std::size_t offset = 2; offset < length; ++offset)
        if (!is_continuation(byte(offset)))
            return 0;
    return length;
}

bool is_valid_utf8(const std::string& bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = valid_sequence_length(bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}
