// SPDX-License-Identifier: MIT
// The three yes/no tests that make a file a candidate encrypted container.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint64_t sector_size = 512;
constexpr std::size_t sample_size = 13312;  // 26 sectors
constexpr double expected_per_value = 52;   // sample_size / 256
constexpr double random_band_low = 163;     // both bounds inclusive
constexpr double random_band_high = 373;

struct FileSignature {
    const char* debug_label;
    unsigned char bytes[4];
    std::size_t compared;  // leading bytes compared; the rest are ignored
};

constexpr std::size_t known_signature_count = 15;
extern const FileSignature known_signatures[known_signature_count];

// Pearson's chi-square statistic of the byte values against equally likely values, for a
// sample of which `count` bytes (at most sample_size) could be read; the missing
// positions fall in no bin, and the expected count stays expected_per_value.
double chi_square_statistic(const unsigned char* bytes, std::size_t count);

bool statistic_looks_random(double statistic);

// Whether a size is a whole number of sectors: its nine lowest bits are zero.
bool is_sector_multiple(std::uint64_t size);

// The first entry of known_signatures that the first `count` bytes of a file match, or
// null; a position past the end of the bytes matches nothing.
const FileSignature* matching_signature(const unsigned char* head, std::size_t count);
