// SPDX-License-Identifier: MIT
// What a scan tells the program that runs it: hits, decisions and failures, as values.
//
// The contract between the engine and whoever shows its results (the window, the
// command-line scanner, the decision logs):
//  - keep_going is called once per entry, before anything is done with it. Returning false
//    stops the scan: it unwinds at once and returns WalkEnd::stopped. Nothing in the engine
//    ends the process.
//  - on_hit is called for each candidate, in the order found, with its number; numbers run
//    on across every scan that shares one WalkTally.
//  - on_decision receives every decision of the candidate tests and every failure of the
//    walk, in the order they happen (a hit's own decision comes right after on_hit). A
//    failure belongs to its entry or folder; the scan goes on after it.
//  - The engine catches nothing that a hook throws: an exception from a hook passes through
//    the scan to its caller, and the scan's open folders are closed on the way.
//  - Paths are byte strings, exactly as the scan joined them; they exist to be shown and
//    logged, never to reach a file again.
#pragma once

#include "candidate_tests.h"
#include "file_access.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What was known of a regular file when it was tested.
struct FileFacts {
    std::uint64_t size = 0;
    std::int64_t modified = 0;        // seconds since 1970-01-01 UTC
    std::uint64_t inode = 0;          // the file's metadata address
    std::uint64_t partition_offset = 0;  // disk images: bytes from the image's start
    bool deleted = false;             // disk images: an unallocated file still readable
    std::uint32_t modified_nanoseconds = 0;  // the fraction of `modified`'s second
};

// How a hit was recognised.
enum class HitClass {
    statistic,  // the chi-square test over its first bytes, and no known signature
    headered,   // named by WalkHooks::container_kind as an encrypted container
};

struct Hit {
    int number;
    const std::string& path;
    const FileFacts& facts;
    double chi_square;
    HitClass hit_class;
    // The first bytes of the file (at most sample_size), as the tests read them.
    const unsigned char* sample;
    std::size_t sample_length;
    const std::string& kind;  // container_kind's answer for a headered hit, else empty
};

enum class DecisionKind {
    sector_test,           // size, passed
    chi_square_test,       // statistic, passed
    signature_test,        // signature: the matching entry, or null for none
    chi_square_unreadable, // error: the file would not open for its sample
    signature_unreadable,  // error: the file would not open for its signature (direct calls only)
    folder_failed,         // error: a folder's listing would not open, or broke off
    file_failed,           // error: a file listed as a regular file could not be queried,
                           // or telling its hit failed
    entry_failed,          // error: an entry of a type the listing did not tell could not
                           // be queried, so neither walking nor testing it could be decided
    link_unreachable,      // error: a link's target could not be looked up (WalkOptions)
    partition_unreadable,  // error: no file system could be opened in a disk image's partition;
                           // path "IMAGE:pN", size the partition's length
    uncovered_file_system, // error: a disk image's partition table leaves out the file system
                           // at the image's start, which is walked as "IMAGE:p0" all the same
    hit,                   // hit_number; the last kind, as the image walker's lines assume
};

struct Decision {
    DecisionKind kind;
    const std::string& path;
    std::uint64_t size = 0;
    double statistic = 0;
    bool passed = false;
    const FileSignature* signature = nullptr;
    int error = 0;  // the system's error number
    int hit_number = 0;
    // For a failure: the entry is gone, or is no longer what the listing said (removed,
    // renamed, turned into a link or a pipe) since it was listed. A live tree changes; a
    // caller may tell this apart from a failure to read what is there. Not counted in
    // WalkTally::errors.
    bool vanished = false;
};

// Whether a failure's error number says that the entry changed since it was listed rather
// than that it could not be read.
bool changed_since_listing(int error);

// How many files each gate turned away, in the gates' order. A file that a later class
// still takes (a headered hit after the statistic said no) is counted at its gate all the same.
struct GateCounts {
    std::uint64_t below_floor = 0;
    std::uint64_t excluded_size = 0;
    std::uint64_t not_sector_multiple = 0;
    std::uint64_t not_random = 0;
    std::uint64_t signature = 0;
};

// Counts over one or more scans; a caller that scans several folders passes the same tally
// to each, so that hit numbers run on.
struct WalkTally {
    std::uint64_t folders = 0;  // folders entered, the chosen one included
    std::uint64_t files = 0;    // regular files met
    std::uint64_t entries = 0;  // entries listed (each one pumped)
    std::uint64_t errors = 0;   // failures told to on_decision, vanished entries left out
    int hits = 0;
    GateCounts gates;
};

struct WalkProgress {
    const WalkTally& tally;
    const std::string& folder;  // the folder whose entry comes next
};

class DecisionObserver {
public:
    virtual ~DecisionObserver() = default;
    virtual void on_decision(const Decision&) {}
};

class WalkHooks : public DecisionObserver {
public:
    virtual bool keep_going(const WalkProgress&) { return true; }
    virtual void on_hit(const Hit&) = 0;
    // Asked only when WalkOptions::ask_container_kind is set, for each file past the size
    // gates that the statistic or the signature table turned away, with its first bytes.
    // A non-empty answer makes the file a headered hit.
    virtual std::string container_kind(const unsigned char*, std::size_t) { return {}; }
};

constexpr std::uint64_t excluded_size = 13107200;    // never a candidate, whatever its bytes
constexpr std::uint32_t release_min_size = 5242880;  // 5 MiB
constexpr std::uint32_t low_min_size = 19456;        // 19 KiB, every other build mode

struct WalkOptions {
    std::uint64_t min_size = release_min_size;
    // Looks up each link's target (never walking or testing it) so that a link whose target
    // cannot be reached is told as link_unreachable; the decision logs want that line.
    bool look_up_link_targets = false;
    // Never enters a folder on another file system than the chosen folder's.
    bool one_file_system = false;
    // Asks WalkHooks::container_kind about files the statistic turned away.
    bool ask_container_kind = false;
    // Entries whose name matches one of these shell patterns (fnmatch, no flags) are
    // skipped: neither pumped, counted, walked nor tested.
    std::vector<std::string> exclude;
    // The same for patterns matched against an entry's path below the chosen folder
    // ("sub/deeper/x.bin"; below the file system's root in a disk image).
    std::vector<std::string> exclude_paths;
    // Folders never entered, whatever their name: the scanner's own output folder, which
    // its copies of hits fill while the walk runs.
    std::vector<FolderIdentity> skipped_folders;
    // Threads making the walk's requests, the walk's own included. With more than one, the
    // others query entries and read file heads ahead of the walk, so that many requests wait
    // on a slow disk or network at once; the walk's outcome, its hooks' calls and their
    // order stay exactly those of one thread.
    unsigned jobs = 1;
    // What the walk puts between a folder's path and an entry's name: the system's own
    // separator ("\\" on Windows), or "/" for a program that shows every path in the
    // generic form.
    char separator = path_separator;
};

enum class WalkEnd { finished, stopped };
