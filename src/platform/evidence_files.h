// SPDX-License-Identifier: MIT
// What the scanner asks of the system beyond the walk: a hit's full metadata, its content
// read in large blocks, new files for extracted copies, and who and where the scan ran.
//
// Every function that can fail returns 0 or the system's error number (errno); none throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
// Reads up to `count` bytes at the file's current position; `read` is 0 at its end.
int read_block(const OpenFile& file, unsigned char* buffer, std::size_t count, std::size_t& read);
// Creates `name` inside `folder`, refusing (EEXIST) to touch a file that is already there.
int create_new_file(const std::string& folder, const std::string& name, OpenFile& file);
int write_block(const OpenFile& file, const unsigned char* bytes, std::size_t count);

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
