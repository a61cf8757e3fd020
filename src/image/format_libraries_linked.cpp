// SPDX-License-Identifier: MIT
// The versions of the image-format libraries built into the image walker itself, as a build
// without shared ones (Windows) links them: libewf for EnCase sets, and no other.
#include "image_walk.h"

#include <libewf/definitions.h>

std::vector<std::pair<std::string, std::string>> image_format_library_versions(bool wanted)
{
    return {{"libewf", wanted ? LIBEWF_VERSION_STRING : ""}};
}
