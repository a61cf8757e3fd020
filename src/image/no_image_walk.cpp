// SPDX-License-Identifier: MIT
// Disk images in a build without The Sleuth Kit: every image is refused.
#include "image_helper.h"

// Stands in for the walk where the library is not built in: the flag is false, a walk comes back
// at once with cannot_open and a reason, its tally and hooks untouched, and versions and layout
// come back empty or null.
const bool disk_images_supported = false;

ImageWalkResult walk_disk_image_in_helper(const std::string&, const WalkOptions&, const ImageOptions&, WalkTally&,
                                          ImageWalkHooks&, const HelperSettings&)
{
    ImageWalkResult result;
    result.problem = ImageProblem::cannot_open;
    result.detail = "this build has no disk-image support";
    return result;
}

std::string image_library_version()
{
    return "";
}

std::vector<std::pair<std::string, std::string>> image_format_library_versions(bool)
{
    return {};
}

// With the result above this reads "cannot be opened: this build has no disk-image support".
std::string describe_image_problem(const ImageWalkResult& result)
{
    return result.problem == ImageProblem::none ? std::string() : "cannot be opened: " + result.detail;
}

ordered_json read_image_layout_in_helper(const std::string&, const HelperSettings&, bool (*)())
{
    return nullptr;
}
