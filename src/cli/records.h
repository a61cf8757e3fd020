// SPDX-License-Identifier: MIT
// What vadrek-scan writes: the scan record, hits, failures and the closing summary, in each
// output format.
//
// Each function returns one whole record, ending in its terminator, so that the caller
// writes it with a single write and a stop never leaves half a record behind.
#pragma once

#include "digests.h"
#include "evidence_files.h"
#include "image_hit.h"
#include "json_bytes.h"
#include "options.h"
#include "system_facts.h"
#include "walk_hooks.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct HitRecord {
    int number;
    const std::string& path;  // bytes, exactly as the walk joined them
    std::uint64_t size;
    double chi_square;
    std::int64_t modified;  // seconds since 1970-01-01 UTC
    // With --identify: the kind in libmagic's words ("data" when it has none); else null.
    const std::string* kind = nullptr;
    HitClass hit_class = HitClass::statistic;
    // Standard output is a terminal: control bytes of the path and kind are shown escaped
    // (terminal_safe), and JSON escapes every character that is not ASCII.
    bool for_terminal = false;
    // A hit in a folder: its metadata from the system (null when it could not be read),
    // and the hashes and copy made of it.
    const FileDetails* file = nullptr;
    std::vector<Digest> hashes = {};
    std::string extracted = {};
    std::string content_error = {};
    // A hit inside a disk image: everything the image tells of it (hashes and copy included).
    const ImageHit* image = nullptr;
    // Only the lines format: whether the class is told after the kind.
    bool with_class = false;
    std::uint32_t modified_nanoseconds = 0;  // the fraction of `modified`'s second
};

// The class a hit is listed under: "statistic", "headered" or "volume".
const char* hit_class_name(const HitRecord& hit);

struct FailureRecord {
    const std::string& path;
    const std::string& reason;
    const char* kind = "";  // what failed: "folder_unreadable", "image_damaged", ...
    bool for_terminal = false;  // as for HitRecord
};

// How the scan was made, for the first JSONL record and --record.
struct ScanRecord {
    std::string version;
    std::vector<std::pair<std::string, std::string>> libraries;  // name, version ("" when not used)
    ordered_json options;
    std::vector<std::string> folders;  // absolute
    struct Image {
        std::string path;  // absolute
        // The media's size in bytes: the file's (or device's) size for a raw image, the
        // set's media size for an EnCase set once --verify-image read it; unknown else.
        std::uint64_t size = 0;
        bool size_known = false;
        // {"scheme", "partitions", "unpartitioned"} as the image walker read it; null when
        // the image could not be read.
        ordered_json partition_layout;
        ordered_json verification;  // null without --verify-image (image_verification.h)
    };
    std::vector<Image> images;
    std::string host;
    std::string user;
    FileTime started;
    // The same moment in this machine's own zone, "2024-05-01T14:30:00+02:00": the zone of
    // the start time that the --html report gives as local time. Empty when unknown.
    std::string started_local;
    std::vector<std::string> command_line;  // every argument as given, the program's name first
    SystemIdentity system;
    std::string commit;     // the source's commit the program was built from, or "unknown"
    std::string time_zone;  // the zone of local times on evidence
    CaseFields case_fields;
};

struct ScanSummary {
    std::uint64_t folders = 0;
    std::uint64_t files = 0;
    std::uint64_t entries = 0;
    std::uint64_t hits = 0;
    std::uint64_t errors = 0;
    double elapsed_seconds = 0;
    bool finished = true;  // false when a signal stopped the scan
    FileTime ended;
    GateCounts gates;
    std::map<std::string, std::uint64_t> error_kinds;
};

// The names of every field of a hit, in order: the CSV header's columns and the JSONL
// keys after "type". Folders and images have the same ones; a field that does not apply is
// null in JSONL and empty in CSV.
const std::vector<std::string>& hit_field_names();

// What comes before the first hit: the scan record in jsonl, the CSV header in csv.
std::string format_start(OutputFormat format, const ScanRecord& record);

// One hit. lines: number, tab, path, " (deleted)" for a deleted file, a tab and the kind
// with --identify (" (headered)" after a headered hit's kind), then a line feed or, with
// `null_terminated`, a NUL; nothing is quoted. jsonl: {"type":"hit", every field}. csv: an
// RFC 4180 row (CRLF) of every field.
std::string format_hit(OutputFormat format, const HitRecord& hit, bool null_terminated);

// A folder or file that could not be read, for standard output: a JSON object in jsonl,
// nothing in the other formats (they tell failures on standard error only).
std::string format_failure(OutputFormat format, const FailureRecord& failure);

// What ends the output: the summary object in jsonl, nothing in the other formats.
std::string format_end(OutputFormat format, const ScanSummary& summary);

// The objects themselves, for --record and the evidence report.
ordered_json scan_record_json(const ScanRecord& record);
ordered_json summary_json(const ScanSummary& summary);
ordered_json hit_json(const HitRecord& hit);

// The standard error line for a failure, "vadrek-scan: PATH: REASON\n". With
// `for_terminal` the path is terminal_safe.
std::string failure_message(const FailureRecord& failure, bool for_terminal);

// `text` with every byte that a terminal would obey instead of showing escaped, so that a
// file name cannot clear the screen, hide text, move the cursor or forge a record: C0
// controls and DEL as \t, \n, \r or \xHH, C1 controls as \u0080 to \u009F when UTF-8
// encoded and as \xHH when raw bytes, characters that reorder or hide the text around them
// (hidden_character_at) as \u202e, and the backslash itself as \\ so that nothing reads
// back two ways. Every other byte, valid UTF-8 or not, is left as it is.
std::string terminal_safe(const std::string& text);

