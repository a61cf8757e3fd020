// SPDX-License-Identifier: MIT
// --verify-image: each image read whole by the image walker before the scan starts, so that
// the scan record, written first, holds each image's verification.
#pragma once

#include "options.h"
#include "image_types.h"
#include "records.h"

#include <string>
#include <utility>
#include <vector>

// Fills each image's `verification` in `record` (and its size with the media's), adds to
// `problems` (image, reason) for each that does not verify, and to `damage` each image's
// damaged sectors, for its walk. Returns false when a signal stopped it.
bool verify_images(const ScanOptions& options, ScanRecord& record,
                   std::vector<std::pair<std::string, std::string>>& problems, std::vector<DamagedSectors>& damage);
