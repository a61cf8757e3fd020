// SPDX-License-Identifier: MIT
// Test fixture: a fresh temporary folder tree per test, removed when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Bytes that pass the chi-square test (a fixed pseudo-random sequence whose statistic over
// the first 13312 bytes lies well inside the band), followed by more of the same.
std::vector<unsigned char> random_bytes(std::size_t count, std::uint32_t seed = 1);

class TempTree : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Absolute path of `relative` inside the tree ("" for the tree's root), without a
    // trailing slash.
    std::string path(const std::string& relative = "") const;

    void make_folder(const std::string& relative);
    // A file holding exactly `bytes`.
    void write_file(const std::string& relative, const std::vector<unsigned char>& bytes);
    // A file of `size` bytes that starts with `head` and is sparse after it, so that sizes
    // of many GiB cost nothing.
    void write_sparse_file(const std::string& relative, std::uint64_t size,
                           const std::vector<unsigned char>& head);
    // A candidate of `size` bytes: random first bytes, no signature, sparse after them.
    void write_candidate(const std::string& relative, std::uint64_t size = 5242880);
    void make_symlink(const std::string& target, const std::string& relative);
    void make_fifo(const std::string& relative);
    void set_mode(const std::string& relative, unsigned mode);

private:
    std::string root_;
};

// The names a plain readdir gives for `folder`, in its order, without "." and ".."; none
// when the folder cannot be listed. The tests' reference for the order a walk must keep.
std::vector<std::string> listed_names(const std::string& folder);

// Everything that can be read from `descriptor` until its end.
std::string read_to_end(int descriptor);

// Runs `work` in a forked child and returns the text it produced, so that a test can change
// process-wide state (limits, identity) without touching the test program itself. The
// child's exit status must be 0 for the call to succeed (checked with gtest in the parent).
std::string run_forked(const std::function<std::string()>& work);

// Runs `work` in a forked child that has dropped to uid/gid 65534 (when run as root), so
// that permissions bite; the child's stdout text is returned. The child's exit status must
// be 0 for the call to succeed (checked with gtest in the parent).
std::string run_unprivileged(const std::function<std::string()>& work);
