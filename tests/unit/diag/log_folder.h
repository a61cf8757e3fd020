// SPDX-License-Identifier: MIT
// Fixture for the log tests: a temporary tree whose "logs" folder is the working directory
// while a test runs, since every log file is named relative to it.
#pragma once

#include "temp_tree.h"

#include <optional>
#include <string>

class LogFolderTest : public TempTree {
protected:
    void SetUp() override;
    void TearDown() override;

    // Where the log files land: the tree's "logs" folder, writable by everyone so that the
    // unprivileged runner can write there too.
    std::string log_folder() const { return path("logs"); }
    // The log file's content, or nothing when the file does not exist.
    std::optional<std::string> read_log(const std::string& name) const;
    // Replaces the log folder with a new, empty one and makes that the working directory.
    void renew_log_folder();
    // Whether the log folder holds no file at all.
    bool log_folder_is_empty() const;

private:
    std::string saved_working_directory_;
};

// Generates (once per process, without root rights) a locale whose decimal separator is a
// comma and whose thousands are grouped, and returns its name; "" when no such locale can be
// had, with the reason in `why`.
std::string comma_locale(std::string& why);
