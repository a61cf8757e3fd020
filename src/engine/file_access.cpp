// POSIX implementation of the engine's file access, with a portable fallback.
#include "file_access.h"

#include <boost/filesystem/exception.hpp>

#if defined(__unix__) || defined(__APPLE__)

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads file prefixes, lists folders and queries entries, through system calls on Unix-like
// systems and through Boost and standard streams elsewhere; the choice is made at compile time. A
// listing is opened once, drained entry by entry, and released by its deleter, which frees
// whatever the platform's variant holds. Failures to open or read a listing are thrown with the
// system's reason, while a prefix read reports them only through its return value.
[[noreturn]] void throw_system_failure(const char* what, const std::string& path, int error)
{
    throw boost::filesystem::filesystem_error(
        what, boost::filesystem::path(path),
        boost::system::error_code(error, boost::system::system_category()));
}

}  // namespace

long read_file_prefix(const std::string& path, unsigned char* buffer, std::size_t count)
{
    int descriptor;
    // A signal may interrupt the open before it completes, so EINTR means try again and not that
    // the file is unreadable.
    do
        descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return -1;

    // A regular file gives the whole prefix in one read; only a short read at the end of
    // a file that shrank, or an interrupted read, makes the loop go round again.
    std::size_t filled = 0;
    while (filled < count) {
        ssize_t got = ::read(descriptor, buffer + filled, count - filled);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and a negative value a real error. Both keep the bytes
        // already read, so a failure on the very first read returns 0, not -1.
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    return static_cast<long>(filled);
}

std::size_t open_listing_budget()
{
    constexpr std::size_t most_listings = 64;
    rlimit limit{};
    // No limit and an unanswered query both give the cap, so RLIM_INFINITY is never divided as if
    // it were a count.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return most_listings;
    // A limit of 100 gives 25 listings, 1024 gives 256 and is cut to 64, and 3 gives 0, raised to
    // 1 so that a walk can hold at least one.
    std::size_t share = static_cast<std::size_t>(limit.rlim_cur) / 4;
    if (share < 1)
        share = 1;
    return share < most_listings ? share : most_listings;
}

// A listing reads the folder's entries in blocks; each entry's type comes with its name, so
// telling folders from files costs no query of its own.
constexpr std::size_t listing_block_size = 32768;

// The path is kept only to name the folder in a later read error.
struct OpenListing {
    int folder;
    std::string path;
#if defined(__linux__)
    std::unique_ptr<char[]> block{new char[listing_block_size]};
    // Bytes of the block that hold records, and the offset of the next one. Both start at 0, which
    // makes the first call read a block.
    std::size_t filled = 0;
    std::size_t position = 0;
    // Remembers the end, so that asking again returns null without another system call.
    bool ended = false;
#else
    DIR* entries = nullptr;
#endif
};

void ListingCloser::operator()(OpenListing* listing) const
{
#if defined(__linux__)
    ::close(listing->folder);
#else
    ::closedir(listing->entries);  // closes the descriptor with it
#endif
    delete listing;
}

FolderListing open_folder_listing(const std::string& folder, bool follow_link)
{
    int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // With this flag the open itself fails on a link as the last path component, leaving no gap
    // between a check and the open.
    if (!follow_link)
        flags |= O_NOFOLLOW;
    int descriptor;
    do
        descriptor = ::open(folder.c_str(), flags);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        throw_system_failure("cannot list folder", folder, errno);
    // From here the listing owns the descriptor, and on Linux its deleter closes it.
    FolderListing listing(new OpenListing{descriptor, folder});
#if !defined(__linux__)
    listing->entries = ::fdopendir(descriptor);
    if (!listing->entries) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        listing.release();
        throw_system_failure("cannot list folder", folder, error);
    }
#endif
    return listing;
}

namespace {

EntryType type_of_listed_entry(unsigned char type)
{
    switch (type) {
    case DT_DIR: return EntryType::folder;
    case DT_REG: return EntryType::regular_file;
    case DT_LNK: return EntryType::link;
    // Kept apart from the default: unknown asks the caller for a query, while other is a final
    // answer.
    case DT_UNKNOWN: return EntryType::unknown;
    default: return EntryType::other;
    }
}

bool is_dot_or_dot_dot(const char* name)
{
    // Each character is read only after the one before it proved not to be the terminator. Names
    // such as ".x" and "..x" are kept.
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

#if defined(__linux__)
// The next record of the folder, reading a new block when the last one is used up; null at
// the end of the folder.
const dirent64* next_record(OpenListing& listing)
{
    if (listing.position >= listing.filled) {
        if (listing.ended)
            return nullptr;
        ssize_t got;
        do
            got = ::getdents64(listing.folder, listing.block.get(), listing_block_size);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            throw_system_failure("cannot read folder", listing.path, errno);
        if (got == 0) {
            listing.ended = true;
            return nullptr;
        }
        listing.filled = static_cast<std::size_t>(got);
        listing.position = 0;
    }
    // The record lies inside the block, so it is valid only until a later call refills it;
    // next_listing_entry copies the name out before asking for another.
    const auto* record = reinterpret_cast<const dirent64*>(listing.block.get() + listing.position);
    // Records differ in length, so each one's own length leads to the next. The kernel returns
    // whole records, so the position ends exactly at filled.
    listing.position += record->d_reclen;
    return record;
}
#else
const dirent* next_record(OpenListing& listing)
{
    // readdir returns null both at the end and on failure, and leaves errno alone at the end;
    // clearing it first tells the two apart.
    errno = 0;
    const dirent* record = ::readdir(listing.entries);
    if (!record && errno != 0)
        throw_system_failure("cannot read folder", listing.path, errno);
    return record;
}
#endif

}  // namespace

bool next_listing_entry(OpenListing& listing, ListingEntry& entry)
{
    // The record is a dirent64 or a dirent depending on the platform, hence auto; the fields used
    // have the same names in both.
    while (const auto* record = next_record(listing)) {
        if (is_dot_or_dot_dot(record->d_name))
            continue;
        entry.name = record->d_name;
        entry.type = type_of_listed_entry(record->d_type);
        return true;
    }
    return false;
}

EntryFacts query_entry(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        // An entry that went away after it was listed is no longer there to test.
        if (errno == ENOENT || errno == ENOTDIR)
            return {EntryType::other, 0};
        throw_system_failure("lstat", path, errno);
    }
    if (S_ISDIR(status.st_mode))
        return {EntryType::folder, 0};
    if (S_ISREG(status.st_mode))
        return {EntryType::regular_file, static_cast<std::uint64_t>(status.st_size)};
    if (S_ISLNK(status.st_mode))
        return {EntryType::link, 0};
    return {EntryType::other, 0};
}

#else

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <fstream>

long read_file_prefix(const std::string& path, unsigned char* buffer, std::size_t count)
{
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file)
        return -1;
    file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    // A file shorter than count sets the stream's fail state, yet gcount still gives the bytes
    // that arrived.
    return static_cast<long>(file.gcount());
}

std::size_t open_listing_budget()
{
    return 64;
}

namespace fs = boost::filesystem;

// A new iterator already stands on the first entry, so started holds back the advance on the first
// call. After a false return the caller must not ask again, since an end iterator cannot be
// advanced.
struct OpenListing {
    fs::directory_iterator position;
    bool started;
};

void ListingCloser::operator()(OpenListing* listing) const
{
    delete listing;
}

FolderListing open_folder_listing(const std::string& folder, bool follow_link)
{
    // The iterator would follow a link to a folder, so the link has to be refused before it is
    // built.
    if (!follow_link && fs::is_symlink(fs::path(folder)))
        throw fs::filesystem_error("cannot list folder", fs::path(folder),
                                   boost::system::errc::make_error_code(
                                       boost::system::errc::too_many_symbolic_link_levels));
    return FolderListing(new OpenListing{fs::directory_iterator(fs::path(folder)), false});
}

bool next_listing_entry(OpenListing& listing, ListingEntry& entry)
{
    if (listing.started)
        ++listing.position;
    listing.started = true;
    if (listing.position == fs::directory_iterator())
        return false;
    entry.name = listing.position->path().filename().string();
    // This variant takes no type from the listing, so the caller has to use query_entry for each
    // entry.
    entry.type = EntryType::unknown;
    return true;
}

EntryFacts query_entry(const std::string& path)
{
    // symlink_status reports a missing entry as a type of its own without throwing, and that falls
    // through to other below.
    const auto type = fs::symlink_status(path).type();
    if (type == fs::directory_file)
        return {EntryType::folder, 0};
    if (type == fs::regular_file)
        return {EntryType::regular_file, fs::file_size(path)};
    if (type == fs::symlink_file)
        return {EntryType::link, 0};
    return {EntryType::other, 0};
}

#endif
