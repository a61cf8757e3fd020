// SPDX-License-Identifier: MIT
// The HTML report of a vadrek-scan run, written while the scan runs: the window's list lines
// (start time, searching line, blank line, hits, blank line, closing line) in the window's
// report.
#pragma once

#include <fstream>
#include <string>

class ReportStream {
public:
    // Opens (creating or truncating) `path`; `error` gets the system's reason when it cannot.
    // With an empty path the report is off and every call does nothing.
    ReportStream(const std::string& path, std::string& error);

    // The start time, the searching line and the blank line before the hits.
    void write_start();
    void write_hit_line(const std::string& hit_line);
    // Whether a report is being written at all.
    bool on() const { return on_; }
    // The blank line after the hits and the closing line naming `folders` (one blank
    // between two), then the document's end. Returns the system's reason when the file
    // could not be written, else empty.
    std::string write_end(const std::string& folders);

private:
    bool on_ = false;
    std::ofstream out_;
};
