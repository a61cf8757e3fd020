// SPDX-License-Identifier: MIT
// A disk image's problem in words, for the image walk and for its child process alike.
#include "image_walk.h"

// Only the version's macro: the programs that link this do not link the library itself.
#include <tsk/libtsk.h>

const bool disk_images_supported = true;

std::string image_library_version()
{
    return TSK_VERSION_STR;
}

std::string describe_image_problem(const ImageWalkResult& result)
{
    std::string sentence;
    switch (result.problem) {
    case ImageProblem::none:
        return {};
    case ImageProblem::cannot_open:
        sentence = "cannot be opened as a disk image";
        break;
    case ImageProblem::nothing_recognised:
        sentence = "holds neither a partition table nor a file system that can be read";
        break;
    case ImageProblem::library_failed:
        sentence = "the image library failed";
        break;
    case ImageProblem::kinds_unavailable:
        sentence = "file kinds cannot be named in it";
        break;
    }
    if (!result.detail.empty())
        sentence += " (" + result.detail + ")";
    return sentence;
}
