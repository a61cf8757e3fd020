// SPDX-License-Identifier: MIT
// The size gates and the candidate tests on one regular file, shared by every kind of walk.
#pragma once

#include "walk_hooks.h"

#include <cstddef>
#include <string>

// Where a file's first bytes come from: a file opened by the folder walk, a file inside a
// disk image. read_sample fills up to `count` bytes and returns how many it read, or
// returns a negative value after setting `error` when the file cannot be read at all
// (changed_since_listing(error) when it became a link or a pipe, or went). It returns
// sample_gone when there is no file to test and nothing to tell (a deleted file whose
// blocks are lost), and sample_replaced when another regular file has taken the entry's name since it was
// queried (editors and copying tools replace files so): that file is to be checked afresh.
class SampleSource {
public:
    static constexpr long sample_gone = -2;
    static constexpr long sample_replaced = -3;
    virtual ~SampleSource() = default;
    virtual long read_sample(unsigned char* buffer, std::size_t count, int& error) = 0;
};

// The two size gates, before any test: the excluded size, and the size floor.
bool passes_size_gates(std::uint64_t size, const WalkOptions& options);

// Applies, in their fixed order, the excluded size, the size floor, the sector test, the
// chi-square test and the signature test to a file of `facts.size` bytes, each stopping
// the file at its first "no"; the sample is read only once the size gates and the sector
// test have passed. Tells each decision and a hit to `hooks`, and counts into `tally`.
// Returns true, with nothing told after the sector test, when the source found the file
// replaced (SampleSource::sample_replaced).
bool check_candidate(const std::string& path, const FileFacts& facts, SampleSource& source,
                     const WalkOptions& options, WalkTally& tally, WalkHooks& hooks);

// The two reading tests on their own, for a caller that tests a single file by its path:
// each opens the file itself (never through a link), reads what it needs, closes it, and
// tells its decision, or that the file would not open, to `observer`.
bool looks_random(const std::string& path, DecisionObserver& observer);
bool has_known_signature(const std::string& path, DecisionObserver& observer);
