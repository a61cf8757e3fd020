// SPDX-License-Identifier: MIT
// The scanner's own evidence report (--report): one self-contained HTML page.
#pragma once

#include "json_bytes.h"

#include <fstream>
#include <string>

// The page: the scan record on top (times in UTC, said so), a table of the hits (number,
// class, path, size, statistic, kind, times, hashes), then the errors and the counts per
// gate. It loads nothing: no script, no style sheet, no image from anywhere.
//
// The page is written while the scan runs: its head and the record when the scan starts,
// each hit's row as it comes, and the rest at the end. Only the error rows wait in memory,
// rendered: a scan has few errors, and they come after the hits on the page.
class EvidenceReport {
public:
    // Opens (creating or truncating) `path`; `error` gets the system's reason when it cannot.
    // Without a call to open, the report is off and every call does nothing.
    bool open(const std::string& path, std::string& error);
    bool on() const { return on_; }
    void write_start(const ordered_json& scan);
    void add_hit(const ordered_json& hit);
    void add_error(const ordered_json& error);
    // The errors, the counts per gate and the summary; false when the file could not be written.
    bool finish(const ordered_json& summary);

private:
    bool on_ = false;
    std::ofstream out_;
    std::string error_rows_;
};
