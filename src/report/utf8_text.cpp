// SPDX-License-Identifier: MIT
// UTF-8 validation by the rules of RFC 3629, and the characters that show nothing.
#include "utf8_text.h"

namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Characters that a terminal or a browser obeys instead of showing: each can make a name
// read as another one.
constexpr CodePointRange hidden_characters[] = {
    {0x061C, 0x061C},    // Arabic letter mark
    {0x200B, 0x200F},    // zero width space, non-joiner and joiner; left-to-right and right-to-left marks
    {0x2028, 0x202E},    // line and paragraph separators; direction embeddings, pop and overrides
    {0x2060, 0x206F},    // word joiner, invisible operators, direction isolates, deprecated format controls
    {0xFEFF, 0xFEFF},    // zero width no-break space (byte order mark)
    {0xE0000, 0xE007F},  // tag characters: text that most renderers never draw
};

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

char32_t hidden_character_at(const std::string& text, std::size_t at, std::size_t length)
{
    if (length < 2 || at + length > text.size())
        return 0;
    // The lead byte holds 7 - length value bits; each continuation byte holds 6.
    char32_t code_point = static_cast<unsigned char>(text[at]) & (0x7F >> length);
    for (std::size_t offset = 1; offset < length; ++offset)
        code_point = (code_point << 6) | (static_cast<unsigned char>(text[at + offset]) & 0x3F);
    for (const CodePointRange& range : hidden_characters)
        if (code_point >= range.first && code_point <= range.last)
            return code_point;
    return 0;
}

std::string code_point_escape(char32_t code_point)
{
    const bool beyond_basic_plane = code_point > 0xFFFF;
    std::string escape = beyond_basic_plane ? "\\U" : "\\u";
    for (int shift = beyond_basic_plane ? 28 : 12; shift >= 0; shift -= 4)
        escape += "0123456789abcdef"[(code_point >> shift) & 0xF];
    return escape;
}
