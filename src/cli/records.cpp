// SPDX-License-Identifier: MIT
// The output formats of vadrek-scan: lines, JSON Lines and CSV.
#include "records.h"

#include "utf8_text.h"

#include <cstdio>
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
        return object.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
    }
    case OutputFormat::csv: {
        std::string row = std::to_string(hit.number) + ',' + csv_field(hit.path) + ',' +
                          std::to_string(hit.size) + ',' + number_text(hit.chi_square) + ',' +
                          rfc3339_utc(hit.modified);
        if (hit.with_class)
            row += std::string(",") + class_name(hit.hit_class);
        if (hit.kind)
            row += ',' + csv_field(*hit.kind);
        return row + csv_line_end;
    }
    case OutputFormat::lines:
        break;
    }
    std::string line = std::to_string(hit.number) + '\t' + hit.path + (hit.deleted ? deleted_mark : "");
    if (hit.kind)
        line += '\t' + *hit.kind;
    if (hit.with_class && hit.hit_class == HitClass::headered)
        line += " (headered)";
    return line + (null_terminated ? '\0' : '\n');
}

std::string format_failure(OutputFormat format, const FailureRecord& failure)
{
    if (format != OutputFormat::jsonl)
        return {};
    json object = {{"type", "error"}, {"path", json_path(failure.path)}, {"error", failure.reason}};
    return object.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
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
    std::string path = failure.path;
    if (for_terminal) {
        for (char& byte : path) {
            const auto value = static_cast<unsigned char>(byte);
            if (value < 0x20 || value == 0x7F)
                byte = '?';
        }
    }
    return "vadrek-scan: " + path + ": " + failure.reason + '\n';
}

std::string rfc3339_utc(std::int64_t seconds)
{
    // The proleptic Gregorian calendar from days since 1970-01-01, counted in eras of 400
    // years (146,097 days) from 0000-03-01, so that leap days come at the end of a year;
    // plain arithmetic, the same on every system and for every year.
    constexpr std::int64_t seconds_per_day = 86400;
    constexpr std::int64_t days_per_era = 146097;
    constexpr std::int64_t days_0000_03_01_to_1970 = 719468;
    std::int64_t days = seconds / seconds_per_day;
    std::int64_t second_of_day = seconds % seconds_per_day;
    if (second_of_day < 0) {
        second_of_day += seconds_per_day;
        --days;
    }
    if (days > 4000000 || days < -1000000)  // far outside 0000 to 9999
        return {};
    days += days_0000_03_01_to_1970;
    const std::int64_t era = (days >= 0 ? days : days - days_per_era + 1) / days_per_era;
    const std::int64_t day_of_era = days - era * days_per_era;
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
    const std::int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 0 || year > 9999)
        return {};
    char text[64];  // room for any int the compiler cannot rule out
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(year), static_cast<int>(month),
                  static_cast<int>(day), static_cast<int>(second_of_day / 3600),
                  static_cast<int>(second_of_day / 60 % 60), static_cast<int>(second_of_day % 60));
    return text;
}

std::string base64(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        std::uint32_t group = static_cast<unsigned char>(bytes[at]) << 16;
        if (left > 1)
            group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[at + 2]);
        encoded += alphabet[(group >> 18) & 63];
        encoded += alphabet[(group >> 12) & 63];
        encoded += left > 1 ? alphabet[(group >> 6) & 63] : '=';
        encoded += left > 2 ? alphabet[group & 63] : '=';
    }
    return encoded;
}
