// SPDX-License-Identifier: MIT
// The disk-image walk of a build without The Sleuth Kit: every image is refused.
#include "image_walk.h"

const bool disk_images_supported = false;

ImageWalkResult walk_disk_image(const std::string&, const WalkOptions&, const ImageOptions&, WalkTally&, WalkHooks&)
{
    ImageWalkResult result;
    result.problem = ImageProblem::cannot_open;
    result.detail = "this build has no disk-image support";
    return result;
}

std::string describe_image_problem(const ImageWalkResult& result)
{
    return result.problem == ImageProblem::none ? std::string() : "cannot be opened: " + result.detail;
}
