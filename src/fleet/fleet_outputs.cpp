// SPDX-License-Identifier: MIT
// Writing the fleet report's records, rows and page.
#include "fleet_outputs.h"

#include "csv_writer.h"
#include "html_report.h"
#include "json_bytes.h"

namespace {

// A field of a hit as CSV and the page show it: text as it is, numbers as JSON writes
// them, nothing for a field the hit lacks.
std::string field_text(const json& record, const char* key)
{
    const auto found = record.find(key);
    if (found == record.end() || found->is_null())
        return {};
    return found->is_string() ? found->get<std::string>() : found->dump();
}

// The path goes through bytes_from_json, unlike the other text fields, so that CSV and page get
// its bytes; a hit without a path gives an empty string.
std::string path_of(const json& hit)
{
    const auto path = hit.find("path");
    return path == hit.end() ? std::string() : bytes_from_json(*path);
}

// Marks a hit only for a JSON true. The type is tested before get<bool>, which throws on any other
// type, so "deleted": 1 or "deleted": null gives no mark.
std::string deleted_mark(const json& hit)
{
    const auto deleted = hit.find("deleted");
    return deleted != hit.end() && deleted->is_boolean() && deleted->get<bool>() ? " (deleted)" : "";
}

// An empty text becomes JSON null, so that a reader of the merged file can tell "nothing known"
// without comparing strings.
json nullable(const std::string& text)
{
    return text.empty() ? json(nullptr) : json(text);
}

// Copies a part file into the page; an empty part would set the failbit of `out` through
// operator<<.
void copy_part(std::ostream& out, std::istream& part)
{
    // peek leaves the byte it sees in the stream, so the copy below still starts with it. Without
    // this test a fleet with no hits would leave `out` failed, and write_fleet_report, which
    // checks the page's stream after closing it, would report a write error.
    if (part.peek() != std::char_traits<char>::eof())
        out << part.rdbuf();
}

// The status as a CSS class: its name without the blank.
std::string status_class(HostStatus status)
{
    // A blank in the attribute would make two classes of one name, and the page's rule for
    // tr.ended_early would not match. The other names are used unchanged, so they have to agree
    // with the selectors in write_html_page.
    return status == HostStatus::ended_early ? "ended_early" : status_name(status);
}

}  // namespace

void write_merged_record(std::ostream& out, const std::string& host, const json& record)
{
    // Built anew rather than changed in place, so the caller's record stays as it was read and can
    // still be written as a CSV and HTML row.
    json merged = json::object();
    const auto type = record.find("type");
    if (type != record.end())
        merged["type"] = *type;
    merged["host"] = host;
    // "type" is already copied, and the record's own "host" is renamed so that it cannot overwrite
    // the fleet's name for the host. For host web01, {"type":"scan","host":"pc7"} becomes type
    // "scan", host "web01", hostname "pc7".
    for (auto field = record.begin(); field != record.end(); ++field) {
        if (field.key() == "type")
            continue;
        merged[field.key() == "host" ? "hostname" : field.key()] = field.value();
    }
    // Indent -1 keeps the record on one line, as JSONL needs. The replace handler puts U+FFFD for
    // bytes that are not UTF-8, where the default handler would throw and end the whole report.
    out << merged.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
}

void write_host_record(std::ostream& out, const HostOutcome& outcome, HostStatus status, const HostFailure* failure)
{
    // "stage" and "reason" are null both for a host without a failure entry and for an entry whose
    // text is empty. The two booleans tell whether counts of zero come from a scan's own summary
    // or from its absence.
    const json record = {{"type", "host"},
                         {"host", outcome.host},
                         {"status", status_name(status)},
                         {"hits", outcome.hits},
                         {"errors", outcome.errors},
                         {"files", outcome.files},
                         {"scan_record", outcome.has_scan_record},
                         {"summary", outcome.has_summary},
                         {"hostname", nullable(outcome.hostname)},
                         {"stage", failure ? nullable(failure->stage) : json(nullptr)},
                         {"reason", failure ? nullable(failure->reason) : json(nullptr)},
                         {"unreadable_lines", outcome.unreadable_lines},
                         {"refused_records", outcome.refused_records}};
    // The host name, stage and reason come from file names and the failure list, which need not be
    // UTF-8, hence the replace handler here too.
    out << record.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
}

void write_fleet_record(std::ostream& out, const FleetTotals& totals)
{
    const json record = {{"type", "fleet"},      {"hosts", totals.hosts},
                         {"with_hits", totals.with_hits}, {"clean", totals.clean},
                         {"failed", totals.failed},   {"unreachable", totals.unreachable},
                         {"ended_early", totals.ended_early}, {"hits", totals.hits}};
    // Totals hold only numbers, so the default handler has no text it could reject.
    out << record.dump() << '\n';
}

void write_hits_csv_header(std::ostream& out)
{
    // The eight names stand in the order of write_hit_csv_row's fields; a column added to one must
    // be added to the other at the same place.
    out << csv_record({"host", "number", "path", "size", "chi_square", "modified", "class", "kind"});
}

void write_hit_csv_row(std::ostream& out, const std::string& host, const json& hit)
{
    // The deleted mark shares the path's cell, as in "/a/b.bin (deleted)". Whoever needs the bare
    // path takes it from the merged JSONL, where "deleted" remains a field of its own.
    out << csv_record({host, field_text(hit, "number"), path_of(hit) + deleted_mark(hit), field_text(hit, "size"),
                       field_text(hit, "chi_square"), field_text(hit, "modified"), field_text(hit, "class"),
                       field_text(hit, "kind")});
}

void write_hosts_csv_header(std::ostream& out)
{
    // Nine columns, in the order write_host_csv_row fills them.
    out << csv_record({"host", "status", "hits", "errors", "files", "hostname", "started", "elapsed_seconds", "notes"});
}

void write_host_csv_row(std::ostream& out, const HostOutcome& outcome, HostStatus status, const HostFailure* failure)
{
    // The elapsed time is left blank without a summary, so that an unfinished scan does not look
    // like one that took 0 seconds. json's dump writes the number as the JSONL does.
    out << csv_record({outcome.host, status_name(status), std::to_string(outcome.hits),
                       std::to_string(outcome.errors), std::to_string(outcome.files), outcome.hostname,
                       outcome.started, outcome.has_summary ? json(outcome.elapsed_seconds).dump() : std::string(),
                       host_notes(outcome, failure)});
}

// Builds one line from the parts that apply, joined by "; ", in a fixed order: failure, how the
// scan ended, errors, then lines and records left out. The hosts CSV and the page both call it, so
// they show the same text.
std::string host_notes(const HostOutcome& outcome, const HostFailure* failure)
{
    std::string notes;
    const auto add = [&notes](const std::string& note) { notes += (notes.empty() ? "" : "; ") + note; };
    // A failure without a reason adds nothing, even if it has a stage. Stage "copy" with reason
    // "timeout" gives "copy: timeout".
    if (failure && !failure->reason.empty())
        add(failure->stage.empty() ? failure->reason : failure->stage + ": " + failure->reason);
    // At most one of these two notes appears. A host known only from the failure list has no
    // results and so gets neither.
    if (outcome.has_results && !outcome.has_summary)
        add("no summary: the scan ended before its end");
    else if (outcome.has_summary && !outcome.finished)
        add("the scan was stopped before its end");
    // The test on records keeps this note off an empty results file, which the missing summary
    // already explains.
    if (outcome.has_results && !outcome.has_scan_record && outcome.records > 0)
        add("no scan record");
    for (const std::string& error : outcome.listed_errors)
        add(error);
    // The comparison also keeps the unsigned subtraction from wrapping. With 12 errors of which 5
    // are listed, the note reads "7 more errors".
    if (outcome.errors > outcome.listed_errors.size())
        add(std::to_string(outcome.errors - outcome.listed_errors.size()) + " more errors");
    if (outcome.unreadable_lines > 0)
        add(std::to_string(outcome.unreadable_lines) + " unreadable lines");
    if (outcome.refused_records > 0)
        add(std::to_string(outcome.refused_records) + " records refused: not as a scan writes them");
    return notes;
}

// The cells must follow the Hosts table's header in write_html_page: eight columns, without the
// CSV's elapsed time. Text from outside goes through html_text; the status names and counts are
// the program's own.
void write_html_host_row(std::ostream& out, const HostOutcome& outcome, HostStatus status, const HostFailure* failure)
{
    out << "<tr class=\"" << status_class(status) << "\"><td>" << html_text(outcome.host) << "</td><td>"
        << status_name(status) << "</td><td class=\"number\">" << outcome.hits << "</td><td class=\"number\">"
        << outcome.errors << "</td><td class=\"number\">" << outcome.files << "</td><td>"
        << html_text(outcome.hostname) << "</td><td>" << html_text(outcome.started) << "</td><td>"
        << html_text(host_notes(outcome, failure)) << "</td></tr>\n";
}

// Seven cells, matching the Hits header in write_html_page; the chi-square value is left to the
// CSV and JSONL.
void write_html_hit_row(std::ostream& out, const std::string& host, const json& hit)
{
    out << "<tr><td>" << html_text(host) << "</td><td class=\"number\">" << html_text(field_text(hit, "number"))
        << "</td><td class=\"path\">" << html_text(path_of(hit) + deleted_mark(hit)) << "</td><td class=\"number\">"
        << html_text(field_text(hit, "size")) << "</td><td>" << html_text(field_text(hit, "modified"))
        << "</td><td>" << html_text(field_text(hit, "class")) << "</td><td>" << html_text(field_text(hit, "kind"))
        << "</td></tr>\n";
}

// Both part streams must stand at the start of complete files, since each is copied from its
// current position to its end. The totals come first on the page, which is why it can be written
// only after the last host.
void write_html_page(std::ostream& out, const FleetTotals& totals, std::istream& host_rows, std::istream& hit_rows)
{
    // Everything the page needs is inside it: no script, no font, no image from elsewhere.
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>Vadrek fleet report</title>\n<style>\n"
           "body { font-family: sans-serif; margin: 1em 2em; }\n"
           "table { border-collapse: collapse; margin-bottom: 2em; }\n"
           "th, td { border: 1px solid #999; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }\n"
           "td.number { text-align: right; }\n td.path { font-family: monospace; word-break: break-all; }\n"
           "tr.hits td { background: #fdd; }\n tr.failed td, tr.unreachable td { background: #fec; }\n"
           "tr.ended_early td { background: #ffc; }\n"
           "</style>\n</head>\n<body>\n<h1>Vadrek fleet report</h1>\n";
    out << "<p>" << totals.hosts << " hosts: " << totals.with_hits << " with hits, " << totals.clean << " clean, "
        << totals.failed << " failed, " << totals.unreachable << " unreachable, " << totals.ended_early
        << " ended early. " << totals.hits << " hits in all.</p>\n";
    out << "<h2>Hosts</h2>\n<table>\n<tr><th>Host</th><th>Status</th><th>Hits</th><th>Errors</th><th>Files</th>"
           "<th>Host name</th><th>Started</th><th>Notes</th></tr>\n";
    copy_part(out, host_rows);
    out << "</table>\n<h2>Hits</h2>\n<table>\n<tr><th>Host</th><th>Number</th><th>Path</th><th>Size</th>"
           "<th>Modified</th><th>Class</th><th>Kind</th></tr>\n";
    copy_part(out, hit_rows);
    out << "</table>\n</body>\n</html>\n";
}
