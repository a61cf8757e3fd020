// SPDX-License-Identifier: MIT
// Where vadrek-scan's records and messages go: standard output and standard error, with the
// status line cleared before anything else reaches the terminal.
#pragma once

#include "progress.h"

#include <string>

class ScanOutput {
public:
    explicit ScanOutput(ProgressLine& progress);

    // One whole record to standard output. After the reader has gone, a stop signal broke
    // off a waiting write, or a write failed, nothing more is written and the caller is to
    // stop.
    void write_record(const std::string& record);
    // One line to standard error; its failures are ignored, as nothing is left to tell them.
    void write_message(const std::string& message);

    bool reader_gone() const { return reader_gone_; }
    // The system's reason when standard output could not be written, else empty.
    const std::string& failure() const { return failure_; }
    bool usable() const { return !reader_gone_ && !stopped_ && failure_.empty(); }
    // Whether standard error is a terminal, for messages that name files.
    bool messages_to_terminal() const { return messages_to_terminal_; }
    // Whether standard output is a terminal, where records show control bytes escaped.
    bool records_to_terminal() const { return records_to_terminal_; }

private:
    ProgressLine& progress_;
    bool reader_gone_ = false;
    bool stopped_ = false;  // a stop signal broke off a write that waited
    std::string failure_;
    bool messages_to_terminal_;
    bool records_to_terminal_;
};
