// SPDX-License-Identifier: MIT
// The live status line on standard error: entries, folders, hits, rate and current folder.
#pragma once

#include <cstdint>
#include <string>

struct ProgressCounts {
    std::uint64_t entries = 0;
    std::uint64_t folders = 0;
    std::uint64_t hits = 0;
    std::uint64_t hashed_bytes = 0;  // bytes of hits read for their hashes or copies so far
};

// The status text, cut to `columns` characters (no limit for 0) by shortening the folder
// from its start; control bytes of the folder show as '?'.
std::string progress_text(const ProgressCounts& counts, double entries_per_second, const std::string& folder,
                          std::size_t columns);

// Redraws the line on a terminal at most a few times a second. Whoever writes anything
// else to the same terminal calls clear() first.
class ProgressLine {
public:
    ProgressLine(int descriptor, bool shown);
    // Cheap when nothing is due: one clock reading.
    void update(const ProgressCounts& counts, const std::string& folder);
    void clear();

private:
    int descriptor_;
    bool shown_;
    bool drawn_ = false;
    double started_;
    double next_draw_;
};
