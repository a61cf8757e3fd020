// SPDX-License-Identifier: MIT
// The evidence report's parts as HTML text: the first page, one block per hit, the last sections.
#pragma once

#include "json_bytes.h"

#include <string>

// Text for the page: markup characters escaped, bytes that are not UTF-8 as \xHH, characters
// that would reorder or hide the text around them as \u202e.
std::string page_text(const std::string& bytes);

// A JSON value as a person reads it: bytes (a string or {"bytes":...}) as html_text, true and
// false as "yes" and "no", an object as "key: value" pairs separated by semicolons, an array
// as its items separated by commas; empty for null.
std::string readable_value(const ordered_json& value);

// The first page, from the scan record alone: the case, how the scan was made, the FOLDERs and
// the IMAGEs (hashes, verification and partition layout when the record has them). Every
// field may be missing or null.
std::string first_page(const ordered_json& scan);

// One hit as a block of every field that it has, labelled in words.
std::string hit_block(const ordered_json& hit);

// One row of the error table.
std::string error_row(const ordered_json& error);

// After the hits: the errors (rows from error_row), the files each gate turned away and the
// counts of the summary.
std::string closing_sections(const std::string& error_rows, const ordered_json& summary);
