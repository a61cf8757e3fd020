// SPDX-License-Identifier: MIT
// A file's owner and primary group as Windows keeps them: security identifiers, as text.
#pragma once

#include <string>

// The owner's and the primary group's SIDs ("S-1-5-21-...") of the open file `handle`,
// which must carry READ_CONTROL. Returns 0 or an error number; each text is empty when
// the descriptor holds no such SID.
int file_owner_sids(void* handle, std::string& owner, std::string& group);
