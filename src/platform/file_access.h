// SPDX-License-Identifier: MIT
// The engine's calls into the operating system, kept in one place: folders and files are
// reached by handle, never by a path built from names.
//
// Every function returns 0 or the system's error number (errno); none throws. Where the
// system has more reasons than the C library has numbers (Windows), the platform adds its
// own numbers, and describe_system_error gives the text of every one.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#if defined(_WIN32)
// A HANDLE, as NtCreateFile gives it; a null handle is none.
using NativeFolderHandle = void*;
constexpr NativeFolderHandle no_folder_handle = nullptr;
// An entry replaced under the walk; Windows' C library has no number for it.
#if !defined(ESTALE)
#define ESTALE 116
#endif
// The separator of the paths the walk joins and shows.
constexpr char path_separator = '\\';
#else
using NativeFolderHandle = int;  // a file descriptor
constexpr NativeFolderHandle no_folder_handle = -1;
constexpr char path_separator = '/';
#endif

// Whether `byte` ends a path's folder part ("/" everywhere; "\\" too on Windows).
bool is_path_separator(char byte);

// An open folder handle; it closes when it goes out of scope.
class OpenFolder {
public:
    OpenFolder() = default;
    explicit OpenFolder(NativeFolderHandle descriptor) : descriptor_(descriptor) {}
    OpenFolder(OpenFolder&& other) noexcept : descriptor_(other.descriptor_)
    {
        other.descriptor_ = no_folder_handle;
    }
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder() { close(); }

    bool is_open() const { return descriptor_ != no_folder_handle; }
    NativeFolderHandle descriptor() const { return descriptor_; }
    void close();

private:
    NativeFolderHandle descriptor_ = no_folder_handle;
};

// Which folder a handle names, to check that a folder reopened by ".." is the same one.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderIdentity& other) const
    {
        return device == other.device && inode == other.inode;
    }
};

// The folder the person chose: opened by its path, through a link if it is one.
int open_chosen_folder(const std::string& path, OpenFolder& folder);
// A subfolder, relative to its parent's handle; a subfolder that has become a link is
// refused (ELOOP), one that has become something else gives ENOTDIR.
int open_subfolder(const OpenFolder& parent, const std::string& name, OpenFolder& folder);
// The parent of an open folder: by its ".." entry where the system has one, else by the
// parent's identity (its file id, on the child's volume). The caller checks the identity
// of what was opened either way.
int open_parent_folder(const OpenFolder& child, const FolderIdentity& parent_identity, OpenFolder& parent);
int identify_folder(const OpenFolder& folder, FolderIdentity& identity);

// An entry's own type: a symbolic link is never followed. `unknown` comes only from a
// listing on a file system that does not tell types; query_entry then gives the answer.
enum class EntryType { folder, regular_file, link, other, unknown };

struct EntryFacts {
    EntryType type = EntryType::unknown;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // seconds since 1970-01-01 UTC
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t owner = 0;
    // Windows: a cloud placeholder whose content is not on this disk. Opening or reading it
    // would download it, so it is never opened.
    bool content_elsewhere = false;
    std::uint32_t modified_nanoseconds = 0;  // the fraction of `modified`'s second
};

// One metadata query of `name` in `folder`, not following a link.
int query_entry(const OpenFolder& folder, const std::string& name, EntryFacts& facts);
// Looks a link's target up (following it) without using the answer.
int look_up_link_target(const OpenFolder& folder, const std::string& name);

// Opens the regular file `name` in `folder` without following a link, without blocking on
// a pipe or a device, without becoming its controlling terminal and without updating its
// access time where the process may ask for that; reads up to `count` bytes from its start
// into `buffer` and closes it. `read` gets the number of bytes read (fewer at the end of
// the file or when a read fails). Returns ELOOP when the entry is a link now, and
// ESTALE when the open entry is no longer the regular file `expected` describes (turned
// into a pipe, or replaced); in both cases nothing was read.
int read_file_head(const OpenFolder& folder, const std::string& name, const EntryFacts& expected,
                   unsigned char* buffer, std::size_t count, std::size_t& read);
// The same for a file named by a path, for callers that test a single file.
int read_file_head_at(const std::string& path, unsigned char* buffer, std::size_t count,
                      std::size_t& read);

// How many folder listings a walk may hold open at once: a share of the process's limit on
// open files, leaving the rest for the caller's own files and the file under test.
std::size_t open_listing_budget();
// Test seam: lowers open_listing_budget() to at most `most` (0: no lowering), for systems
// whose own limit a test cannot lower.
void limit_open_listings(std::size_t most);

// The text for an error number this layer returned, as strerror gives it for the C
// library's own numbers.
std::string describe_system_error(int error);

struct ListingEntry {
    std::string name;
    EntryType type = EntryType::unknown;
    // Set by listings that give each entry's size, times and identity too (Windows): then
    // `facts` stands for query_entry's answer and the entry costs no query.
    bool facts_known = false;
    EntryFacts facts;
};

// Reads a folder's entries through its handle, in the order the file system gives them,
// each with the type the folder records for it ("." and ".." left out). The folder must
// stay open while the listing is read.
class FolderListing {
public:
    explicit FolderListing(const OpenFolder& folder);
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // Takes the next entry into `entry`; `ended` is set at the end of the listing.
    int next(ListingEntry& entry, bool& ended);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether `name` matches the shell pattern `pattern` (*, ?, [...], no special meaning for
// a leading dot or "/").
bool name_matches_pattern(const std::string& name, const std::string& pattern);

// How many times the calling thread has waited so far (for the disk, the network, a lock):
// a count that grows only while requests cannot be answered from memory. 0 where the
// system does not tell.
std::uint64_t waits_of_this_thread();

// Runs `start`, which starts threads, with every signal blocked in the calling thread, and
// then restores its mask: the threads started keep every signal blocked for good, so that a
// signal sent to the process reaches the threads that handle it (the main thread, the stop
// watchdog), never a worker. A signal that comes meanwhile waits and is taken afterwards.
void start_threads_without_signals(const std::function<void()>& start);

// Test seam: makes every listing report its entries' types as unknown, as ISO 9660, UDF and
// some network file systems do, so that tests can walk a tree as such a listing gives it.
void mask_listing_types(bool masked);
