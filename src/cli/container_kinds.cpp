// SPDX-License-Identifier: MIT
// libmagic on byte buffers, and the table of descriptions that name an encrypted container.
#include "container_kinds.h"

#include <magic.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

const char* const no_description = "data";

// The words Debian 12's database (file 5.44) gives these formats. LUKS names itself; a
// BitLocker volume starts with a boot sector whose OEM name is its signature; of a QCOW
// image only the words at the end tell that its clusters are encrypted.
const EncryptedContainerKind encrypted_container_kinds[encrypted_container_kind_count] = {
    {"LUKS1", "LUKS encrypted file, ver 1 [", ""},
    {"LUKS2", "LUKS encrypted file, ver 2,", ""},
    {"BitLocker", "DOS/MBR boot sector", "OEM-ID \"-FVE-FS-\""},
    {"QEMU QCOW, AES-encrypted", "QEMU QCOW Image", ", AES-encrypted"},
};

namespace {

// The first match only, as `file` prints it (no MAGIC_CONTINUE); never inside compressed
// data, so no decompressor runs on a hostile file's bytes; unprintable bytes escaped (no
// MAGIC_RAW), so a description never holds a tab, a line break or a terminal control.
constexpr int lookup_flags = MAGIC_NO_CHECK_COMPRESS;

}  // namespace

FileKindLookup::FileKindLookup() : cookie_(magic_open(lookup_flags))
{
    if (cookie_ == nullptr)
        throw std::runtime_error(std::string("libmagic: ") + std::strerror(errno));
    if (magic_load(cookie_, nullptr) != 0) {
        const char* reason = magic_error(cookie_);
        std::string message = std::string("libmagic: ") + (reason ? reason : "no database");
        magic_close(cookie_);
        throw std::runtime_error(message);
    }
}

FileKindLookup::~FileKindLookup()
{
    magic_close(cookie_);
}

std::string FileKindLookup::describe(const unsigned char* bytes, std::size_t length)
{
    // One cookie holds one answer buffer: the lock keeps it until the text is copied.
    std::lock_guard<std::mutex> lock(mutex_);
    const char* description = magic_buffer(cookie_, bytes, length);
    if (description == nullptr || *description == '\0')
        return no_description;
    return description;
}

const EncryptedContainerKind* find_encrypted_container_kind(const std::string& description)
{
    for (const EncryptedContainerKind& kind : encrypted_container_kinds) {
        const bool starts = description.compare(0, std::strlen(kind.description_start),
                                                kind.description_start) == 0;
        if (starts && description.find(kind.description_part) != std::string::npos)
            return &kind;
    }
    return nullptr;
}

std::string kind_library_version()
{
    const int version = magic_version();
    return std::to_string(version / 100) + "." + std::to_string(version % 100);
}
