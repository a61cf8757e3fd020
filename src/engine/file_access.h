// The engine's direct calls into the operating system, kept in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads up to `count` bytes from the start of the file at `path` into `buffer` and closes
// the file again. Returns how many bytes were read (fewer at the end of the file or when a
// read fails), or -1 when the file cannot be opened. A file that turned into a pipe or a
// device after it was listed is opened without blocking and never waits for a writer.
long read_file_prefix(const std::string& path, unsigned char* buffer, std::size_t count);

enum class EntryType { folder, regular_file, link, other };

// What the walk needs to know of an entry, from a single metadata query that does not
// follow a symbolic link: its own type and, for a regular file, its
// size in bytes. An entry that no longer exists is `other`; any other failure of the query
// throws boost::filesystem::filesystem_error.
struct EntryFacts {
    EntryType type;
    std::uint64_t size;
};
EntryFacts query_entry(const std::string& path);

// How many folder listings the walk may hold open at once: a share of the process's limit
// on open files, leaving the rest for the display connection, the log files and the file
// under test.
std::size_t open_listing_budget();
