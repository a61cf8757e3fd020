// SPDX-License-Identifier: MIT
// One host's part of a fleet scan: its JSONL read record by record, what the playbook said
// went wrong with it, and the status both make.
#pragma once

#include "fleet_report.h"
#include "record_shapes.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <string>
#include <vector>

// What the playbook recorded about a host that did not finish its scan.
struct HostFailure {
    std::string stage;   // unreachable, install or scan
    std::string reason;  // in the words of ssh, apt or the scan task
};

// Failure lists are short (one line per host that failed); reading one whole is fine.
using FailureList = std::map<std::string, HostFailure>;

// Reads a failure list; a line that is not a JSON object with a "host" is skipped and
// counted in `skipped_lines`. Two lines for one host join their reasons.
FailureList read_failure_list(std::istream& in, std::uint64_t& skipped_lines);

// At most this many errors of a host are named on the page; the rest are counted.
constexpr std::size_t listed_errors_per_host = 5;

// What one host's records said, gathered while they stream past.
struct HostOutcome {
    std::string host;
    bool has_results = false;  // a JSONL file was there
    std::uint64_t records = 0;
    bool has_scan_record = false;
    bool has_summary = false;
    bool finished = false;  // the summary's "finished"
    std::string hostname;   // the scan record's "host"
    std::string started;    // the scan record's "started"
    std::uint64_t hits = 0;
    std::uint64_t errors = 0;
    std::uint64_t files = 0;
    double elapsed_seconds = 0;
    std::vector<std::string> listed_errors;  // "PATH: REASON", the first few
    std::uint64_t unreadable_lines = 0;      // lines that are no JSON object, too long or too deep
    std::uint64_t refused_records = 0;       // objects that are not a record as a scan writes it
};

// Reads a host's JSONL one line at a time, tells `outcome` about each record and hands
// every record that has the shape of a scan's to `on_record`. A line longer than
// `longest_line` bytes is counted as unreadable without being held whole; so is one that
// nests deeper than `deepest_nesting`.
constexpr std::size_t longest_line = 16 * 1024 * 1024;
void read_host_results(std::istream& in, HostOutcome& outcome, const std::function<void(json&)>& on_record);

// The host's status from its records and its failure, if any: unreachable or failed when
// there are no records, ended early when the summary is missing or says the scan did not
// finish, failed when the playbook names a failure, else hits or clean.
HostStatus host_status(const HostOutcome& outcome, const HostFailure* failure);
