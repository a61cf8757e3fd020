// SPDX-License-Identifier: MIT
// Test fixture: disk images made from temporary trees by tests/support/make_image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Runs make_image with these arguments (see the script's header); fails the test when it
// does not succeed.
void make_image(const std::vector<std::string>& arguments);

// A file's SHA-256 (sha256sum) and modification time, to show that a scan left it alone.
struct FileFingerprint {
    std::string hash;
    std::int64_t modified_seconds = 0;
    long modified_nanoseconds = 0;
    bool operator==(const FileFingerprint& other) const
    {
        return hash == other.hash && modified_seconds == other.modified_seconds &&
               modified_nanoseconds == other.modified_nanoseconds;
    }
};
FileFingerprint fingerprint(const std::string& path);
