// SPDX-License-Identifier: MIT
// Shell patterns on entry names, as fnmatch(3) without flags matches them, for a C library
// that has no fnmatch: *, ?, [...] (with ! or ^ to negate, and ranges) and \ to quote.
#include "file_access.h"

#include <vector>

namespace {

// A name or pattern as characters: UTF-8 (and WTF-8) sequences as one code point each, any
// other byte as itself, so that ? and [...] take a whole character.
std::vector<unsigned> characters_of(const std::string& text)
{
    std::vector<unsigned> characters;
    characters.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        const unsigned lead = bytes[at];
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        unsigned value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool whole = at + length <= text.size();
        for (std::size_t next = 1; whole && next < length; ++next) {
            whole = (bytes[at + next] & 0xC0) == 0x80;
            value = (value << 6) | (bytes[at + next] & 0x3F);
        }
        if (!whole) {
            characters.push_back(lead);
            ++at;
            continue;
        }
        characters.push_back(value);
        at += length;
    }
    return characters;
}

// Matches `character` against the bracket expression starting after its "[" at `at`; sets
// `end` past its "]". Returns false for `end` == 0 when the "[" opens no expression (no
// closing "]"), and the "[" is then an ordinary character.
bool bracket_matches(const std::vector<unsigned>& pattern, std::size_t at, unsigned character, std::size_t& end)
{
    end = 0;
    bool negated = false;
    if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
        negated = true;
        ++at;
    }
    bool matched = false;
    bool first = true;
    while (at < pattern.size() && (first || pattern[at] != ']')) {
        first = false;
        unsigned low = pattern[at];
        if (low == '\\' && at + 1 < pattern.size())
            low = pattern[++at];
        ++at;
        unsigned high = low;
        if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
            high = pattern[at + 1];
            if (high == '\\' && at + 2 < pattern.size()) {
                high = pattern[at + 2];
                ++at;
            }
            at += 2;
        }
        if (character >= low && character <= high)
            matched = true;
    }
    if (at >= pattern.size())
        return false;
    end = at + 1;
    return matched != negated;
}

}  // namespace

bool name_matches_pattern(const std::string& name, const std::string& pattern)
{
    const std::vector<unsigned> text = characters_of(name);
    const std::vector<unsigned> wanted = characters_of(pattern);
    std::size_t at_text = 0, at_pattern = 0;
    // Where to go on after the last "*" when what follows it fails to match.
    std::size_t star_pattern = wanted.size() + 1, star_text = 0;
    while (at_text < text.size()) {
        bool step = false;
        if (at_pattern < wanted.size()) {
            const unsigned token = wanted[at_pattern];
            if (token == '*') {
                star_pattern = ++at_pattern;
                star_text = at_text;
                continue;
            }
            if (token == '?') {
                step = true;
                ++at_pattern;
            } else if (token == '[') {
                std::size_t end = 0;
                const bool matched = bracket_matches(wanted, at_pattern + 1, text[at_text], end);
                if (end != 0) {
                    step = matched;
                    if (matched)
                        at_pattern = end;
                } else if (text[at_text] == '[') {
                    step = true;
                    ++at_pattern;
                }
            } else {
                unsigned literal = token;
                std::size_t width = 1;
                if (token == '\\' && at_pattern + 1 < wanted.size()) {
                    literal = wanted[at_pattern + 1];
                    width = 2;
                }
                if (literal == text[at_text]) {
                    step = true;
                    at_pattern += width;
                }
            }
        }
        if (step) {
            ++at_text;
            continue;
        }
        if (star_pattern > wanted.size())
            return false;
        at_pattern = star_pattern;
        at_text = ++star_text;
    }
    while (at_pattern < wanted.size() && wanted[at_pattern] == '*')
        ++at_pattern;
    return at_pattern == wanted.size();
}
