// SPDX-License-Identifier: MIT
// The scanner's own evidence report (--report): one self-contained HTML page.
#pragma once

#include "json_bytes.h"

#include <fstream>
#include <string>

// The page, laid out to print on A4 and Letter: a first page from the scan record (the case,
// how the scan was made, the FOLDERs and IMAGEs with their hashes and verification), then
// each hit as a block of every field it has, then the errors and the counts. It loads
// nothing: no script, no style sheet, no image from anywhere.
//
// The page is written while the scan runs: its head and first page when the scan starts,
// each hit's block as it comes, and the rest at the end; the counts are known only then, so
// they close the page. Only the error rows wait in memory, rendered: a scan has few errors,
// and they come after the hits on the page.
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
