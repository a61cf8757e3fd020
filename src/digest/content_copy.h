// SPDX-License-Identifier: MIT
// One pass over a hit's whole content: its hashes and, with --extract, a copy in a folder.
#pragma once

#include "digests.h"
#include "file_access.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ContentRequest {
    std::vector<std::string> algorithms;  // empty: no hashes
    std::string extract_folder;           // as given; empty: no copy
    // Which folder that is, as the scanner opened it: a process that opens it again by
    // name (the image walker) must find the same one. Zero: not known yet.
    FolderIdentity extract_identity;
    bool wanted() const { return !algorithms.empty() || !extract_folder.empty(); }
};

// The folder that copies go into, opened once; every copy is made relative to `handle`.
struct CopyFolder {
    OpenFolder handle;
    std::string shown;  // the folder as given, for the copies' names in the records
};

// Opens `request.extract_folder` (never through a link at its end; the folder that
// `request.extract_identity` names when that is known). Returns why not, or empty.
std::string open_extract_folder(const ContentRequest& request, CopyFolder& folder);

// Free space that a copy must leave on the copies' file system: room for the scan's own
// outputs and whatever else the examiner's system writes. A copy that would leave less is
// refused before it starts.
constexpr std::uint64_t copy_free_space_margin = std::uint64_t{256} << 20;

// The suffix of a copy while it is being written; it is renamed to its own name once whole.
constexpr const char* partial_copy_suffix = ".partial";

struct ContentResult {
    std::vector<Digest> hashes;  // empty when the content could not be read to its end
    std::string extracted;       // the copy's name inside the folder, when one was written
    std::string error;           // why the pass failed; empty when it did not
    bool read_failed = false;    // the content itself could not be read (not the copy written)
    bool stopped = false;        // the progress call asked to stop: nothing is complete
    bool copy_failed = false;    // the copy was refused or could not be written (an output failed)
};

// Fills `buffer` with up to `count` bytes from `offset` and returns how many (0 at the end),
// or returns a negative value after setting `error`.
using ContentReader = std::function<long(std::uint64_t offset, unsigned char* buffer, std::size_t count,
                                         std::string& error)>;
// Where the first stretch of data at or after `from` lies, [start, end), as
// next_data_stretch tells it; 0 or the system's error number. What lies before `start` is a
// hole: zeros that are neither read nor written.
using DataMap = std::function<int(std::uint64_t from, std::uint64_t& start, std::uint64_t& end)>;
// Told the bytes done so far, about once per block; returns false when the pass is to stop.
using ContentProgress = std::function<bool(std::uint64_t bytes)>;

struct ContentSource {
    std::uint64_t size = 0;
    // What a copy can take on disk at most: the content's data without its holes.
    std::uint64_t allocated = 0;
    ContentReader reader;
    DataMap data_map;  // may be empty: all of it is read, and blocks of zeros become holes
};

// Reads `source` once, in blocks of content_block_size, feeding the hashes and the copy.
// Holes, and blocks that are all zeros, are not written: the copy keeps them as holes.
// The copy is written as "7.partial" and renamed "7" (or "7.1", "7.2", ... when that name
// is taken) once whole: a file already in the folder is never overwritten, and a copy cut
// short by a crash is named for what it is. A copy cut short by a failure or a stop is
// removed. A copy that would leave less than copy_free_space_margin free is not made: the
// hashes are still taken and the refusal is the error.
ContentResult copy_content(const std::vector<std::string>& algorithms, const CopyFolder* folder, int number,
                           const ContentSource& source, const ContentProgress& progress);
