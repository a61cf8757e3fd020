// POSIX implementation of the engine's file access, with a portable fallback.
#include "file_access.h"

#include <boost/filesystem/exception.hpp>

#if defined(__unix__) || defined(__APPLE__)

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

EntryFacts query_entry(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        // An entry that went away after it was listed is no longer there to test.
        if (errno == ENOENT || errno == ENOTDIR)
            return {EntryType::other, 0};
        throw boost::filesystem::filesystem_error(
            "lstat", path, boost::system::error_code(errno, boost::system::system_category()));
    }
    if (S_ISDIR(status.st_mode))
        return {EntryType::folder, 0};
    if (S_ISREG(status.st_mode))
        return {EntryType::regular_file, static_cast<std::uint64_t>(status.st_size)};
    if (S_ISLNK(status.st_mode))
        return {EntryType::link, 0};
    return {EntryType::other, 0};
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

#else

#include <boost/filesystem/operations.hpp>
#include <fstream>

EntryFacts query_entry(const std::string& path)
{
    const auto type = boost::filesystem::symlink_status(path).type();
    if (type == boost::filesystem::directory_file)
        return {EntryType::folder, 0};
    if (type == boost::filesystem::regular_file)
        return {EntryType::regular_file, boost::filesystem::file_size(path)};
    if (type == boost::filesystem::symlink_file)
        return {EntryType::link, 0};
    return {EntryType::other, 0};
}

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

#endif
