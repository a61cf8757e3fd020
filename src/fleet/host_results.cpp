// SPDX-License-Identifier: MIT
// Reading one host's JSONL and the playbook's failure list, and the host's status.
#include "host_results.h"

#include "json_bytes.h"

#include <cstdint>

namespace {

// A missing field and one that is not a string both give an empty string, so callers cannot tell
// absent from empty and must treat the two alike.
std::string text_of(const json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A negative number, a fraction, text or a missing field all count as 0, since the parser marks
// only whole non-negative numbers as unsigned.
std::uint64_t count_of(const json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_number_unsigned() ? found->get<std::uint64_t>() : 0;
}

// Reads the next line into `line` (without its line feed). Returns false at the end of
// the input; `too_long` tells that the line went past `longest_line` and was cut there,
// the rest of it read and dropped.
bool read_line(std::istream& in, std::string& line, bool& too_long)
{
    line.clear();
    too_long = false;
    // Bytes come straight from the stream's buffer, so the stream's own end flag is never set
    // here; callers must go by the return value.
    std::streambuf* buffer = in.rdbuf();
    // Tells a last line without a line feed, which is still returned, from the true end: "a\nb"
    // gives two lines, and "a\n" gives one with no empty line after it.
    bool any = false;
    for (;;) {
        const int character = buffer->sbumpc();
        if (character == std::char_traits<char>::eof())
            return any;
        any = true;
        if (character == '\n')
            return true;
        // Reading goes on to the line feed even past the limit, so the next call starts at a real
        // line start and not in the middle of the cut one.
        if (line.size() < longest_line)
            line += static_cast<char>(character);
        else
            too_long = true;
    }
}

// The record's "type", or empty when it has none.
std::string record_type(const json& record)
{
    return text_of(record, "type");
}

// Expects a record that has passed has_scan_record_shape: reading "finished" as a boolean would
// throw on another type, and the check in read_host_results rules that out.
void note_record(HostOutcome& outcome, const json& record)
{
    const std::string type = record_type(record);
    if (type == "scan") {
        outcome.has_scan_record = true;
        outcome.hostname = text_of(record, "host");
        outcome.started = text_of(record, "started");
    } else if (type == "hit") {
        // Hits are counted from the records themselves, not taken from the summary, so a scan that
        // ended early still reports the ones it wrote.
        ++outcome.hits;
    } else if (type == "error") {
        ++outcome.errors;
        if (outcome.listed_errors.size() < listed_errors_per_host) {
            const auto path = record.find("path");
            outcome.listed_errors.push_back((path != record.end() ? bytes_from_json(*path) : std::string()) + ": " +
                                            text_of(record, "error"));
        }
    } else if (type == "summary") {
        outcome.has_summary = true;
        const auto finished = record.find("finished");
        // A summary from before "finished" was written is a finished scan.
        outcome.finished = finished == record.end() || finished->get<bool>();
        outcome.files = count_of(record, "files");
        const auto elapsed = record.find("elapsed_seconds");
        if (elapsed != record.end() && elapsed->is_number())
            outcome.elapsed_seconds = elapsed->get<double>();
    }
}

}  // namespace

FailureList read_failure_list(std::istream& in, std::uint64_t& skipped_lines)
{
    FailureList failures;
    std::string line;
    bool too_long = false;
    while (read_line(in, line, too_long)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        // Text that does not parse gives a discarded value, which is no object, so the host stays
        // empty and the line is counted as skipped below.
        const json entry = parse_bounded(line);
        const std::string host = entry.is_object() ? text_of(entry, "host") : std::string();
        if (too_long || host.empty()) {
            ++skipped_lines;
            continue;
        }
        // Creates an empty entry for a host seen for the first time; its empty stage is what the
        // next test goes by.
        HostFailure& failure = failures[host];
        const std::string reason = text_of(entry, "reason");
        // The first stage given is kept and later lines add their reasons: "unreachable" with "no
        // route", then "scan" with "timeout", ends as stage "unreachable" and reason "no route;
        // timeout".
        if (failure.stage.empty()) {
            failure = {text_of(entry, "stage"), reason};
        } else if (!reason.empty()) {
            failure.reason += (failure.reason.empty() ? "" : "; ") + reason;
        }
    }
    return failures;
}

void read_host_results(std::istream& in, HostOutcome& outcome, const std::function<void(json&)>& on_record)
{
    // Set before reading, so an empty file still counts as results that were there.
    outcome.has_results = true;
    std::string line;
    bool too_long = false;
    while (read_line(in, line, too_long)) {
        if (line.empty())
            continue;
        // A scan cut short by a kill may leave half a line; so may a broken copy.
        json record = too_long ? json() : parse_bounded(line);
        if (!record.is_object()) {
            ++outcome.unreadable_lines;
            continue;
        }
        // This check must come before note_record and the callback, as both then work on fields of
        // known types.
        if (!has_scan_record_shape(record)) {
            ++outcome.refused_records;
            continue;
        }
        ++outcome.records;
        // The outcome is updated first because the callback gets the record as a mutable reference
        // and may change it.
        note_record(outcome, record);
        on_record(record);
    }
}

// The order of the tests decides. Twelve records with three hits but no summary give ended_early,
// not hits; a finished scan that also has a failure gives failed. No records and no failure fall
// to ended_early, because no summary was seen.
HostStatus host_status(const HostOutcome& outcome, const HostFailure* failure)
{
    if (outcome.records == 0 && failure)
        return failure->stage == "unreachable" ? HostStatus::unreachable : HostStatus::failed;
    if (!outcome.has_summary || !outcome.finished)
        return HostStatus::ended_early;
    if (failure)
        return HostStatus::failed;
    return outcome.hits > 0 ? HostStatus::hits : HostStatus::clean;
}

// Without a default case a compiler can warn when a new status has no word here; the empty string
// after the switch is for a value outside the enumeration.
const char* status_name(HostStatus status)
{
    switch (status) {
    case HostStatus::hits: return "hits";
    case HostStatus::clean: return "clean";
    case HostStatus::failed: return "failed";
    case HostStatus::unreachable: return "unreachable";
    case HostStatus::ended_early: return "ended early";
    }
    return "";
}
