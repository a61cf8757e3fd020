// SPDX-License-Identifier: MIT
// Hashes of a hit's whole content (sha256, sha1, md5), several at once over one read.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct Digest {
    std::string algorithm;  // as named on the command line: "sha256", "sha1", "md5"
    std::string hex;        // lower-case hexadecimal
};

// The algorithms the scanner offers, in the order they are listed.
const std::vector<std::string>& digest_algorithms();
bool is_digest_algorithm(const std::string& name);

// The bytes that vadrek-scan reads for a hash at once: large enough that the reading costs
// little more than the hashing itself.
constexpr std::size_t content_block_size = 1 << 20;

// Feeds the same bytes to each chosen algorithm. The names must be ones that
// is_digest_algorithm accepts.
class Digests {
public:
    explicit Digests(const std::vector<std::string>& algorithms);
    ~Digests();
    Digests(const Digests&) = delete;
    Digests& operator=(const Digests&) = delete;

    void add(const unsigned char* bytes, std::size_t count);
    // The results, in the order the algorithms were given; the object is spent after it.
    std::vector<Digest> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// `count` bytes as lower-case hexadecimal, two digits a byte.
std::string hex_text(const unsigned char* bytes, std::size_t count);

// The version of the library that computes the hashes, for the scan record.
std::string digest_library_version();
