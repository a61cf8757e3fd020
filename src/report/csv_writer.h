// SPDX-License-Identifier: MIT
// CSV for spreadsheets, one writer for vadrek-scan and the fleet report.
//
// RFC 4180 records ended by CR LF, every field in quotes with its quotes doubled, bytes as
// they are. A field that starts with = + - @ TAB or CR gets a leading apostrophe, so that a
// spreadsheet shows it as text instead of running it as a formula; the JSON Lines keep the
// exact value for anyone who needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern const char* const csv_line_end;

// One field, quoted and, when a spreadsheet would run it, made text.
std::string csv_field(const std::string& field);

// The most characters a cell of the common spreadsheets holds; they cut or refuse longer ones.
constexpr std::size_t spreadsheet_cell_limit = 32767;

// `text` when it fits in one cell; else as much of it as fits with `mark` after it, cut
// after the last `boundary` that leaves room (at a character's end when there is none), so
// that the cell shows whole items and says what is missing.
std::string fit_spreadsheet_cell(const std::string& text, const std::string& mark, const std::string& boundary);

// A count with its thousands grouped by commas: "2,345".
std::string grouped_count(std::uint64_t count);

// The fields as one record, CR LF at its end.
std::string csv_record(const std::vector<std::string>& fields);
