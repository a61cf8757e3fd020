// SPDX-License-Identifier: MIT
// What the scanner asks of the system beyond the walk: a hit's full metadata, its content
// read in large blocks, new files for extracted copies, and who and where the scan ran.
//
// Every function that can fail returns 0 or the system's error number (errno); none throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_access.h"

// A moment with nanoseconds; `known` is false where the file system keeps no such time.
struct FileTime {
    bool known = false;
    std::int64_t seconds = 0;  // since 1970-01-01 UTC
    std::uint32_t nanoseconds = 0;
};

struct FileDetails {
    FileTime accessed;
    FileTime changed;   // the metadata's last change
    FileTime born;      // creation, where the file system records it
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0;  // permission bits with set-id and sticky bits (07777)
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::uint64_t allocated = 0;  // bytes the file system holds for it (less than size when sparse)
    std::uint64_t links = 1;      // names of the same file
    // Where owners are security identifiers (Windows): their text ("S-1-5-21-..."; empty when
    // unreadable) in place of `owner` and `group`, and access lists in place of a mode.
    bool owner_is_sid = false;
    std::string owner_sid;
    std::string group_sid;
};

// One query of the file at `path`, never following a link at its end.
int query_file_details(const std::string& path, FileDetails& details);

#if defined(_WIN32)
// A HANDLE, as CreateFileW gives it; a null handle is none.
using NativeFileHandle = void*;
constexpr NativeFileHandle no_file_handle = nullptr;
#else
using NativeFileHandle = int;  // a file descriptor
constexpr NativeFileHandle no_file_handle = -1;
#endif

// A file open for reading or for writing; it closes when it goes out of scope.
class OpenFile {
public:
    OpenFile() = default;
    OpenFile(OpenFile&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = no_file_handle; }
    OpenFile& operator=(OpenFile&&) = delete;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();

    bool is_open() const { return descriptor_ != no_file_handle; }
    NativeFileHandle descriptor() const { return descriptor_; }
    void adopt(NativeFileHandle descriptor) { descriptor_ = descriptor; }

private:
    NativeFileHandle descriptor_ = no_file_handle;
};

// Opens the regular file at `path` for reading, never through a link at its end, and
// without updating its access time where the process may ask for that. A file whose device
// and inode are not `expected_device` and `expected_inode` (when those are not 0) is
// refused with ESTALE: it was replaced since the walk met it.
int open_file_to_read(const std::string& path, std::uint64_t expected_device, std::uint64_t expected_inode,
                      OpenFile& file);
// Reads up to `count` bytes at `offset`; `read` is 0 at the file's end.
int read_block_at(const OpenFile& file, std::uint64_t offset, unsigned char* buffer, std::size_t count,
                  std::size_t& read);
// Where the first stretch of data at or after `from` lies: [`start`, `end`). Only a hole is
// left when `start` comes out as `size`. Where the file system keeps no map of its holes,
// the whole rest is data.
int next_data_stretch(const OpenFile& file, std::uint64_t from, std::uint64_t size, std::uint64_t& start,
                      std::uint64_t& end);

// The folder that copies of hits go into (--extract), opened once by its path, never
// through a link at its end. With `expected`, a folder that is not that one (by device and
// inode) is refused with ESTALE: a second process that opens the folder its parent opened
// gets the same folder or none.
int open_copy_folder(const std::string& path, const FolderIdentity* expected, OpenFolder& folder);
// Creates `name` inside `folder`, refusing (EEXIST) to touch any entry already there, a link
// included. The file may be renamed or removed through `rename_copy` and `remove_copy`.
int create_copy(const OpenFolder& folder, const std::string& name, OpenFile& file);
// Renames the copy `file`, created as `from` in `folder`, to `to`; EEXIST when `to` is taken
// (nothing is ever replaced).
int rename_copy(const OpenFolder& folder, OpenFile& file, const std::string& from, const std::string& to);
int remove_copy(const OpenFolder& folder, OpenFile& file, const std::string& name);
// Bytes that an unprivileged writer may still use on the folder's file system.
int free_space_in(const OpenFolder& folder, std::uint64_t& bytes);
// Writes all of `bytes` at `offset`; a stretch never written stays a hole where the file
// system keeps holes (prepare_sparse_copy first, on systems that need to be told).
int write_block_at(const OpenFile& file, std::uint64_t offset, const unsigned char* bytes, std::size_t count);
int prepare_sparse_copy(const OpenFile& file);
// Sets the file's length, ending it with a hole when that is longer than what was written.
int set_file_size(const OpenFile& file, std::uint64_t size);

// The size of the file at `path`, following links (an image may be given through one).
int file_size_at(const std::string& path, std::uint64_t& size);
// `path` made absolute against the working folder, its bytes otherwise untouched (no link
// resolved, nothing normalised).
std::string absolute_path(const std::string& path);
// Whether `path` names an existing regular file (through links): a hint for a person who
// gave an image where a folder was expected.
bool is_regular_file_at(const std::string& path);
std::string host_name();
// The name of the effective user, or its number when the system has no name for it.
std::string user_name();
// The current moment, UTC.
FileTime now_utc();
