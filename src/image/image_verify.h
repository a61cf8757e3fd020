// SPDX-License-Identifier: MIT
// An image read once whole for its verification (image_verification.h).
#pragma once

#include "image_types.h"

#include <functional>

// Opens the image as the walk does and reads it from start to end: its sha256 and md5 and,
// for an EnCase set, its stored hashes compared (and sha1 when the set stores one). Every
// damaged chunk, incompleteness, read error or mismatch is a sentence in `problems`.
// `keep_going` is asked after each block with the bytes read so far.
ImageWalkResult verify_disk_image(const std::string& image, ImageVerification& verification,
                                  const std::function<bool(std::uint64_t)>& keep_going);
