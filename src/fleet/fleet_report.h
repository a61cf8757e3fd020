// SPDX-License-Identifier: MIT
// The fleet report: many hosts' vadrek-scan JSON Lines merged into one JSONL, two CSV
// files and one HTML page, made on the machine that ran the fleet scan.
//
// Input: a folder holding one file per host, HOST.jsonl, as `vadrek-scan --format=jsonl`
// wrote it there (the scan record first, then hits and errors, the summary last; any of
// them may be missing when the scan ended early), and optionally a failure list, one JSON
// object per line: {"host":"web3","stage":"unreachable"|"install"|"scan","reason":"..."}.
// The host's name is its file's name without ".jsonl" (the name the inventory gave it),
// never the machine's own host name, which the scan record carries and the report shows
// beside it.
//
// Hosts are read one at a time in the order of their names and every record is written
// out as soon as it is read: memory holds the list of names and the failure list, never
// more than one record of a host's results.
#pragma once

#include <cstdint>
#include <string>

enum class HostStatus { hits, clean, failed, unreachable, ended_early };

// The word the report uses for a status, in every output.
const char* status_name(HostStatus status);

struct FleetTotals {
    std::uint64_t hosts = 0;
    std::uint64_t with_hits = 0;
    std::uint64_t clean = 0;
    std::uint64_t failed = 0;
    std::uint64_t unreachable = 0;
    std::uint64_t ended_early = 0;
    std::uint64_t hits = 0;  // over every host
};

// The names of the files the report writes into its output folder.
extern const char* const merged_jsonl_name;  // every record with its host, then per host its status
extern const char* const hits_csv_name;      // one row per hit, host first
extern const char* const hosts_csv_name;     // one row per host: status, counts, reason
extern const char* const html_page_name;     // the page for people

struct FleetReportResult {
    std::string error;  // empty when every output was written
    FleetTotals totals;
};

// Reads every HOST.jsonl of `results_folder` and the failure list at `failures_file` (none
// when empty; a missing file is an error) and writes the four outputs into
// `output_folder`, which must exist.
FleetReportResult write_fleet_report(const std::string& results_folder, const std::string& failures_file,
                                     const std::string& output_folder);
