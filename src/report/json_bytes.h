// SPDX-License-Identifier: MIT
// Byte strings in JSON without loss: a string when valid UTF-8, else {"bytes":"BASE64"}.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// Keys stay in the order written, "type" first, as a person reads them.
using ordered_json = nlohmann::ordered_json;

ordered_json json_bytes(const std::string& bytes);
// The bytes back from either form; an empty text for anything else.
std::string bytes_from_json(const ordered_json& value);

// Standard base64 with padding, and back (stopping at the first byte outside the alphabet).
std::string base64(const std::string& bytes);
std::string bytes_of_base64(const std::string& text);
