// SPDX-License-Identifier: MIT
// Where a file's content lies in a disk image, as the byte runs the records write.
#pragma once

#include "image_hit.h"

#include <tsk/libtsk.h>

#include <cstdint>
#include <vector>

// The runs of a non-resident attribute, covering its whole size in file order: a sparse
// run, a run the library could not place (it reads as zeros) and a gap between runs or
// after the last are holes; the allocated bytes past the initialised size (NTFS) keep
// their place in the image and read as zeros. `partition_offset` is the file system's
// first byte in the image. False, with `runs` empty, when a run's numbers put it past any
// offset an image can have or out of file order.
bool content_byte_runs(const TSK_FS_ATTR* attribute, std::uint64_t partition_offset, std::uint64_t block_size,
                       std::vector<ByteRun>& runs);
