// SPDX-License-Identifier: MIT
// POSIX implementation of the engine's file access: handles, openat and fstatat.
#include "file_access.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <unistd.h>

#if !defined(O_NOATIME)
// With zero the flag adds no bit, and open_without_touching skips its first attempt, which would
// only repeat the plain open.
#define O_NOATIME 0
#endif

namespace {

// Guards no other data, so relaxed loads and stores are enough; it is read afresh for each listed
// entry.
std::atomic<bool> listing_types_masked{false};
// Zero means that no cap is set.
std::atomic<std::size_t> listing_limit{0};

// Without O_NOFOLLOW, so a chosen path may itself be a link to a folder; open_subfolder adds the
// flag. O_DIRECTORY makes the open fail on anything but a folder.
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// O_NONBLOCK keeps the open of a FIFO without a writer from hanging, and O_NOCTTY keeps a terminal
// from becoming the controlling one.
constexpr int file_flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Opens with O_NOATIME first where the process may ask for it; the kernel refuses it with
// EPERM on files of other owners unless the process holds CAP_FOWNER, and the open is then
// made without it.
int open_without_touching(int folder, const char* name, int flags, bool may_ask_noatime)
{
    int descriptor = -1;
    if (may_ask_noatime && O_NOATIME != 0) {
        do
            descriptor = ::openat(folder, name, flags | O_NOATIME);
        while (descriptor < 0 && errno == EINTR);
        // Only EPERM leads to the second open. Success or another error, such as ENOENT, goes back
        // at once with errno intact, because callers read it next.
        if (descriptor >= 0 || errno != EPERM)
            return descriptor;
    }
    do
        descriptor = ::openat(folder, name, flags);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// Spares a first open that would probably be refused. With effective user 1000, a file of owner
// 1000 gives true and one of owner 0 gives false.
bool may_ask_noatime(std::uint32_t owner)
{
    const uid_t self = ::geteuid();
    return self == 0 || self == owner;
}

EntryType type_of_mode(mode_t mode)
{
    if (S_ISDIR(mode))
        return EntryType::folder;
    if (S_ISREG(mode))
        return EntryType::regular_file;
    if (S_ISLNK(mode))
        return EntryType::link;
    return EntryType::other;
}

void fill_facts(const struct stat& status, EntryFacts& facts)
{
    facts.type = type_of_mode(status.st_mode);
    // For a link st_size is the length of its target path, and for a folder it is no content
    // length either, so both report 0.
    facts.size = S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
    facts.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    // Counts forward from the whole second even before 1970: 1.5 seconds before the epoch is -2
    // seconds and 500000000 nanoseconds.
    facts.modified_nanoseconds = static_cast<std::uint32_t>(status.st_mtim.tv_nsec);
    facts.device = static_cast<std::uint64_t>(status.st_dev);
    facts.inode = static_cast<std::uint64_t>(status.st_ino);
    facts.owner = static_cast<std::uint32_t>(status.st_uid);
}

int read_prefix(int descriptor, unsigned char* buffer, std::size_t count, std::size_t& read)
{
    // A regular file gives the whole prefix in one read; only a short read at the end of a
    // file that shrank, or an interrupted read, makes the loop go round again.
    read = 0;
    while (read < count) {
        // With count 512 and a file of 300 bytes, the first call gives 300, the second asks for
        // the remaining 212 and gets 0, and the loop ends with read at 300.
        const ssize_t got = ::read(descriptor, buffer + read, count - read);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        read += static_cast<std::size_t>(got);
    }
    return 0;
}

}  // namespace

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept
{
    // Without this test a self-move would close the descriptor and lose it.
    if (this != &other) {
        close();
        descriptor_ = other.descriptor_;
        // One descriptor must have one owner: close() on the moved-from object now does nothing.
        other.descriptor_ = -1;
    }
    return *this;
}

void OpenFolder::close()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
}

// A relative path starts at the working directory. On failure the errno value is returned and
// `folder` keeps what it held; on success the move assignment first closes any earlier handle.
int open_chosen_folder(const std::string& path, OpenFolder& folder)
{
    const int descriptor = open_without_touching(AT_FDCWD, path.c_str(), folder_flags, true);
    if (descriptor < 0)
        return errno;
    folder = OpenFolder(descriptor);
    return 0;
}

// The name is resolved from the parent's handle, so renaming the parent's path meanwhile does not
// matter. A link as the last part is refused, which keeps a descent from being led elsewhere.
int open_subfolder(const OpenFolder& parent, const std::string& name, OpenFolder& folder)
{
    const int descriptor =
        open_without_touching(parent.descriptor(), name.c_str(), folder_flags | O_NOFOLLOW, true);
    if (descriptor < 0)
        return errno;
    folder = OpenFolder(descriptor);
    return 0;
}

// The kernel resolves ".." from where the child is now. At the root it gives the root again, so a
// climb cannot count on an error to stop it.
int open_parent_folder(const OpenFolder& child, const FolderIdentity&, OpenFolder& parent)
{
    return open_subfolder(child, "..", parent);
}

int identify_folder(const OpenFolder& folder, FolderIdentity& identity)
{
    struct stat status {};
    if (::fstat(folder.descriptor(), &status) != 0)
        return errno;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    return 0;
}

int query_entry(const OpenFolder& folder, const std::string& name, EntryFacts& facts)
{
    struct stat status {};
    // Describes a link itself, not its target; `facts` is written only on success.
    if (::fstatat(folder.descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    fill_facts(status, facts);
    return 0;
}

int look_up_link_target(const OpenFolder& folder, const std::string& name)
{
    struct stat status {};
    // Flag 0 follows the link, so a dangling one gives ENOENT and a loop ELOOP; the target's
    // status itself is dropped.
    if (::fstatat(folder.descriptor(), name.c_str(), &status, 0) != 0)
        return errno;
    return 0;
}

int read_file_head(const OpenFolder& folder, const std::string& name, const EntryFacts& expected,
                   unsigned char* buffer, std::size_t count, std::size_t& read)
{
    read = 0;
    const int descriptor =
        open_without_touching(folder.descriptor(), name.c_str(), file_flags, may_ask_noatime(expected.owner));
    if (descriptor < 0)
        return errno;
    // The name may have come to mean another file since `expected` was gathered. Checking the open
    // descriptor, not the name, ties the check to the very file that is read; a mismatch gives
    // ESTALE with read still 0.
    struct stat status {};
    int outcome = 0;
    if (::fstat(descriptor, &status) != 0)
        outcome = errno;
    else if (!S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_ino) != expected.inode ||
             static_cast<std::uint64_t>(status.st_dev) != expected.device)
        outcome = ESTALE;
    else
        outcome = read_prefix(descriptor, buffer, count, read);
    ::close(descriptor);
    return outcome;
}

int read_file_head_at(const std::string& path, unsigned char* buffer, std::size_t count,
                      std::size_t& read)
{
    read = 0;
    // No owner is known here, so O_NOATIME is always asked for, at the cost of a second open when
    // it is refused.
    const int descriptor = open_without_touching(AT_FDCWD, path.c_str(), file_flags, true);
    if (descriptor < 0)
        return errno;
    read_prefix(descriptor, buffer, count, read);
    ::close(descriptor);
    return 0;
}

std::size_t open_listing_budget()
{
    constexpr std::size_t most_listings = 64;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return most_listings;
    // A quarter of the soft limit leaves descriptors for everything else: 128 gives 32, while 1024
    // gives 256, which the last line cuts to 64.
    std::size_t share = static_cast<std::size_t>(limit.rlim_cur) / 4;
    // A soft limit below 4 divides to 0, and a budget of 0 would allow no listing at all.
    if (share < 1)
        share = 1;
    const std::size_t lowered = listing_limit.load(std::memory_order_relaxed);
    // The cap can only lower the share: with a share of 32, a cap of 8 gives 8 and a cap of 100
    // leaves 32.
    if (lowered > 0 && lowered < share)
        share = lowered;
    return share < most_listings ? share : most_listings;
}

void limit_open_listings(std::size_t most)
{
    listing_limit.store(most, std::memory_order_relaxed);
}

std::string describe_system_error(int error)
{
    return std::strerror(error);
}

bool is_path_separator(char byte)
{
    return byte == '/';
}

// --- listings -----------------------------------------------------------------------------

namespace {

EntryType type_of_listed_entry(unsigned char type)
{
    // The seam hands DT_UNKNOWN to the same mapping, so that tests of untyped listings
    // go through it.
    if (listing_types_masked.load(std::memory_order_relaxed))
        type = DT_UNKNOWN;
    switch (type) {
    case DT_DIR: return EntryType::folder;
    case DT_REG: return EntryType::regular_file;
    case DT_LNK: return EntryType::link;
    // Some file systems do not record types in their folders; query_entry can then find the type.
    case DT_UNKNOWN: return EntryType::unknown;
    default: return EntryType::other;
    }
}

bool is_dot_or_dot_dot(const char* name)
{
    // Each byte is looked at only if the one before it was a dot, so the test never passes the
    // terminator. Names such as ".git" and "..." are kept.
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

}  // namespace

#if defined(__linux__) && !defined(VADREK_PORTABLE_LISTING)

// On Linux the listing reads the folder's records in large blocks straight from its handle:
// unlike fdopendir, it costs no extra query of the folder, which a walk would pay once per
// folder.
constexpr std::size_t listing_block_size = 32768;

struct FolderListing::State {
    // Borrowed, not closed here: the OpenFolder must stay open as long as the listing is used.
    int folder;
    std::unique_ptr<char[]> block{new char[listing_block_size]};
    std::size_t filled = 0;
    // Offset of the next record in the block; the bytes from here up to `filled` are still to be
    // handed out.
    std::size_t position = 0;
    bool ended = false;
};

FolderListing::FolderListing(const OpenFolder& folder) : state_(new State{folder.descriptor()}) {}

FolderListing::~FolderListing() = default;

// Returns 0 with `ended` false and an entry, 0 with `ended` true after the last one, or an errno
// value with `ended` untouched.
int FolderListing::next(ListingEntry& entry, bool& ended)
{
    State& state = *state_;
    for (;;) {
        if (state.position >= state.filled) {
            if (state.ended) {
                ended = true;
                return 0;
            }
            ssize_t got;
            do
                got = ::getdents64(state.folder, state.block.get(), listing_block_size);
            while (got < 0 && errno == EINTR);
            if (got < 0)
                return errno;
            if (got == 0) {
                // Remembered so that later calls report the end without asking the kernel again.
                state.ended = true;
                continue;
            }
            state.filled = static_cast<std::size_t>(got);
            state.position = 0;
        }
        const auto* record = reinterpret_cast<const dirent64*>(state.block.get() + state.position);
        // Records vary in length. Stepping on before the dot test lets `continue` reach the next
        // record: lengths 24, 32 and 40 move the position to 24, 56 and 96, where a block filled
        // to 96 is used up.
        state.position += record->d_reclen;
        if (is_dot_or_dot_dot(record->d_name))
            continue;
        entry.name = record->d_name;
        entry.type = type_of_listed_entry(record->d_type);
        ended = false;
        return 0;
    }
}

#else

// Elsewhere the listing is the C library's own, on a duplicate of the folder's handle so
// that the handle stays the caller's to close.
struct FolderListing::State {
    DIR* entries = nullptr;
    int open_error = 0;
};

FolderListing::FolderListing(const OpenFolder& folder) : state_(new State)
{
    // The duplicate shares its read position with the original handle, so another listing of the
    // same handle does not start afresh.
    const int duplicate = ::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        state_->open_error = errno;
        return;
    }
    state_->entries = ::fdopendir(duplicate);
    if (!state_->entries) {
        // Saved before close, which may change errno. After a successful fdopendir the duplicate
        // belongs to the stream, and closedir closes it.
        state_->open_error = errno;
        ::close(duplicate);
    }
}

FolderListing::~FolderListing()
{
    if (state_->entries)
        ::closedir(state_->entries);
}

int FolderListing::next(ListingEntry& entry, bool& ended)
{
    // The constructor returns no error, so its failure is reported here, on every call.
    if (!state_->entries)
        return state_->open_error;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* record = ::readdir(state_->entries);
        if (!record) {
            if (errno != 0)
                return errno;
            ended = true;
            return 0;
        }
        if (is_dot_or_dot_dot(record->d_name))
            continue;
        entry.name = record->d_name;
        entry.type = type_of_listed_entry(record->d_type);
        ended = false;
        return 0;
    }
}

#endif

bool name_matches_pattern(const std::string& name, const std::string& pattern)
{
    // With flags 0, "*" also matches a slash and a leading dot, so "*.txt" matches "a/b.txt" and
    // ".txt". An fnmatch error counts as no match.
    return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

std::uint64_t waits_of_this_thread()
{
#if defined(RUSAGE_THREAD)
    rusage usage{};
    // Voluntary context switches since the thread began: a running total, so the waits of one
    // piece of work are the difference of two calls.
    if (::getrusage(RUSAGE_THREAD, &usage) == 0)
        return static_cast<std::uint64_t>(usage.ru_nvcsw);
#endif
    return 0;
}

// A new thread inherits its creator's signal mask, so threads created inside `start` keep these
// signals blocked after the caller's mask is restored.
void start_threads_without_signals(const std::function<void()>& start)
{
    sigset_t every_signal;
    sigset_t previous;
    sigfillset(&every_signal);
    pthread_sigmask(SIG_BLOCK, &every_signal, &previous);
    try {
        start();
    } catch (...) {
        // Puts back the saved mask instead of unblocking everything, so signals the caller had
        // already blocked stay blocked.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void mask_listing_types(bool masked)
{
    listing_types_masked.store(masked, std::memory_order_relaxed);
}
