// SPDX-License-Identifier: MIT
// --verify-image: each image read whole by the image walker before the scan starts, so that
// the scan record, written first, holds each image's verification.
#pragma once

#include "options.h"
#include "records.h"

#include <string>
#include <utility>
#include <vector>

// Fills each image's `verification` in `record` (and its size with the media's), and adds
// to `problems` (image, reason) for each that does not verify. Returns false when a signal
// stopped it.
bool verify_images(const ScanOptions& options, ScanRecord& record,
                   std::vector<std::pair<std::string, std::string>>& problems);
