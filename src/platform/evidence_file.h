// SPDX-License-Identifier: MIT
// A disk image opened for reading as evidence: through a link if it is one, without ever
// waiting in the open, and without updating its access time where the process may ask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "evidence_files.h"  // NativeFileHandle

// What a path named as an image turned out to be; only the first two are images.
enum class EvidenceKind { regular_file, block_device, folder, fifo, socket, character_device, other };

// An open image; it closes when it goes out of scope.
class EvidenceFile {
public:
    EvidenceFile() = default;
    EvidenceFile(EvidenceFile&& other) noexcept;
    EvidenceFile& operator=(EvidenceFile&& other) noexcept;
    EvidenceFile(const EvidenceFile&) = delete;
    EvidenceFile& operator=(const EvidenceFile&) = delete;
    ~EvidenceFile() { close(); }

    bool is_open() const { return descriptor_ != no_file_handle; }
    std::uint64_t size() const { return size_; }
    EvidenceKind kind() const { return kind_; }
    void close();

private:
    friend int open_evidence_file(const std::string&, EvidenceFile&);
    friend long read_evidence_at(const EvidenceFile&, std::uint64_t, void*, std::size_t, int&);
    friend struct EvidenceFileAccess;  // the system's side, where it opens images in more than one way
    NativeFileHandle descriptor_ = no_file_handle;
    std::uint64_t size_ = 0;
    EvidenceKind kind_ = EvidenceKind::other;
};

// Opens `path` for reading. Returns 0 or the system's error number; a path that is no
// regular file and no block device (a folder, a FIFO, a socket, ...) is refused with
// evidence_kind_refused, `file.kind()` saying what it was, and is not left open.
constexpr int evidence_kind_refused = -1;
int open_evidence_file(const std::string& path, EvidenceFile& file);

// Reads up to `count` bytes at `offset`: the number read (0 at the end), or -1 with the
// system's error number in `error`.
long read_evidence_at(const EvidenceFile& file, std::uint64_t offset, void* buffer, std::size_t count, int& error);

// "a FIFO", "a folder", ...: what a refused kind is, for a sentence.
const char* describe_evidence_kind(EvidenceKind kind);
