// SPDX-License-Identifier: MIT
// The fleet report: one pass over the hosts in name order, every output written as it goes.
#include "fleet_report.h"

#include "fleet_outputs.h"
#include "host_results.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

// The page's name is also the stem of the two part files' names.
const char* const merged_jsonl_name = "fleet.jsonl";
const char* const hits_csv_name = "fleet.csv";
const char* const hosts_csv_name = "fleet-hosts.csv";
const char* const html_page_name = "fleet.html";

namespace {

const std::string results_suffix = ".jsonl";

// The hosts that have a results file, sorted, as file names without the suffix.
std::vector<std::string> hosts_with_results(const fs::path& folder, std::error_code& error)
{
    std::vector<std::string> hosts;
    // The loop ends at the first error, whether from opening the folder or from a later step, and
    // may then leave a partial list; the caller must check `error` before using it.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // The length test comes first because the subtraction below would wrap on a shorter name;
        // it also refuses a file called just ".jsonl", which would give an empty host. For
        // "web01.jsonl", 11 characters less 6 leaves "web01".
        if (name.size() > results_suffix.size() &&
            name.compare(name.size() - results_suffix.size(), results_suffix.size(), results_suffix) == 0 &&
            entry->is_regular_file())
            hosts.push_back(name.substr(0, name.size() - results_suffix.size()));
    }
    // The merge in write_fleet_report relies on this order being the failure list's own; otherwise
    // a host present in both could be reported twice.
    std::sort(hosts.begin(), hosts.end());
    return hosts;
}

// A stream tells only that it failed, so the reason is taken from errno, with a general text when
// that is 0.
std::string system_reason()
{
    return errno != 0 ? std::strerror(errno) : "write error";
}

// Hits are added whatever the status, so those found before a scan failed or broke off still count
// in the fleet's total.
void count_status(FleetTotals& totals, HostStatus status, std::uint64_t hits)
{
    ++totals.hosts;
    totals.hits += hits;
    switch (status) {
    case HostStatus::hits: ++totals.with_hits; break;
    case HostStatus::clean: ++totals.clean; break;
    case HostStatus::failed: ++totals.failed; break;
    case HostStatus::unreachable: ++totals.unreachable; break;
    case HostStatus::ended_early: ++totals.ended_early; break;
    }
}

struct Outputs {
    std::ofstream merged, hits_csv, hosts_csv, host_rows, hit_rows;
};

}  // namespace

FleetReportResult write_fleet_report(const std::string& results_folder, const std::string& failures_file,
                                     const std::string& output_folder)
{
    FleetReportResult result;
    FailureList failures;
    // An empty name means that there is no failure list; a named list that will not open ends the
    // report, since its hosts would otherwise go missing unnoticed.
    if (!failures_file.empty()) {
        std::ifstream in(failures_file, std::ios::binary);
        if (!in)
            return {failures_file + ": " + std::strerror(errno), {}};
        std::uint64_t skipped = 0;
        failures = read_failure_list(in, skipped);
    }
    std::error_code error;
    // Listed before any output is opened, because opening truncates: an unreadable results folder
    // leaves an earlier report as it was.
    const std::vector<std::string> listed = hosts_with_results(results_folder, error);
    if (error)
        return {results_folder + ": " + error.message(), {}};
    const fs::path out_folder(output_folder);
    const fs::path host_rows_path = out_folder / (std::string(html_page_name) + ".hosts.part");
    const fs::path hit_rows_path = out_folder / (std::string(html_page_name) + ".hits.part");
    Outputs out;
    // Binary mode keeps line ends and path bytes as written, on Windows too.
    out.merged.open(out_folder / merged_jsonl_name, std::ios::binary);
    out.hits_csv.open(out_folder / hits_csv_name, std::ios::binary);
    out.hosts_csv.open(out_folder / hosts_csv_name, std::ios::binary);
    out.host_rows.open(host_rows_path, std::ios::binary);
    out.hit_rows.open(hit_rows_path, std::ios::binary);
    if (!out.merged || !out.hits_csv || !out.hosts_csv || !out.host_rows || !out.hit_rows)
        return {output_folder + ": " + system_reason(), {}};
    write_hits_csv_header(out.hits_csv);
    write_hosts_csv_header(out.hosts_csv);

    // Every host once, in name order: a merge of the sorted file names and the failure
    // list's sorted hosts, so that no third list of names is held.
    auto listed_host = listed.begin();
    auto failure_entry = failures.begin();
    while (listed_host != listed.end() || failure_entry != failures.end()) {
        // On a tie the file wins and the failure is attached below, so both lists advance
        // together. With files a, c and failures b, c, the passes are a (file), b (failure only)
        // and c (both).
        const bool from_file = listed_host != listed.end() &&
                               (failure_entry == failures.end() || *listed_host <= failure_entry->first);
        const std::string host = from_file ? *listed_host : failure_entry->first;
        const HostFailure* failure = nullptr;
        // The pointer refers to the entry just passed, inside `failures`, which stays unchanged
        // for the whole loop.
        if (failure_entry != failures.end() && failure_entry->first == host)
            failure = &(failure_entry++)->second;
        if (from_file)
            ++listed_host;

        // For a host without a file the outcome keeps its defaults apart from the name, and its
        // status rests on the failure entry.
        HostOutcome outcome;
        outcome.host = host;
        if (from_file) {
            const fs::path file = fs::path(results_folder) / (host + results_suffix);
            std::ifstream in(file, std::ios::binary);
            // A listed file that will not open stops the pass, but the code after the loop still
            // completes the outputs for the hosts done so far, and the error is returned with
            // their totals.
            if (!in) {
                result.error = file.string() + ": " + std::strerror(errno);
                break;
            }
            // Each record goes straight to the outputs and none is kept here, so memory does not
            // grow with the number of hits.
            read_host_results(in, outcome, [&](json& record) {
                write_merged_record(out.merged, host, record);
                if (record.value("type", "") == "hit") {
                    write_hit_csv_row(out.hits_csv, host, record);
                    write_html_hit_row(out.hit_rows, host, record);
                }
            });
        }
        const HostStatus status = host_status(outcome, failure);
        write_host_record(out.merged, outcome, status, failure);
        write_host_csv_row(out.hosts_csv, outcome, status, failure);
        write_html_host_row(out.host_rows, outcome, status, failure);
        count_status(result.totals, status, outcome.hits);
    }
    write_fleet_record(out.merged, result.totals);

    // Closing flushes the rows, which must be on disk before they are read back below. A failed
    // flush shows only in the stream's state afterwards, so the check follows the close.
    out.host_rows.close();
    out.hit_rows.close();
    bool written = out.host_rows && out.hit_rows;
    if (written) {
        std::ifstream host_rows(host_rows_path, std::ios::binary), hit_rows(hit_rows_path, std::ios::binary);
        std::ofstream page(out_folder / html_page_name, std::ios::binary);
        write_html_page(page, result.totals, host_rows, hit_rows);
        page.close();
        written = static_cast<bool>(page);
    }
    // Removed whether or not the page succeeded, and after the block above has closed its readers,
    // since Windows may refuse to delete an open file. A failed removal does not fail the report.
    fs::remove(host_rows_path, error);
    fs::remove(hit_rows_path, error);
    // Each stream is closed before `written` is consulted, so a failure in one does not keep the
    // others from being flushed.
    for (std::ofstream* stream : {&out.merged, &out.hits_csv, &out.hosts_csv}) {
        stream->close();
        written = written && *stream;
    }
    // An earlier error, such as a results file that would not open, is kept as the more telling
    // one.
    if (!written && result.error.empty())
        result.error = output_folder + ": " + system_reason();
    return result;
}
