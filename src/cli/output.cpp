// SPDX-License-Identifier: MIT
// Writing records and messages whole, one system call each.
#include "output.h"

#include "console.h"

ScanOutput::ScanOutput(ProgressLine& progress)
    : progress_(progress), messages_to_terminal_(is_terminal(standard_error)),
      records_to_terminal_(is_terminal(standard_output))
{
}

void ScanOutput::write_record(const std::string& record)
{
    // An empty record, as format_failure returns for formats other than jsonl, costs neither a
    // clear nor a system call.
    if (!usable() || record.empty())
        return;
    progress_.clear();
    int error = 0;
    switch (write_all(standard_output, record, error)) {
    case WriteOutcome::written:
        break;
    case WriteOutcome::reader_gone:
        reader_gone_ = true;
        break;
    case WriteOutcome::stopped:
        stopped_ = true;
        break;
    case WriteOutcome::failed:
        failure_ = error_text(error);
        break;
    }
}

void ScanOutput::write_message(const std::string& message)
{
    // Unlike write_record, this does not ask usable() first, so messages still go out after
    // standard output has failed or its reader has gone.
    progress_.clear();
    int error = 0;
    write_all(standard_error, message, error);
}
