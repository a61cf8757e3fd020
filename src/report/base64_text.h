// SPDX-License-Identifier: MIT
// Base64 (RFC 4648, with padding), for bytes that must cross a text format whole.
#pragma once

#include <string>

// Standard base64 with padding.
std::string base64(const std::string& bytes);

// The bytes a base64 text stands for; false when `text` is not base64.
bool base64_bytes(const std::string& text, std::string& bytes);
