// SPDX-License-Identifier: MIT
// Writing the evidence report as the scan runs, from the same JSON objects as the records.
#include "evidence_report.h"

#include "console.h"
#include "utf8_text.h"

#include <cerrno>

#include <cstdio>

namespace {

const char* const page_head = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<title>vadrek-scan evidence report</title>
<style>
body { font-family: sans-serif; margin: 1.5em; }
table { border-collapse: collapse; margin-bottom: 1.5em; }
th, td { border: 1px solid #999; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
td.path, td.hash { font-family: monospace; word-break: break-all; }
</style>
</head>
<body>
<h1>vadrek-scan evidence report</h1>
)";

// The hit table's columns: heading and the hit field shown in it.
struct Column {
    const char* heading;
    const char* field;
};

const Column hit_columns[] = {
    {"Number", "number"},     {"Class", "class"},       {"Path", "path"},         {"Size (bytes)", "size"},
    {"Chi-square", "chi_square"}, {"Kind", "kind"},     {"Modified", "modified"}, {"Accessed", "accessed"},
    {"Changed", "changed"},   {"Born", "born"},         {"Deleted", "deleted_at"}, {"SHA-256", "sha256"},
    {"SHA-1", "sha1"},        {"MD5", "md5"},           {"Copy", "extracted"},
};

const char* const gate_names[][2] = {
    {"below_floor", "Below the size floor"},
    {"excluded_size", "Of the excluded size"},
    {"not_sector_multiple", "Not a whole number of sectors"},
    {"not_random", "Not random"},
    {"signature", "A known signature"},
};

// Text for the page: markup characters escaped, bytes that are not UTF-8 as \xHH, characters
// that would reorder or hide the text around them as \u202e.
std::string escaped(const std::string& bytes)
{
    std::string text;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = valid_sequence_length(bytes, at);
        if (length == 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(bytes[at]));
            text += hex;
            ++at;
            continue;
        }
        const char character = bytes[at];
        if (const char32_t hidden = hidden_character_at(bytes, at, length))
            text += code_point_escape(hidden);
        else if (character == '<')
            text += "&lt;";
        else if (character == '>')
            text += "&gt;";
        else if (character == '&')
            text += "&amp;";
        else if (character == '"')
            text += "&quot;";
        else
            text.append(bytes, at, length);
        at += length;
    }
    return text;
}

std::string shown(const ordered_json& value)
{
    if (value.is_null())
        return "";
    if (value.is_string() || value.is_object())
        return escaped(bytes_from_json(value));
    return escaped(value.dump());
}

std::string row(const std::string& heading, const std::string& value)
{
    return "<tr><th>" + escaped(heading) + "</th><td>" + value + "</td></tr>\n";
}

// An image's verification under its row: hashes of the media read, and an EnCase set's own.
std::string verification_rows(const ordered_json& verification)
{
    if (!verification.is_object())
        return {};
    const ordered_json& verified = verification["verified"];
    std::string rows = row("Media SHA-256", shown(verification["sha256"])) + row("Media MD5", shown(verification["md5"])) +
                       row("Media size", shown(verification["media_size"]) + " bytes") +
                       row("Verified", verified.is_null() ? "no hash stored" : verified.get<bool>() ? "yes" : "NO");
    // Null for an image that is no EnCase set.
    const ordered_json& stored = verification["stored_hashes"];
    const ordered_json& segments = verification["segments"];
    const ordered_json& acquisition = verification["acquisition"];
    if (stored.is_object())
        for (const auto& [name, value] : stored.items())
            rows += row("Stored " + name, shown(value));
    if (segments.is_array())
        for (const ordered_json& segment : segments)
            rows += row("Segment", shown(segment));
    if (acquisition.is_object())
        for (const auto& [name, value] : acquisition.items())
            rows += row("Acquisition " + name, shown(value));
    return rows;
}

std::string record_table(const ordered_json& scan)
{
    std::string table = "<h2>How the scan was made</h2>\n<p>All times are UTC (RFC 3339).</p>\n<table>\n";
    table += row("Program", shown(scan.value("program", ordered_json())) + " " + shown(scan.value("version", ordered_json())));
    const ordered_json libraries = scan.value("libraries", ordered_json::object());
    for (const auto& [name, version] : libraries.items())
        table += row("Library " + name, version.is_null() ? "not used" : shown(version));
    table += row("Host", shown(scan.value("host", ordered_json())));
    table += row("User", shown(scan.value("user", ordered_json())));
    table += row("Started", shown(scan.value("started", ordered_json())));
    const ordered_json folders = scan.value("folders", ordered_json::array());
    for (const ordered_json& folder : folders)
        table += row("Folder", shown(folder));
    const ordered_json images = scan.value("images", ordered_json::array());
    for (const ordered_json& image : images)
    {
        table += row("Image", shown(image.value("path", ordered_json())) + " (" +
                                  shown(image.value("size", ordered_json())) + " bytes)");
        table += verification_rows(image.value("verification", ordered_json()));
    }
    table += row("Options", "<code>" + escaped(scan.value("options", ordered_json::object()).dump()) + "</code>");
    return table + "</table>\n";
}

std::string hit_table_head()
{
    std::string table = "<h2>Hits</h2>\n<table>\n<tr>";
    for (const Column& column : hit_columns)
        table += "<th>" + escaped(column.heading) + "</th>";
    return table + "</tr>\n";
}

std::string hit_row(const ordered_json& hit)
{
    std::string row = "<tr>";
    for (const Column& column : hit_columns) {
        const std::string field = column.field;
        const bool monospace = field == "path" || field == "sha256" || field == "sha1" || field == "md5";
        std::string cell = shown(hit.value(field, ordered_json()));
        if (field == "path" && hit.value("deleted", false))
            cell += " (deleted)";
        row += std::string(monospace ? "<td class=\"path\">" : "<td>") + cell + "</td>";
    }
    return row + "</tr>\n";
}

std::string error_row(const ordered_json& error)
{
    return "<tr><td class=\"path\">" + shown(error.value("path", ordered_json())) + "</td><td>" +
           shown(error.value("kind", ordered_json())) + "</td><td>" + shown(error.value("error", ordered_json())) +
           "</td></tr>\n";
}

std::string closing_tables(const std::string& error_rows, const ordered_json& summary)
{
    std::string text = "</table>\n<h2>Errors</h2>\n";
    if (error_rows.empty())
        text += "<p>None.</p>\n";
    else
        text += "<table>\n<tr><th>Path</th><th>Kind</th><th>Reason</th></tr>\n" + error_rows + "</table>\n";
    text += "<h2>Files turned away, per gate</h2>\n<table>\n";
    const ordered_json gates = summary.value("gates", ordered_json::object());
    for (const auto& gate : gate_names)
        text += row(gate[1], shown(gates.value(gate[0], ordered_json(0))));
    text += "</table>\n<h2>Summary</h2>\n<table>\n";
    for (const char* key : {"folders", "files", "entries", "hits", "errors", "elapsed_seconds", "finished", "ended"})
        text += row(key, shown(summary.value(key, ordered_json())));
    return text + "</table>\n";
}

}  // namespace

bool EvidenceReport::open(const std::string& path, std::string& error)
{
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) {
        error = error_text(errno);
        return false;
    }
    on_ = true;
    return true;
}

void EvidenceReport::write_start(const ordered_json& scan)
{
    if (on_)
        out_ << page_head << record_table(scan) << hit_table_head() << std::flush;
}

void EvidenceReport::add_hit(const ordered_json& hit)
{
    if (on_)
        out_ << hit_row(hit);
}

void EvidenceReport::add_error(const ordered_json& error)
{
    if (on_)
        error_rows_ += error_row(error);
}

bool EvidenceReport::finish(const ordered_json& summary)
{
    if (!on_)
        return true;
    out_ << closing_tables(error_rows_, summary) << "</body>\n</html>\n";
    out_.close();
    on_ = false;
    return static_cast<bool>(out_);
}
