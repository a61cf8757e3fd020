// The HTML report that the Save button writes from the result list.
#pragma once

#include <ostream>
#include <string>
#include <vector>

class Fl_Widget;

// The bytes as the result list shows them, made safe as HTML text: each byte that does not
// start a valid UTF-8 sequence becomes the Windows-1252 character of that byte (the
// toolkit's reading of it), in UTF-8, and & < > " ' become entities.
std::string html_text(const std::string& bytes);

// Writes the whole report, one flushed line at a time. `list_lines` are the result list's
// lines in order; the last one is the closing line, whose first five characters (the
// list's red-bold prefix) are dropped.
void write_report(std::ostream& out, const std::vector<std::string>& list_lines);

// Creates or truncates the file at `path` (used as given, unconverted) and writes the
// report into it. Returns the system's reason when the file cannot be created or written,
// an empty text otherwise.
std::string write_report_file(const std::string& path, const std::vector<std::string>& list_lines);

// The Save button's callback; `result_list` is the main window's Fl_Browser. Asks for a
// file name, writes the report and leaves the list's last line selected; an unwritable
// file is reported in an alert.
void save_report(Fl_Widget* button, void* result_list);
