// SPDX-License-Identifier: MIT
// Opening a disk image for the library, read-only and without looking beside it.
#pragma once

#include "image_types.h"
#include "library_handles.h"

// Opens the image: refuses what is no regular file or block device (a FIFO, a socket, a
// folder) before anything could wait on it, then hands the library a raw image through
// the scanner's own descriptor, or the path of a container it opens itself. On failure
// `result` holds the problem and the library's words.
Image open_image(const std::string& image, ImageWalkResult& result);
