// SPDX-License-Identifier: MIT
// What libmagic calls a file's first bytes, and which of its descriptions name an encrypted container.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

struct magic_set;

// The word a kind takes when libmagic has no description of its own for the bytes.
extern const char* const no_description;

// Asks libmagic about byte buffers, never about files: the bytes are the ones the scan has
// already read, so no file is opened twice and no access time changes. The database (the
// one `file` uses, or on Windows the one beside the program) is loaded once, when the
// object is made.
class FileKindLookup {
public:
    // Throws std::runtime_error with libmagic's own words when its database cannot be loaded.
    FileKindLookup();
    ~FileKindLookup();
    FileKindLookup(const FileKindLookup&) = delete;
    FileKindLookup& operator=(const FileKindLookup&) = delete;

    // libmagic's description of `bytes`, or no_description when it gives none. Bytes that
    // are not printable come back as \ooo escapes, so the text holds no tab, line feed or
    // byte above 0x7E whatever the file holds. Safe to call from several threads at once.
    std::string describe(const unsigned char* bytes, std::size_t length);

private:
    magic_set* cookie_;
    std::string database_;  // the shipped database's bytes, which libmagic uses in place
    std::mutex mutex_;
};

// One kind of encrypted volume or container as libmagic words it: a description that
// starts with `description_start` and, when `description_part` is not empty, holds that
// text further on.
struct EncryptedContainerKind {
    const char* format;  // the name a person knows it by
    const char* description_start;
    const char* description_part;
};

constexpr std::size_t encrypted_container_kind_count = 5;
extern const EncryptedContainerKind encrypted_container_kinds[encrypted_container_kind_count];

// The table's entry that `description` matches, or null when it names no encrypted container.
const EncryptedContainerKind* find_encrypted_container_kind(const std::string& description);

// The version of libmagic in use ("5.44"), for the scan record and --version.
std::string kind_library_version();
