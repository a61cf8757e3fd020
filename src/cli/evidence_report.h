// SPDX-License-Identifier: MIT
// The scanner's own evidence report (--report): one self-contained HTML page.
#pragma once

#include "json_bytes.h"

#include <string>
#include <vector>

// The page: the scan record on top (times in UTC, said so), a table of the hits (number,
// class, path, size, statistic, kind, times, hashes), then the errors and the counts per
// gate. It loads nothing: no script, no style sheet, no image from anywhere.
std::string evidence_report_html(const ordered_json& scan, const std::vector<ordered_json>& hits,
                                 const std::vector<ordered_json>& errors, const ordered_json& summary);
