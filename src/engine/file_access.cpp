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

[[noreturn]] void throw_system_failure(const char* what, const std::string& path, int error)
{
    throw boost::filesystem::filesystem_error(
        what, boost::filesystem::path(path),
        boost::system::error_code(error, boost::system::system_category()));
}

EntryKind kind_of_mode(mode_t mode)
{
    if (S_ISDIR(mode))
        return EntryKind::directory;
    if (S_ISREG(mode))
        return EntryKind::regular_file;
    if (S_ISLNK(mode))
        return EntryKind::symbolic_link;
    return EntryKind::other;
}

}  // namespace

long read_file_prefix(const std::string& path, unsigned char* buffer, std::size_t count)
{
    int descriptor;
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
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return most_listings;
    std::size_t share = static_cast<std::size_t>(limit.rlim_cur) / 4;
    if (share < 1)
        share = 1;
    return share < most_listings ? share : most_listings;
}

struct OpenListing {
    DIR* folder;
    std::string path;
};

void ListingCloser::operator()(OpenListing* listing) const
{
    ::closedir(listing->folder);
    delete listing;
}

FolderListing open_folder_listing(const std::string& folder)
{
    DIR* handle = ::opendir(folder.c_str());
    if (!handle)
        throw_system_failure("cannot list folder", folder, errno);
    return FolderListing(new OpenListing{handle, folder});
}

bool next_listing_entry(OpenListing& listing, ListingEntry& entry)
{
    for (;;) {
        errno = 0;
        const dirent* next = ::readdir(listing.folder);
        if (!next) {
            if (errno != 0)
                throw_system_failure("cannot read folder", listing.path, errno);
            return false;
        }
        const char* name = next->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        entry.name = name;
        switch (next->d_type) {
        case DT_DIR: entry.kind = EntryKind::directory; break;
        case DT_REG: entry.kind = EntryKind::regular_file; break;
        case DT_LNK: entry.kind = EntryKind::symbolic_link; break;
        case DT_UNKNOWN: entry.kind = EntryKind::unknown; break;
        default: entry.kind = EntryKind::other; break;
        }
        return true;
    }
}

EntryStatus query_entry(const std::string& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        throw_system_failure("cannot query entry", path, errno);
    return {kind_of_mode(status.st_mode), static_cast<std::uint64_t>(status.st_size)};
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
    return static_cast<long>(file.gcount());
}

std::size_t open_listing_budget()
{
    return 64;
}

namespace fs = boost::filesystem;

namespace {

EntryKind kind_of_status(const fs::file_status& status)
{
    switch (status.type()) {
    case fs::directory_file: return EntryKind::directory;
    case fs::regular_file: return EntryKind::regular_file;
    case fs::symlink_file: return EntryKind::symbolic_link;
    default: return EntryKind::other;
    }
}

}  // namespace

struct OpenListing {
    fs::directory_iterator position;
    bool started;
};

void ListingCloser::operator()(OpenListing* listing) const
{
    delete listing;
}

FolderListing open_folder_listing(const std::string& folder)
{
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
    entry.kind = EntryKind::unknown;
    return true;
}

EntryStatus query_entry(const std::string& path)
{
    const fs::file_status status = fs::symlink_status(fs::path(path));
    if (status.type() == fs::file_not_found)
        throw fs::filesystem_error("cannot query entry", fs::path(path),
                                   boost::system::errc::make_error_code(
                                       boost::system::errc::no_such_file_or_directory));
    const EntryKind kind = kind_of_status(status);
    return {kind, kind == EntryKind::regular_file ? fs::file_size(fs::path(path)) : 0};
}

#endif
