// SPDX-License-Identifier: MIT
// vadrek-fleet-report: merges the hosts' vadrek-scan JSON Lines of a fleet scan into one report.
#include "fleet_report.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace {

const char* const usage =
    "Usage: vadrek-fleet-report [--failures=FILE] RESULTS_FOLDER OUTPUT_FOLDER\n"
    "Merges the HOST.jsonl files that `vadrek-scan --format=jsonl` wrote on each host of a\n"
    "fleet into OUTPUT_FOLDER: fleet.jsonl (every record with its host, then each host's\n"
    "status), fleet.csv (every hit with its host), fleet-hosts.csv (each host's status and\n"
    "counts) and fleet.html (the page for people).\n"
    "\n"
    "  --failures=FILE  the hosts that were unreachable, or whose install or scan failed:\n"
    "                   one JSON object per line, {\"host\":...,\"stage\":...,\"reason\":...}\n"
    "  -h, --help       this help\n"
    "  --version        the version\n"
    "\n"
    "Exit status: 0 no host has hits, 1 some host has hits, 2 the report could not be made.\n";

// The statuses, as vadrek-scan's.
constexpr int status_nothing_found = 0;
// Shell callers can branch on these values, and the usage text states them, so the two must change
// together.
constexpr int status_found = 1;
constexpr int status_trouble = 2;

}  // namespace

int main(int argc, char** argv)
{
    std::string failures;
    std::vector<std::string> folders;
    const std::string failures_option = "--failures=";
    // Arguments are handled strictly from left to right: help or version ends the run as soon as
    // it is met, but an unknown option before it ends the run with trouble first.
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "-h" || argument == "--help") {
            std::cout << usage;
            return status_nothing_found;
        }
        if (argument == "--version") {
            // VADREK_VERSION has to be a string literal from the build, since it is joined to its
            // neighbours at compile time.
            std::cout << "vadrek-fleet-report " VADREK_VERSION "\n";
            return status_nothing_found;
        }
        // Compares just the prefix, so "--failures=" with nothing after it leaves the name empty,
        // which means no failure list. When the option is repeated, the last one wins.
        if (argument.compare(0, failures_option.size(), failures_option) == 0) {
            failures = argument.substr(failures_option.size());
        } else if (argument.size() > 1 && argument[0] == '-' && argument != "--") {
            std::cerr << "vadrek-fleet-report: unknown option " << argument << "\n" << usage;
            return status_trouble;
        } else if (argument != "--") {
            folders.push_back(argument);
        }
    }
    if (folders.size() != 2) {
        std::cerr << usage;
        return status_trouble;
    }
    std::error_code error;
    // Done before the report because write_fleet_report needs the folder to exist. A folder that
    // is already there is no error, so a report can be made again in place.
    std::filesystem::create_directories(folders[1], error);
    if (error) {
        std::cerr << "vadrek-fleet-report: " << folders[1] << ": " << error.message() << "\n";
        return status_trouble;
    }
    const FleetReportResult result = write_fleet_report(folders[0], failures, folders[1]);
    if (!result.error.empty()) {
        std::cerr << "vadrek-fleet-report: " << result.error << "\n";
        return status_trouble;
    }
    const FleetTotals& totals = result.totals;
    std::cout << totals.hosts << " hosts: " << totals.with_hits << " with hits, " << totals.clean << " clean, "
              << totals.failed << " failed, " << totals.unreachable << " unreachable, " << totals.ended_early
              << " ended early; " << totals.hits << " hits\n";
    // The second test matters for a host that wrote hits but then failed or ended early: its
    // status is not hits, yet the run must still exit with 1.
    return totals.with_hits > 0 || totals.hits > 0 ? status_found : status_nothing_found;
}
