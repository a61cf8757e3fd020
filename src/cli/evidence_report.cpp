// SPDX-License-Identifier: MIT
// Writing the evidence report as the scan runs, from the same JSON objects as the records.
#include "evidence_report.h"

#include "console.h"
#include "evidence_html.h"

#include <cerrno>

namespace {

// Laid out for paper as much as for a screen: every hit a block of label and value whose
// long values wrap anywhere, so that nothing runs off an A4 or Letter page; a hash fits on
// one line of either. The paper's size is the printer's: the margins alone are set here.
const char* const page_head = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<title>vadrek-scan evidence report</title>
<style>
@page { margin: 15mm 14mm; }
body { font-family: sans-serif; font-size: 10pt; line-height: 1.35; margin: 1.5em auto; max-width: 58em; }
h1 { font-size: 17pt; margin: 0 0 0.4em; }
h2 { font-size: 13pt; border-bottom: 1px solid #888; margin: 1.2em 0 0.5em; break-after: avoid; }
h3 { font-size: 11pt; margin: 0 0 0.25em; break-after: avoid; }
table { border-collapse: collapse; width: 100%; table-layout: fixed; margin-bottom: 0.8em; }
th, td { border: 1px solid #aaa; padding: 0.15em 0.4em; text-align: left; vertical-align: top;
         overflow-wrap: anywhere; word-break: normal; }
th { width: 12em; font-weight: bold; background: #eee; }
table.errors th { width: auto; }
.mono { font-family: monospace; font-size: 9pt; }
.metadata { margin-top: 0.3em; color: #333; }
.lines { white-space: pre-wrap; }
.legend { font-size: 8.5pt; color: #333; }
.runs, .options { columns: 2; column-gap: 1.5em; }
.argument { margin-right: 0.3em; }
section.hit, table.counts { break-inside: avoid; }
section.hit { margin-bottom: 1em; }
section.first-page { break-after: page; }
@media print {
  body { margin: 0; max-width: none; font-size: 9.5pt; }
  th { background: none; }
}
</style>
</head>
<body>
)";

}  // namespace

bool EvidenceReport::open(const std::string& path, std::string& error)
{
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) {
        error = error_text(errno);
        return false;
    }
    on_ = true;
    return true;
}

void EvidenceReport::write_start(const ordered_json& scan)
{
    if (on_)
        out_ << page_head << first_page(scan) << "<h2>Hits</h2>\n" << std::flush;
}

void EvidenceReport::add_hit(const ordered_json& hit)
{
    if (on_)
        out_ << hit_block(hit);
}

void EvidenceReport::add_error(const ordered_json& error)
{
    if (on_)
        error_rows_ += error_row(error);
}

bool EvidenceReport::finish(const ordered_json& summary)
{
    if (!on_)
        return true;
    out_ << closing_sections(error_rows_, summary) << "</body>\n</html>\n";
    out_.close();
    on_ = false;
    return static_cast<bool>(out_);
}
