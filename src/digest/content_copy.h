// SPDX-License-Identifier: MIT
// One pass over a hit's whole content: its hashes and, with --extract, a copy in a folder.
#pragma once

#include "digests.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ContentRequest {
    std::vector<std::string> algorithms;  // empty: no hashes
    std::string extract_folder;           // empty: no copy
    bool wanted() const { return !algorithms.empty() || !extract_folder.empty(); }
};

struct ContentResult {
    std::vector<Digest> hashes;  // empty when the content could not be read to its end
    std::string extracted;       // the copy's name inside the folder, when one was written
    std::string error;           // why the pass failed; empty when it did not
    bool read_failed = false;    // the content itself could not be read (not the copy written)
};

// Fills `buffer` with up to `count` bytes from `offset` and returns how many (0 at the end),
// or returns a negative value after setting `error`.
using ContentReader = std::function<long(std::uint64_t offset, unsigned char* buffer, std::size_t count,
                                         std::string& error)>;
// Told the bytes done so far, about once per block.
using ContentProgress = std::function<void(std::uint64_t bytes)>;

// Reads `size` bytes through `reader` once, in blocks of content_block_size, feeding the
// hashes and the copy. The copy is named after `number` ("7"), or "7.1", "7.2", ... when
// that name is taken: a file already in the folder is never overwritten. A copy cut short
// by a failure stays, named in the result beside the error.
ContentResult copy_content(const ContentRequest& request, int number, std::uint64_t size,
                           const ContentReader& reader, const ContentProgress& progress);
