// SPDX-License-Identifier: MIT
// Telling valid UTF-8 from other bytes, for the report and vadrek-scan's JSON.
#pragma once

#include <cstddef>
#include <string>

// Length of the valid UTF-8 sequence that starts at `at`, or 0 when the byte there starts
// none (stray continuation bytes, overlong forms, surrogates, values above U+10FFFF and
// sequences cut short all count as invalid).
std::size_t valid_sequence_length(const std::string& text, std::size_t at);

// True when `bytes` is valid UTF-8 throughout.
bool is_valid_utf8(const std::string& bytes);
