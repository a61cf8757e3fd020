// SPDX-License-Identifier: MIT
// The command line of vadrek-scan: what it asks for, parsed with Boost.Program_options.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

enum class OutputFormat { lines, jsonl, csv, dfxml, body };
enum class ProgressChoice { when_terminal, always, never };

// What the examiner says of the case, word for word (UTF-8); a field not given is empty.
struct CaseFields {
    std::optional<std::string> number;
    std::optional<std::string> examiner;
    std::optional<std::string> evidence_item;
    std::optional<std::string> notes;
};

struct ScanOptions {
    std::vector<std::string> folders;  // bytes as given, in order
    std::vector<std::string> images;   // disk images (--image), scanned after the folders
    bool deleted = false;              // --deleted: also deleted files inside the images
    bool unallocated = false;          // --unallocated: also the file systems' unallocated runs
    bool verify_image = false;         // --verify-image: each image read whole and hashed first
    OutputFormat format = OutputFormat::lines;
    bool null_terminated = false;  // -0: hit lines end in NUL instead of a line feed
    std::string html_file;         // empty: no report
    bool one_file_system = false;
    std::vector<std::string> exclude;  // shell patterns matched against entry names
    std::uint64_t min_size = 0;
    std::string debug_logs_folder;  // empty: no decision logs
    ProgressChoice progress = ProgressChoice::when_terminal;
    bool quiet = false;
    bool identify = false;  // each hit's kind, in libmagic's words
    bool headered = false;  // also files whose header names an encrypted container; implies identify
    unsigned jobs = 1;  // threads making the scan's requests; default_jobs() unless given
    std::vector<std::string> hashes;  // --hash: algorithms for each hit's whole content
    std::string extract_folder;       // --extract: copies of the hits go there
    std::string record_file;          // --record: the scan record and summary as one document
    std::string report_file;          // --report: the scanner's own evidence report
    std::string files_from;           // --files-from: more FOLDERs, from a file ("-": standard input)
    std::string time_zone = "UTC";    // --time-zone: the zone of local times on evidence (FAT's)
    CaseFields case_fields;           // --case-number, --examiner, --evidence-item, --notes
    std::vector<std::string> command_line;  // every argument as given, the program's name first
};

enum class CommandAction { scan, show_help, show_version, refuse };

struct CommandLine {
    CommandAction action = CommandAction::refuse;
    ScanOptions options;
    std::string error;  // for refuse: one line, without the program's name or a line end
};

// Never throws; a wrong command line comes back as CommandAction::refuse with its reason.
CommandLine parse_command_line(int argc, const char* const argv[]);

// Threads that keep enough requests in flight on a slow disk or network share: four per
// processor, at least 8 and at most 32. Waiting requests cost no processor time, and the
// workers do not start at all while the file system answers from memory.
unsigned default_jobs();

// The --help and --version texts, each ending in a line feed. The version text lists the
// libraries (name, version) whose answers shape the results.
std::string help_text();
std::string version_text(const std::vector<std::pair<std::string, std::string>>& libraries);

// The options in force, for the scan record: every option by its long name, with defaults.
nlohmann::ordered_json options_json(const ScanOptions& options);

// A size with an optional binary suffix: "5242880", "5M", "512K", "2G" (K = 1024, as in
// find -size). Returns false for anything else or a value beyond 64 bits.
bool parse_size(const std::string& text, std::uint64_t& bytes);

// The FOLDERs in a --files-from list: separated by NUL bytes when the text holds any, else
// by line feeds (a CR before a line feed goes too); empty names are skipped.
std::vector<std::string> split_file_list(const std::string& text);
