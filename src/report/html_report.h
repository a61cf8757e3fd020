// SPDX-License-Identifier: MIT
// The HTML report as a document: the writer that the window's Save and vadrek-scan share.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// The report reads the program's build-time settings app_title, report_icon_address and
// report_footer (settings.h); each program that links it defines them.

// The bytes as the result list shows them, made safe as HTML text: each byte that does not
// start a valid UTF-8 sequence becomes the Windows-1252 character of that byte (the
// toolkit's reading of it), in UTF-8, & < > " ' become entities, and a character that
// would reorder or hide the text around it is shown as its code point, "\u202e"
// (code_point_escape), so that a name reads in the report as it is.
std::string html_text(const std::string& bytes);

// The report in three parts, for a writer that has the list's lines one at a time. Each
// report line is flushed as it is written.
// The document's start, up to the rule under the heading.
void write_report_head(std::ostream& out);
// One list line that is not the last, followed by "<br>".
void write_report_list_line(std::ostream& out, const std::string& list_line);
// The closing line in red bold, its first five characters (the list's red-bold prefix)
// dropped, then the rule, the footer and the document's end.
void write_report_end(std::ostream& out, const std::string& closing_line);

// Writes the whole report. `list_lines` are the result list's lines in order; the last one
// is the closing line.
void write_report(std::ostream& out, const std::vector<std::string>& list_lines);

// Creates or truncates the file at `path` (used as given, unconverted) and writes the
// report into it as text, each line ending with the system's line end. Returns the system's reason when the file cannot be created or written,
// an empty text otherwise.
std::string write_report_file(const std::string& path, const std::vector<std::string>& list_lines);

// The scan's start as local time in the extended ISO 8601 form, 19 characters, or a short
// note when the clock cannot be read: the first line of the result list.
std::string start_time_line();

// Why a report file could not be written, from the error number the failure left (0 when
// the stream gave none).
std::string report_write_failure(int error_number);
