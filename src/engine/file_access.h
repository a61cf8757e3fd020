// The engine's direct calls into the operating system, kept in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Reads up to `count` bytes from the start of the file at `path` into `buffer` and closes
// the file again. Returns how many bytes were read (fewer at the end of the file or when a
// read fails), or -1 when the file cannot be opened. A file that turned into a pipe or a
// device after it was listed is opened without blocking and never waits for a writer.
long read_file_prefix(const std::string& path, unsigned char* buffer, std::size_t count);

// How many folder listings the walk may hold open at once: a share of the process's limit
// on open files, leaving the rest for the display connection, the log files and the file
// under test.
std::size_t open_listing_budget();

// An entry's own type: a symbolic link is never followed. `unknown` comes only from a
// listing on a file system that does not tell types; query_entry then gives the answer.
enum class EntryType { folder, regular_file, link, other, unknown };

// What the walk needs to know of an entry, from a single metadata query that does not
// follow a symbolic link: its own type and, for a regular file, its size in bytes. An
// entry that no longer exists is `other`; any other failure of the query throws
// boost::filesystem::filesystem_error.
struct EntryFacts {
    EntryType type;
    std::uint64_t size;
};
EntryFacts query_entry(const std::string& path);

struct ListingEntry {
    std::string name;
    EntryType type;
};

struct OpenListing;
struct ListingCloser {
    void operator()(OpenListing* listing) const;
};
// An open folder listing; it closes when it goes out of scope.
using FolderListing = std::unique_ptr<OpenListing, ListingCloser>;

// The listing takes the type of each entry from the folder itself, so a walk learns which
// entries are folders and which are files without a query per entry. Without follow_link a
// folder that has been replaced by a symbolic link since its parent was listed is refused,
// so a walk never goes through a link. Failures arrive as
// boost::filesystem::filesystem_error, with the system's reason.
FolderListing open_folder_listing(const std::string& folder, bool follow_link);
// Takes the next entry, skipping "." and "..". Returns false at the end of the listing.
bool next_listing_entry(OpenListing& listing, ListingEntry& entry);
