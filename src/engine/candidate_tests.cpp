// SPDX-License-Identifier: MIT
// Sector test, chi-square statistic over the first 13312 bytes, and the signature table.
#include "candidate_tests.h"


// Judges bytes and sizes handed in by a caller, doing no reading of its own. The byte sample is
// reduced to one chi-square number, which is then held against a fixed band, while a file's head
// is compared with the table below. The table's order matters, since the search returns its first
// match. Nothing here keeps state between calls.
const FileSignature known_signatures[known_signature_count] = {
    {"header_GZIP:\t", {0x1F, 0x8B, 0x08, 0x00}, 3},
    {"header_RAR:\t", {0x52, 0x61, 0x72, 0x21}, 4},
    {"header_GIF:\t", {0x47, 0x49, 0x46, 0x38}, 4},
    {"header_ZIP:\t", {0x50, 0x4B, 0x03, 0x04}, 4},
    {"header_ZIP:\t", {0x56, 0x69, 0x72, 0x75}, 4},
    {"header_AR:\t", {0x21, 0x3C, 0x61, 0x72}, 4},
    {"header_CAB:\t", {0x4D, 0x53, 0x43, 0x46}, 4},
    {"header_PNG:\t", {0x89, 0x50, 0x4E, 0x47}, 4},
    {"header_JPG:\t", {0xFF, 0xD8, 0xFF, 0xE0}, 4},
    {"header_XEX:\t", {0x58, 0x45, 0x58, 0x32}, 4},
    {"header_ID3:\t", {0x49, 0x44, 0x33, 0x03}, 4},
    {"header_RIFF:\t", {0x52, 0x49, 0x46, 0x46}, 4},
    {"header_PDF:\t", {0x25, 0x50, 0x44, 0x46}, 4},
    {"header_BZ2:\t", {0x42, 0x5A, 0x68, 0x39}, 4},
    {"header_EPI:\t", {0xFD, 0x86, 0xA4, 0xC9}, 4},
};

double chi_square_statistic(const unsigned char* bytes, std::size_t count)
{
    std::size_t histogram[256] = {};
    for (std::size_t position = 0; position < count; ++position)
        ++histogram[bytes[position]];

    double statistic = 0;
    for (std::size_t value = 0; value < 256; ++value) {
        // An empty bin still adds 52, so a sample of zero bytes scores 256 * 52 = 13312, far above
        // the band.
        double difference = static_cast<double>(histogram[value]) - expected_per_value;
        statistic += difference * difference / expected_per_value;
    }
    return statistic;
}

bool statistic_looks_random(double statistic)
{
    // The low bound matters too: perfectly even counts score 0 and are refused.
    return statistic >= random_band_low && statistic <= random_band_high;
}

bool is_sector_multiple(std::uint64_t size)
{
    // The mask works because sector_size is a power of two: 1536 & 511 is 0, 1537 & 511 is 1. Size
    // 0 passes.
    return (size & (sector_size - 1)) == 0;
}

const FileSignature* matching_signature(const unsigned char* head, std::size_t count)
{
    for (const FileSignature& signature : known_signatures) {
        // Checking the length first keeps the loop from reading past the head; with three bytes,
        // only the entry comparing three can match.
        bool matches = signature.compared <= count;
        for (std::size_t position = 0; matches && position < signature.compared; ++position)
            matches = head[position] == signature.bytes[position];
        if (matches)
            return &signature;
    }
    return nullptr;
}
