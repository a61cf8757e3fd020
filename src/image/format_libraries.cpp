// SPDX-License-Identifier: MIT
// The versions of the libraries that read image formats for The Sleuth Kit (EnCase, VMDK,
// VHD, AFF), asked of the very files the system's loader gives the image walker.
#include "image_walk.h"

#include "shared_library.h"

namespace {

// Each library by the file name The Sleuth Kit is linked against, and its version function.
struct FormatLibrary {
    const char* name;
    const char* file;
    const char* version_function;
};

const FormatLibrary format_libraries[] = {
    {"libewf", "libewf.so.2", "libewf_get_version"},
    {"libvmdk", "libvmdk.so.1", "libvmdk_get_version"},
    {"libvhdi", "libvhdi.so.1", "libvhdi_get_version"},
    {"afflib", "libafflib.so.0", "af_version"},
};

using VersionFunction = const char* (*)();

}  // namespace

std::vector<std::pair<std::string, std::string>> image_format_library_versions(bool wanted)
{
    std::vector<std::pair<std::string, std::string>> versions;
    for (const FormatLibrary& library : format_libraries) {
        std::string version;
        SharedLibrary loaded;
        std::string error;
        if (wanted && load_shared_library(library.file, loaded, error) == 0) {
            const auto function = reinterpret_cast<VersionFunction>(find_library_symbol(loaded, library.version_function));
            const char* text = function ? function() : nullptr;
            if (text)
                version = text;
        }
        versions.emplace_back(library.name, version);
    }
    return versions;
}
