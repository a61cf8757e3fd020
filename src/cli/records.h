// SPDX-License-Identifier: MIT
// What vadrek-scan writes: hits, failures and the closing summary, in each output format.
//
// Each function returns one whole record, ending in its terminator, so that the caller
// writes it with a single write and a stop never leaves half a record behind.
#pragma once

#include "base64_text.h"
#include "options.h"
#include "walk_hooks.h"

#include <cstdint>
#include <string>

struct HitRecord {
    int number;
    const std::string& path;  // bytes, exactly as the walk joined them
    std::uint64_t size;
    double chi_square;
    std::int64_t modified;  // seconds since 1970-01-01 UTC
    // Hits inside a disk image also say where: the partition's offset in the image, the
    // file's metadata address there, and whether it is a deleted file.
    bool in_image = false;
    std::uint64_t partition_offset = 0;
    std::uint64_t inode = 0;
    bool deleted = false;
    // With --identify: the kind in libmagic's words ("data" when it has none); else null.
    const std::string* kind = nullptr;
    // With --headered the class is told, else left out.
    bool with_class = false;
    HitClass hit_class = HitClass::statistic;
    // Standard output is a terminal: control bytes of the path and kind are shown escaped
    // (terminal_safe), and JSON escapes every character that is not ASCII.
    bool for_terminal = false;
};

// Which optional fields every hit of a run carries, so that the CSV header names them.
struct HitFields {
    bool hit_class = false;
    bool kind = false;
};

struct FailureRecord {
    const std::string& path;
    const std::string& reason;
    bool for_terminal = false;  // as for HitRecord
};

struct ScanSummary {
    std::uint64_t folders = 0;
    std::uint64_t files = 0;
    std::uint64_t entries = 0;
    std::uint64_t hits = 0;
    std::uint64_t errors = 0;
    double elapsed_seconds = 0;
    bool finished = true;  // false when a signal stopped the scan
};

// What comes before the first hit: the CSV header, nothing for the other formats.
std::string format_start(OutputFormat format, HitFields fields = {});

// One hit. lines: number, tab, path, " (deleted)" for a deleted file, then a line feed or,
// with `null_terminated`, a NUL. jsonl: {"type":"hit","number":N,"path":P,"size":S,
// "chi_square":X,"modified":T} and a line feed; a hit in an image adds "partition_offset"
// and "inode", and "deleted":true for a deleted file. csv: an RFC 4180 row (CRLF) of number,
// path, size, chi_square, modified.
// A hit's class and kind, when it has them, come last: "class" and "kind" in jsonl and csv;
// in lines a tab and the kind, and " (headered)" after it for a headered hit.
std::string format_hit(OutputFormat format, const HitRecord& hit, bool null_terminated);

// A folder or file that could not be read, for standard output: a JSON object in jsonl,
// nothing in the other formats (they tell failures on standard error only).
std::string format_failure(OutputFormat format, const FailureRecord& failure);

// What ends the output: the summary object in jsonl, nothing in the other formats.
std::string format_end(OutputFormat format, const ScanSummary& summary);

// The standard error line for a failure, "vadrek-scan: PATH: REASON\n". With
// `for_terminal` the path is terminal_safe.
std::string failure_message(const FailureRecord& failure, bool for_terminal);

// `text` with every byte that a terminal would obey instead of showing escaped, so that a
// file name cannot clear the screen, hide text, move the cursor or forge a record: C0
// controls and DEL as \t, \n, \r or \xHH, C1 controls as \u0080 to \u009F when UTF-8
// encoded and as \xHH when raw bytes, and the backslash itself as \\ so that nothing reads
// back two ways. Every other byte, valid UTF-8 or not, is left as it is.
std::string terminal_safe(const std::string& text);

// A moment as RFC 3339 in UTC ("2024-05-01T12:30:00Z"), or an empty text for one outside
// the years 0000 to 9999.
std::string rfc3339_utc(std::int64_t seconds);

