// SPDX-License-Identifier: MIT
// libmagic on byte buffers, and the table of descriptions that name an encrypted container.
#include "container_kinds.h"

#include "console.h"
#include "magic_functions.h"

#include <magic.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

const char* const no_description = "data";

// The words Debian 12's database (file 5.44) and the Windows build's (file 5.32) give these
// formats. LUKS names itself (5.32 reads a LUKS2 header as far as its version only); a
// BitLocker volume starts with a boot sector whose OEM name is its signature; of a QCOW
// image only the words at the end tell that its clusters are encrypted.
const EncryptedContainerKind encrypted_container_kinds[encrypted_container_kind_count] = {
    {"LUKS1", "LUKS encrypted file, ver 1 [", ""},
    {"LUKS2", "LUKS encrypted file, ver 2,", ""},
    {"LUKS2", "LUKS encrypted file, ver 2 [", ""},
    {"BitLocker", "DOS/MBR boot sector", "OEM-ID \"-FVE-FS-\""},
    {"QEMU QCOW, AES-encrypted", "QEMU QCOW Image", ", AES-encrypted"},
};

namespace {

// The first match only, as `file` prints it (no MAGIC_CONTINUE); never inside compressed
// data, so no decompressor runs on a hostile file's bytes; unprintable bytes escaped (no
// MAGIC_RAW), so a description never holds a tab, a line break or a terminal control.
constexpr int lookup_flags = MAGIC_NO_CHECK_COMPRESS;

}  // namespace

FileKindLookup::FileKindLookup() : cookie_(magic_functions().open(lookup_flags))
{
    const MagicFunctions& magic = magic_functions();
    if (cookie_ == nullptr)
        throw std::runtime_error(std::string("libmagic: ") + std::strerror(errno));
    // Where the program ships its own database (Windows), it is read from beside the program
    // and handed to libmagic as bytes, whatever characters the program's folder holds.
    const std::string shipped = program_data_file("magic.mgc");
    int failed = 0;
    if (shipped.empty()) {
        failed = magic.load(cookie_, nullptr);
    } else if (const int error = read_whole_file(shipped, database_)) {
        magic.close(cookie_);
        throw std::runtime_error("libmagic: " + shipped + ": " + error_text(error));
    } else {
        void* buffers[] = {&database_[0]};
        std::size_t sizes[] = {database_.size()};
        failed = magic.load_buffers(cookie_, buffers, sizes, 1);
    }
    if (failed != 0) {
        const char* reason = magic.error(cookie_);
        std::string message = std::string("libmagic: ") + (reason ? reason : "no database");
        magic.close(cookie_);
        throw std::runtime_error(message);
    }
}

FileKindLookup::~FileKindLookup()
{
    magic_functions().close(cookie_);
}

std::string FileKindLookup::describe(const unsigned char* bytes, std::size_t length)
{
    // One cookie holds one answer buffer: the lock keeps it until the text is copied.
    std::lock_guard<std::mutex> lock(mutex_);
    const char* description = magic_functions().buffer(cookie_, bytes, length);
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
    // Asking for the version loads the library; where it is missing there is none to tell.
    int version = 0;
    try {
        version = magic_functions().version();
    } catch (const std::runtime_error&) {
        return "";
    }
    return std::to_string(version / 100) + "." + std::to_string(version % 100);
}
