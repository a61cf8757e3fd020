// SPDX-License-Identifier: MIT
// Disk images opened with open(2) and read with pread(2).
#include "evidence_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if !defined(O_NOATIME)
// Opens a disk image or a block device for reading, finds its size and reads it at given offsets.
// open_evidence_file sorts the path into an EvidenceKind and accepts only those two kinds; the
// EvidenceFile then holds the descriptor that read_evidence_at uses. After evidence_kind_refused
// the object is closed but its kind is set, so that describe_evidence_kind can name what was
// found.
#define O_NOATIME 0
#endif

namespace {

// O_NONBLOCK: a FIFO or a device that never answers cannot hold the open; it is cleared
// again before any read. O_NOATIME is refused (EPERM) on files of other owners unless the
// process holds CAP_FOWNER; the open is then made without it.
constexpr int evidence_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int open_without_touching(const char* path)
{
    int descriptor = -1;
    // Where the flag is 0 both opens would be the same call, so the first is left out. Only EPERM
    // leads on to the second.
    if (O_NOATIME != 0) {
        do
            descriptor = ::open(path, evidence_flags | O_NOATIME);
        while (descriptor < 0 && errno == EINTR);
        if (descriptor >= 0 || errno != EPERM)
            return descriptor;
    }
    do
        descriptor = ::open(path, evidence_flags);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

EvidenceKind kind_of_mode(mode_t mode)
{
    if (S_ISREG(mode))
        return EvidenceKind::regular_file;
    if (S_ISBLK(mode))
        return EvidenceKind::block_device;
    if (S_ISDIR(mode))
        return EvidenceKind::folder;
    if (S_ISFIFO(mode))
        return EvidenceKind::fifo;
    if (S_ISSOCK(mode))
        return EvidenceKind::socket;
    if (S_ISCHR(mode))
        return EvidenceKind::character_device;
    return EvidenceKind::other;
}

}  // namespace

EvidenceFile::EvidenceFile(EvidenceFile&& other) noexcept
    : descriptor_(other.descriptor_), size_(other.size_), kind_(other.kind_)
{
    // Without this, two objects would hold one descriptor, and closing the first could leave the
    // other with a number since given to a different file.
    other.descriptor_ = -1;
}

EvidenceFile& EvidenceFile::operator=(EvidenceFile&& other) noexcept
{
    // Moving an object onto itself would otherwise close the descriptor it is about to keep.
    if (this != &other) {
        close();
        descriptor_ = other.descriptor_;
        size_ = other.size_;
        kind_ = other.kind_;
        other.descriptor_ = -1;
    }
    return *this;
}

void EvidenceFile::close()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
}

int open_evidence_file(const std::string& path, EvidenceFile& file)
{
    // Done before anything can fail, so a failed open does not leave the earlier image readable
    // through this object.
    file.close();
    // A socket cannot be opened at all: its kind is told from the path alone.
    struct stat facts {};
    // A failing stat is not reported here: the open that follows gives the error.
    if (::stat(path.c_str(), &facts) == 0 && S_ISSOCK(facts.st_mode)) {
        file.kind_ = EvidenceKind::socket;
        return evidence_kind_refused;
    }
    const int descriptor = open_without_touching(path.c_str());
    if (descriptor < 0)
        return errno;
    // Asked again through the descriptor, because the path may name something else since the stat
    // above.
    if (::fstat(descriptor, &facts) != 0) {
        const int error = errno;
        ::close(descriptor);
        return error;
    }
    file.kind_ = kind_of_mode(facts.st_mode);
    if (file.kind_ != EvidenceKind::regular_file && file.kind_ != EvidenceKind::block_device) {
        ::close(descriptor);
        return evidence_kind_refused;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(descriptor);
        return error;
    }
    std::uint64_t size = static_cast<std::uint64_t>(facts.st_size);
    if (file.kind_ == EvidenceKind::block_device) {
        // st_size does not give a block device's capacity, the end position does. The moved
        // position does not matter to pread, which takes its own offset.
        const off_t end = ::lseek(descriptor, 0, SEEK_END);
        if (end < 0) {
            const int error = errno;
            ::close(descriptor);
            return error;
        }
        size = static_cast<std::uint64_t>(end);
    }
    // Descriptor and size are stored only once every step has succeeded; each earlier return has
    // closed the descriptor itself.
    file.descriptor_ = descriptor;
    file.size_ = size;
    return 0;
}

// Returns the bytes read, or -1 with `error` set. The count can be short: 512 bytes asked at
// offset 900 of a 1000-byte image give 100, and an offset at the end gives 0.
long read_evidence_at(const EvidenceFile& file, std::uint64_t offset, void* buffer, std::size_t count, int& error)
{
    ssize_t read;
    do
        read = ::pread(file.descriptor_, buffer, count, static_cast<off_t>(offset));
    while (read < 0 && errno == EINTR);
    if (read < 0)
        error = errno;
    return static_cast<long>(read);
}

const char* describe_evidence_kind(EvidenceKind kind)
{
    switch (kind) {
    case EvidenceKind::regular_file:
        return "a regular file";
    case EvidenceKind::block_device:
        return "a block device";
    case EvidenceKind::folder:
        return "a folder";
    case EvidenceKind::fifo:
        return "a FIFO";
    case EvidenceKind::socket:
        return "a socket";
    case EvidenceKind::character_device:
        return "a character device";
    case EvidenceKind::other:
        break;
    }
    return "not a file";
}
