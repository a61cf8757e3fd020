// SPDX-License-Identifier: MIT
// The fleet report's outputs, one record or row at a time: the merged JSONL, the two CSV
// files and the HTML page's parts.
#pragma once

#include "host_results.h"

#include <istream>
#include <ostream>
#include <string>

// A host's record with "host" added after "type"; a scan record's own "host" (the
// machine's name) moves to "hostname".
void write_merged_record(std::ostream& out, const std::string& host, const json& record);
// After a host's records: {"type":"host","host":...,"status":...,counts,"reason":...}.
void write_host_record(std::ostream& out, const HostOutcome& outcome, HostStatus status, const HostFailure* failure);
// The last line: {"type":"fleet", the totals}.
void write_fleet_record(std::ostream& out, const FleetTotals& totals);

// With the CSV writer vadrek-scan uses: every field quoted, formulas made text, paths as
// their raw bytes.
void write_hits_csv_header(std::ostream& out);
void write_hit_csv_row(std::ostream& out, const std::string& host, const json& hit);
void write_hosts_csv_header(std::ostream& out);
void write_host_csv_row(std::ostream& out, const HostOutcome& outcome, HostStatus status, const HostFailure* failure);

// The page is written in three parts so that hosts and hits stream: the host rows and the
// hit rows go to two part files while the hosts are read, and the page is put together
// at the end, with the totals on top.
void write_html_host_row(std::ostream& out, const HostOutcome& outcome, HostStatus status, const HostFailure* failure);
void write_html_hit_row(std::ostream& out, const std::string& host, const json& hit);
void write_html_page(std::ostream& out, const FleetTotals& totals, std::istream& host_rows, std::istream& hit_rows);

// What a host's notes say: the playbook's reason, the first errors, unreadable lines.
std::string host_notes(const HostOutcome& outcome, const HostFailure* failure);
