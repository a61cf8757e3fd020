// SPDX-License-Identifier: MIT
// libmagic on byte buffers, and the table of descriptions that name an encrypted container.
#include "container_kinds.h"

#include "shared_library.h"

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

// The library is loaded only by a scan that names kinds (--identify, --headered): a plain
// scan starts without it, and a system without it scans all the same.
constexpr const char* library_file = "libmagic.so.1";

// libmagic's functions, as loaded; the declarations of magic.h give their types.
struct MagicFunctions {
    decltype(&magic_open) open = nullptr;
    decltype(&magic_load) load = nullptr;
    decltype(&magic_error) error = nullptr;
    decltype(&magic_close) close = nullptr;
    decltype(&magic_buffer) buffer = nullptr;
};

template <typename Function>
void find_function(const SharedLibrary& library, const char* symbol, Function& function)
{
    function = reinterpret_cast<Function>(find_library_symbol(library, symbol));
    if (function == nullptr)
        throw std::runtime_error(std::string("libmagic: ") + library_file + " has no " + symbol);
}

// Loaded once for the process; throws with the loader's words when the library is missing.
const MagicFunctions& magic_functions()
{
    static const MagicFunctions functions = [] {
        SharedLibrary library;
        std::string reason;
        if (load_shared_library(library_file, library, reason) != 0)
            throw std::runtime_error("libmagic is needed to name file kinds (--identify, --headered) and could "
                                     "not be loaded: " + reason + " (Debian package libmagic1)");
        MagicFunctions found;
        find_function(library, "magic_open", found.open);
        find_function(library, "magic_load", found.load);
        find_function(library, "magic_error", found.error);
        find_function(library, "magic_close", found.close);
        find_function(library, "magic_buffer", found.buffer);
        return found;
    }();
    return functions;
}

}  // namespace

FileKindLookup::FileKindLookup() : cookie_(magic_functions().open(lookup_flags))
{
    const MagicFunctions& magic = magic_functions();
    if (cookie_ == nullptr)
        throw std::runtime_error(std::string("libmagic: ") + std::strerror(errno));
    if (magic.load(cookie_, nullptr) != 0) {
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
