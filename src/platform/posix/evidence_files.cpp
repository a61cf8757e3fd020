// SPDX-License-Identifier: MIT
// POSIX implementation of the scanner's evidence calls: statx, plain reads and exclusive creates.
#include "evidence_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cstdio>

#if !defined(O_NOATIME)
// Queries and reads source files, and makes copies in a folder held by handle. For reading,
// open_file_to_read checks that the file is the expected one, next_data_stretch finds where data
// lies and read_block_at fetches it. For a copy, open_copy_folder gives the handle under which
// create_copy, rename_copy and remove_copy work by name, while write_block_at and set_file_size
// fill the OpenFile that create_copy hands its descriptor to. The calls that return int give 0 or
// an errno.
#define O_NOATIME 0
#endif

namespace {

// O_NOFOLLOW refuses a link only as the last part of the path; links among the folders before it
// are still followed. O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
constexpr int read_flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// O_EXCL makes an existing name fail with EEXIST, so no file is ever overwritten or cut short by
// the open.
constexpr int create_flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
constexpr int copy_folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::uint64_t stat_block_size = 512;  // the unit of st_blocks and stx_blocks
constexpr mode_t created_mode = 0644;
constexpr std::uint32_t permission_bits = 07777;

int open_retrying(const char* path, int flags, mode_t mode = 0)
{
    int descriptor;
    do
        descriptor = ::open(path, flags, mode);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

#if defined(STATX_BASIC_STATS)
// `known` comes from the answer's mask: a file system that records no birth time leaves that bit
// clear, and the stamp then means nothing.
FileTime time_of(const struct statx_timestamp& stamp, bool known)
{
    return FileTime{known, static_cast<std::int64_t>(stamp.tv_sec), stamp.tv_nsec};
}
#endif

FileTime time_of(const struct timespec& stamp)
{
    return FileTime{true, static_cast<std::int64_t>(stamp.tv_sec), static_cast<std::uint32_t>(stamp.tv_nsec)};
}

}  // namespace

int query_file_details(const std::string& path, FileDetails& details)
{
#if defined(STATX_BASIC_STATS)
    struct statx extended {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME,
                &extended) == 0) {
        details.accessed = time_of(extended.stx_atime, extended.stx_mask & STATX_ATIME);
        details.changed = time_of(extended.stx_ctime, extended.stx_mask & STATX_CTIME);
        details.born = time_of(extended.stx_btime, extended.stx_mask & STATX_BTIME);
        details.owner = extended.stx_uid;
        details.group = extended.stx_gid;
        // Drops the file type but keeps set-user-ID, set-group-ID and sticky: 0100644 becomes
        // 0644, 0104755 becomes 04755.
        details.mode = extended.stx_mode & permission_bits;
        // Joined into one number in the form of st_dev, which open_file_to_read compares with.
        details.device = makedev(extended.stx_dev_major, extended.stx_dev_minor);
        details.inode = extended.stx_ino;
        details.size = extended.stx_size;
        // The unit is 512 bytes whatever the file system's own block size: 8 blocks are 4096
        // bytes. A sparse file can have less allocated than its size.
        details.allocated = extended.stx_blocks * stat_block_size;
        details.links = extended.stx_nlink;
        return 0;
    }
    // Only a missing system call leads to lstat; any other error is about the path and is the
    // answer.
    if (errno != ENOSYS)
        return errno;
#endif
    // Systems without statx: no birth time.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return errno;
    details.accessed = time_of(status.st_atim);
    details.changed = time_of(status.st_ctim);
    details.born = FileTime{};
    details.owner = status.st_uid;
    details.group = status.st_gid;
    details.mode = status.st_mode & permission_bits;
    details.device = status.st_dev;
    details.inode = status.st_ino;
    details.size = static_cast<std::uint64_t>(status.st_size);
    details.allocated = static_cast<std::uint64_t>(status.st_blocks) * stat_block_size;
    details.links = status.st_nlink;
    return 0;
}

OpenFile::~OpenFile()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

// An expected device or inode of 0 is not compared. ESTALE means that the path now leads to
// something other than the regular file expected.
int open_file_to_read(const std::string& path, std::uint64_t expected_device, std::uint64_t expected_inode,
                      OpenFile& file)
{
    // Any failure with O_NOATIME, not just a refusal of that flag, leads to a plain open, whose
    // error is the one reported.
    int descriptor = O_NOATIME != 0 ? open_retrying(path.c_str(), read_flags | O_NOATIME) : -1;
    if (descriptor < 0)
        descriptor = open_retrying(path.c_str(), read_flags);
    if (descriptor < 0)
        return errno;
    // Handed over before the checks, so that OpenFile's destructor closes the descriptor on the
    // error returns too.
    file.adopt(descriptor);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return ESTALE;
    if ((expected_device != 0 && status.st_dev != expected_device) ||
        (expected_inode != 0 && status.st_ino != expected_inode))
        return ESTALE;
    // Reads of a regular file do not block; the flag was only for the open.
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return 0;
}

// Fewer bytes than asked for is a success, and 0 means the end of the file. On an error `read`
// keeps its old value.
int read_block_at(const OpenFile& file, std::uint64_t offset, unsigned char* buffer, std::size_t count,
                  std::size_t& read)
{
    ssize_t got;
    do
        got = ::pread(file.descriptor(), buffer, count, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return errno;
    read = static_cast<std::size_t>(got);
    return 0;
}

// Gives the next stretch with data as `start` up to, not including, `end`; equal values mean that
// only a hole is left. In a file of 100000 bytes with data only from 8192 to 12288, a call from 0
// gives 8192 and 12288, and one from 12288 gives 100000 twice.
int next_data_stretch(const OpenFile& file, std::uint64_t from, std::uint64_t size, std::uint64_t& start,
                      std::uint64_t& end)
{
    // The whole rest counts as data until a map says otherwise; this stands where holes cannot be
    // asked for.
    start = from;
    end = size;
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
    const off_t data = ::lseek(file.descriptor(), static_cast<off_t>(from), SEEK_DATA);
    if (data < 0) {
        // ENXIO: nothing but a hole from `from` on, or `from` is past the end of a file cut
        // short under the walk; the latter is read as data, so that the read comes up short
        // and is told. EINVAL: the file system keeps no map.
        if (errno == ENXIO) {
            struct stat now {};
            if (::fstat(file.descriptor(), &now) != 0)
                return errno;
            // With `size` 100000 and a file now cut to 5000, `start` stays at `from` and the
            // missing rest is not passed off as a hole.
            if (static_cast<std::uint64_t>(now.st_size) >= size)
                start = size;
        } else if (errno != EINVAL) {
            return errno;
        }
        return 0;
    }
    // The end of a file counts as a hole, so one is found even in a file without any.
    const off_t hole = ::lseek(file.descriptor(), data, SEEK_HOLE);
    if (hole < 0)
        return errno;
    // Held to `size`, since the file may have grown beyond the length the caller works with.
    start = std::min<std::uint64_t>(static_cast<std::uint64_t>(data), size);
    end = std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), size);
    if (end <= start)
        end = size;  // the file grew or shrank under the walk: the rest is read as data
#endif
    return 0;
}

int open_copy_folder(const std::string& path, const FolderIdentity* expected, OpenFolder& folder)
{
    const int descriptor = open_retrying(path.c_str(), copy_folder_flags);
    if (descriptor < 0)
        return errno;
    // Closes the handle on each early return; `folder` is replaced only once the identity, if one
    // is expected, has matched.
    OpenFolder opened(descriptor);
    if (expected) {
        FolderIdentity identity;
        if (const int error = identify_folder(opened, identity))
            return error;
        if (!(identity == *expected))
            return ESTALE;
    }
    folder = std::move(opened);
    return 0;
}

int create_copy(const OpenFolder& folder, const std::string& name, OpenFile& file)
{
    int descriptor;
    do
        descriptor = ::openat(folder.descriptor(), name.c_str(), create_flags, created_mode);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return errno;
    file.adopt(descriptor);
    return 0;
}

int rename_copy(const OpenFolder& folder, OpenFile&, const std::string& from, const std::string& to)
{
#if defined(RENAME_NOREPLACE)
    if (::renameat2(folder.descriptor(), from.c_str(), folder.descriptor(), to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL comes from a file system without the exclusive rename and ENOSYS from a system
    // without the call. Others, such as EEXIST for a taken name, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    // Without an exclusive rename: a second name made exclusively, then the first removed.
    if (::linkat(folder.descriptor(), from.c_str(), folder.descriptor(), to.c_str(), 0) != 0)
        return errno;
    // Until this succeeds the copy has both names; if it fails, the error is returned and both
    // remain.
    return ::unlinkat(folder.descriptor(), from.c_str(), 0) == 0 ? 0 : errno;
}

int remove_copy(const OpenFolder& folder, OpenFile&, const std::string& name)
{
    return ::unlinkat(folder.descriptor(), name.c_str(), 0) == 0 ? 0 : errno;
}

int free_space_in(const OpenFolder& folder, std::uint64_t& bytes)
{
    struct statvfs facts {};
    if (::fstatvfs(folder.descriptor(), &facts) != 0)
        return errno;
    // f_bavail leaves out the blocks reserved for privileged processes, and it counts in units of
    // f_frsize, not f_bsize.
    bytes = static_cast<std::uint64_t>(facts.f_bavail) * facts.f_frsize;
    return 0;
}

int write_block_at(const OpenFile& file, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::pwrite(file.descriptor(), bytes, count, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write may take only part: after 1000 of 4096 bytes the loop goes on with 3096 bytes at
        // an offset 1000 higher.
        bytes += written;
        offset += static_cast<std::uint64_t>(written);
        count -= static_cast<std::size_t>(written);
    }
    return 0;
}

int prepare_sparse_copy(const OpenFile&)
{
    return 0;  // a stretch never written is a hole wherever the file system keeps holes
}

// Growing the file past its last written byte gives it its full length when the source ends in a
// hole.
int set_file_size(const OpenFile& file, std::uint64_t size)
{
    int result;
    do
        result = ::ftruncate(file.descriptor(), static_cast<off_t>(size));
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

// Follows a link to its target, unlike query_file_details.
int file_size_at(const std::string& path, std::uint64_t& size)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return errno;
    size = static_cast<std::uint64_t>(status.st_size);
    return 0;
}

// In "/data" the path "a" becomes "/data/a", in "/" it becomes "/a". "." and ".." parts stay as
// they are, and the path comes back unchanged if the working folder cannot be told.
std::string absolute_path(const std::string& path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    char* working = ::getcwd(nullptr, 0);
    if (!working)
        return path;
    std::string joined = working;
    ::free(working);
    if (joined.back() != '/')
        joined += '/';
    return joined + path;
}

bool is_regular_file_at(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string host_name()
{
    // Zeroed, with the last byte kept from gethostname, so the name is terminated even if it was
    // cut.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string user_name()
{
    const uid_t user = ::geteuid();
    struct passwd entry {};
    struct passwd* found = nullptr;
    char storage[4096];
    // A user without an entry gives success with `found` null, so both are tested. Then, or when
    // the entry does not fit the storage, the number serves as the name, such as "1000".
    if (::getpwuid_r(user, &entry, storage, sizeof storage, &found) == 0 && found)
        return found->pw_name;
    return std::to_string(user);
}

FileTime now_utc()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return time_of(now);
}
