// SPDX-License-Identifier: MIT
// Telling valid UTF-8 from other bytes, and characters that show nothing from those that
// show, for the reports, vadrek-scan's JSON and what reaches a terminal.
#pragma once

#include <cstddef>
#include <string>

// Length of the valid UTF-8 sequence that starts at `at`, or 0 when the byte there starts
// none (stray continuation bytes, overlong forms, surrogates, values above U+10FFFF and
// sequences cut short all count as invalid).
std::size_t valid_sequence_length(const std::string& text, std::size_t at);

// True when `bytes` is valid UTF-8 throughout.
bool is_valid_utf8(const std::string& bytes);

// The code point of the valid UTF-8 sequence of `length` bytes at `at` when it is a character
// that shows nothing itself but reorders or hides the text around it, else 0: direction
// controls, marks and isolates (a name "rlo<U+202E>gnp.exe" is shown as "rloexe.png"),
// zero-width characters, line and paragraph separators, the other default-ignorable format
// characters and the invisible tag characters.
char32_t hidden_character_at(const std::string& text, std::size_t at, std::size_t length);

// How a terminal and the reports show a character that would not show itself: "\u202e",
// or "\U000e0041" above U+FFFF; lower-case hexadecimal digits.
std::string code_point_escape(char32_t code_point);
