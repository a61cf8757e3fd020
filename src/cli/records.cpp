// SPDX-License-Identifier: MIT
// The output formats of vadrek-scan: lines, JSON Lines and CSV.
#include "records.h"

#include "utf8_text.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

// Keys stay in the order written, "type" first, as a person reads them.
using json = nlohmann::ordered_json;

namespace {

// A path that is valid UTF-8 is a JSON string; any other is {"bytes":"BASE64"}, so that
// every byte of it survives.
json json_path(const std::string& path)
{
    if (is_valid_utf8(path))
        return path;
    return json{{"bytes", base64(path)}};
}

json json_time(std::int64_t seconds)
{
    const std::string text = rfc3339_utc(seconds);
    return text.empty() ? json(nullptr) : json(text);
}

// The shortest text that reads back as the same double, as the JSON writer prints it.
std::string number_text(double value)
{
    return json(value).dump();
}

bool needs_csv_quotes(const std::string& field)
{
    return field.find_first_of(",\"\r\n") != std::string::npos;
}

std::string csv_field(const std::string& field)
{
    if (!needs_csv_quotes(field))
        return field;
    std::string quoted = "\"";
    for (char character : field) {
        if (character == '"')
            quoted += '"';
        quoted += character;
    }
    return quoted + '"';
}

const char* const csv_line_end = "\r\n";

const char* class_name(HitClass hit_class)
{
    return hit_class == HitClass::headered ? "headered" : "statistic";
}

// JSON for a terminal escapes everything beyond ASCII, C1 controls included; elsewhere
// the exact characters go out.
std::string json_text(const json& object, bool for_terminal)
{
    return object.dump(-1, ' ', for_terminal, json::error_handler_t::replace) + '\n';
}

char hex_digit(unsigned value)
{
    return "0123456789abcdef"[value & 0xF];
}

// After the path of a deleted file found inside a disk image, in hit lines.
const char* const deleted_mark = " (deleted)";

}  // namespace

std::string format_start(OutputFormat format, HitFields fields)
{
    if (format != OutputFormat::csv)
        return {};
    return std::string("number,path,size,chi_square,modified") + (fields.hit_class ? ",class" : "") +
           (fields.kind ? ",kind" : "") + csv_line_end;
}

std::string format_hit(OutputFormat format, const HitRecord& hit, bool null_terminated)
{
    switch (format) {
    case OutputFormat::jsonl: {
        json object = {{"type", "hit"},           {"number", hit.number},
                       {"path", json_path(hit.path)}, {"size", hit.size},
                       {"chi_square", hit.chi_square}, {"modified", json_time(hit.modified)}};
        if (hit.in_image) {
            object["partition_offset"] = hit.partition_offset;
            object["inode"] = hit.inode;
            if (hit.deleted)
                object["deleted"] = true;
        }
        if (hit.with_class)
            object["class"] = class_name(hit.hit_class);
        if (hit.kind)
            object["kind"] = *hit.kind;
        // A kind is printable ASCII as libmagic escapes it; replace keeps a stray byte from
        // ending the scan all the same.
        return json_text(object, hit.for_terminal);
    }
    case OutputFormat::csv: {
        std::string row = std::to_string(hit.number) + ',' +
                          csv_field(hit.for_terminal ? terminal_safe(hit.path) : hit.path) + ',' +
                          std::to_string(hit.size) + ',' + number_text(hit.chi_square) + ',' +
                          rfc3339_utc(hit.modified);
        if (hit.with_class)
            row += std::string(",") + class_name(hit.hit_class);
        if (hit.kind)
            row += ',' + csv_field(hit.for_terminal ? terminal_safe(*hit.kind) : *hit.kind);
        return row + csv_line_end;
    }
    case OutputFormat::lines:
        break;
    }
    std::string line = std::to_string(hit.number) + '\t' + (hit.for_terminal ? terminal_safe(hit.path) : hit.path) +
                       (hit.deleted ? deleted_mark : "");
    if (hit.kind)
        line += '\t' + (hit.for_terminal ? terminal_safe(*hit.kind) : *hit.kind);
    if (hit.with_class && hit.hit_class == HitClass::headered)
        line += " (headered)";
    return line + (null_terminated ? '\0' : '\n');
}

std::string format_failure(OutputFormat format, const FailureRecord& failure)
{
    if (format != OutputFormat::jsonl)
        return {};
    json object = {{"type", "error"}, {"path", json_path(failure.path)}, {"error", failure.reason}};
    return json_text(object, failure.for_terminal);
}

std::string format_end(OutputFormat format, const ScanSummary& summary)
{
    if (format != OutputFormat::jsonl)
        return {};
    json object = {{"type", "summary"},
                   {"folders", summary.folders},
                   {"files", summary.files},
                   {"entries", summary.entries},
                   {"hits", summary.hits},
                   {"errors", summary.errors},
                   {"elapsed_seconds", summary.elapsed_seconds},
                   {"finished", summary.finished}};
    return object.dump() + '\n';
}

std::string failure_message(const FailureRecord& failure, bool for_terminal)
{
    return "vadrek-scan: " + (for_terminal ? terminal_safe(failure.path) : failure.path) + ": " + failure.reason +
           '\n';
}

std::string terminal_safe(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = valid_sequence_length(text, at);
        if (length > 1) {
            // U+0080 to U+009F are C2 80 to C2 9F.
            const auto second = static_cast<unsigned char>(text[at + 1]);
            if (byte == 0xC2 && second <= 0x9F)
                shown += std::string("\\u00") + hex_digit(second >> 4) + hex_digit(second);
            else
                shown.append(text, at, length);
            at += length;
            continue;
        }
        ++at;
        if (byte == '\\')
            shown += "\\\\";
        else if (byte == '\t')
            shown += "\\t";
        else if (byte == '\n')
            shown += "\\n";
        else if (byte == '\r')
            shown += "\\r";
        else if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F))
            shown += std::string("\\x") + hex_digit(byte >> 4) + hex_digit(byte);
        else
            shown += static_cast<char>(byte);
    }
    return shown;
}

std::string rfc3339_utc(std::int64_t seconds)
{
    const auto moment = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (moment != seconds || !gmtime_r(&moment, &parts))
        return {};
    const long year = parts.tm_year + 1900L;
    if (year < 0 || year > 9999)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04ld-%02d-%02dT%02d:%02d:%02dZ", year, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}
