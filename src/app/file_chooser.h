// SPDX-License-Identifier: MIT
// The toolkit's file chooser, shown modally with the language's labels.
#pragma once

#include <optional>
#include <string>

// Binds the chooser labels (the file-name field captioned `file_name_caption`), builds a
// chooser on `folder` with `pattern`, `type` and `title`, shows it until it closes and
// destroys it again. Returns its value unchanged, or nothing when none was chosen. The
// caption and the title must outlive the call.
std::optional<std::string> run_file_chooser(const char* folder, const char* pattern, int type,
                                            const char* title,
                                            const char* file_name_caption);
