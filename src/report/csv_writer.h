// SPDX-License-Identifier: MIT
// CSV for spreadsheets, one writer for vadrek-scan and the fleet report.
//
// RFC 4180 records ended by CR LF, every field in quotes with its quotes doubled, bytes as
// they are. A field that starts with = + - @ TAB or CR gets a leading apostrophe, so that a
// spreadsheet shows it as text instead of running it as a formula; the JSON Lines keep the
// exact value for anyone who needs it.
#pragma once

#include <string>
#include <vector>

extern const char* const csv_line_end;

// One field, quoted and, when a spreadsheet would run it, made text.
std::string csv_field(const std::string& field);

// The fields as one record, CR LF at its end.
std::string csv_record(const std::vector<std::string>& fields);
