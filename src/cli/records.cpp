// SPDX-License-Identifier: MIT
// The output formats of vadrek-scan: lines, JSON Lines and CSV.
#include "records.h"

#include "case_options.h"
#include "csv_writer.h"
#include "exports.h"
#include "times.h"
#include "utf8_text.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

using json = ordered_json;

namespace {

json json_path(const std::string& path)
{
    return json_bytes(path);
}

// Only the low four bits count, so a caller may pass a whole byte: for 0x9B, hex_digit(byte >> 4)
// gives '9' and hex_digit(byte) gives 'b'.
char hex_digit(unsigned value)
{
    return "0123456789abcdef"[value & 0xF];
}

// After the path of a deleted file found inside a disk image, in hit lines.
const char* const deleted_mark = " (deleted)";

// One field of a hit: a JSON value, or bytes that JSON writes as json_bytes and CSV raw.
struct Field {
    const char* name;
    json value;
    // When set, this wins over `value`, which is then left null. It is borrowed from the hit or
    // its image, so a Field must not be used after them.
    const std::string* bytes = nullptr;
};

// A live file's owner or group: its number, or on Windows its security identifier's text.
json owner_json(const FileDetails& file, std::uint32_t number, const std::string& sid)
{
    // The one flag covers both owner and group: without it the number is the answer, with it the
    // number is ignored and an empty identifier becomes null.
    if (!file.owner_is_sid)
        return number;
    return sid.empty() ? json(nullptr) : json(sid);
}

// The first digest of that algorithm, or null when there is none, so that the field keeps its
// place for every hit.
json hash_of(const std::vector<Digest>& hashes, const char* algorithm)
{
    for (const Digest& digest : hashes)
        if (digest.algorithm == algorithm)
            return digest.hex;
    return nullptr;
}

const std::string no_bytes;

// The one list behind the CSV header, the CSV rows and the JSON keys: adding, renaming or moving
// an entry here changes them together. Every hit must yield every entry, with null where it does
// not apply, as a left-out entry would shift the later CSV columns away from their headers.
std::vector<Field> hit_fields(const HitRecord& hit)
{
    const ImageHit* image = hit.image;
    const FileDetails* file = hit.file;
    // A volume hit stands for no single file, so its modified time, inode, file system path and
    // address are null below.
    const bool volume = image && image->volume;
    const json byte_runs = image ? byte_runs_json(*image) : json(nullptr);
    // For a hit inside an image, the hashes, copy and content error come from the image record
    // alone; the HitRecord's own are not looked at.
    const std::vector<Digest>& hashes = image ? image->hashes : hit.hashes;
    const std::string& extracted = image ? image->extracted : hit.extracted;
    const std::string& content_error = image ? image->content_error : hit.content_error;
    const json null = nullptr;
    std::vector<Field> fields = {
        {"number", hit.number},
        {"path", null, &hit.path},
        {"size", hit.size},
        {"chi_square", hit.chi_square},
        {"modified", volume ? null : json_time(FileTime{true, hit.modified, hit.modified_nanoseconds})},
        {"class", hit_class_name(hit)},
        {"kind", hit.kind ? json(*hit.kind) : null},
        {"accessed", image ? json_time(image->accessed) : file ? json_time(file->accessed) : null},
        {"changed", image ? json_time(image->changed) : file ? json_time(file->changed) : null},
        {"born", image ? json_time(image->born) : file ? json_time(file->born) : null},
        {"deleted_at", image ? json_time(image->deleted_at) : null},
        {"owner", image ? (image->owner_known ? json(image->owner) : null) : file ? owner_json(*file, file->owner, file->owner_sid) : null},
        {"group", image ? (image->owner_known ? json(image->group) : null) : file ? owner_json(*file, file->group, file->group_sid) : null},
        {"mode", image ? (image->mode_known ? json(octal_mode(image->mode)) : null) : file && !file->owner_is_sid ? json(octal_mode(file->mode)) : null},
        {"device", file && !image ? json(file->device) : null},
        {"inode", image ? (volume ? null : json(image->inode)) : file ? json(file->inode) : null},
        {"image", null, image ? &image->image : nullptr},
        {"partition", image && !image->unpartitioned ? json(image->partition) : null},
        {"partition_offset", image ? json(image->partition_offset) : null},
        {"partition_slot", image && image->slot_known ? json(image->partition_slot) : null},
        {"partition_type", null, image && image->slot_known ? &image->partition_type : nullptr},
        {"file_system_path", null, image && !volume ? &image->file_system_path : nullptr},
        {"address", image && !volume ? json(image->address) : null},
        {"deleted", image ? image->deleted : false},
        {"byte_runs", byte_runs},
        {"sha256", hash_of(hashes, "sha256")},
        {"sha1", hash_of(hashes, "sha1")},
        {"md5", hash_of(hashes, "md5")},
        {"extracted", null, extracted.empty() ? nullptr : &extracted},
        {"content_error", null, content_error.empty() ? nullptr : &content_error},
    };
    return fields;
}

// A field's text before CSV quoting; on a terminal its control bytes escaped (terminal_safe).
std::string csv_text(const Field& field, bool for_terminal)
{
    const auto shown = [for_terminal](const std::string& text) {
        return for_terminal ? terminal_safe(text) : text;
    };
    // The bytes come first because such a field's `value` is null and would otherwise be taken for
    // an empty cell.
    if (field.bytes)
        return shown(*field.bytes);
    if (field.value.is_null())
        return {};
    // Taken out as plain text, because dump() would put JSON quotes and escapes around it inside
    // the cell. Numbers, booleans and the run list go through dump() below, so a deleted file's
    // flag reads true.
    if (field.value.is_string())
        return shown(field.value.get<std::string>());
    return shown(field.value.dump());
}

// JSON for a terminal escapes everything beyond ASCII, C1 controls included; elsewhere
// the exact characters go out.
std::string dumped(const json& object, bool for_terminal = false)
{
    // A kind is printable ASCII as libmagic escapes it; replace keeps a stray byte from
    // ending the scan all the same.
    return object.dump(-1, ' ', for_terminal, json::error_handler_t::replace) + '\n';
}

json time_or_null(const FileTime& moment)
{
    return json_time(moment);
}

// Looked up by name once and then kept, so moving fields in hit_fields needs no change here.
// Renaming "byte_runs" does: format_hit uses the result as an index without checking it.
std::size_t byte_runs_column()
{
    static const std::size_t column = [] {
        const std::vector<std::string>& names = hit_field_names();
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), "byte_runs") - names.begin());
    }();
    return column;
}

}  // namespace

const char* hit_class_name(const HitRecord& hit)
{
    // The image's own flags are tested before hit_class, and unallocated before volume, so a hit
    // with both flags is listed as unallocated. An image hit with neither is classed like a hit in
    // a folder.
    if (hit.image && hit.image->unallocated)
        return "unallocated";
    if (hit.image && hit.image->volume)
        return "volume";
    return hit.hit_class == HitClass::headered ? "headered" : "statistic";
}

const std::vector<std::string>& hit_field_names()
{
    static const std::vector<std::string> names = [] {
        static const std::string path = "x";
        std::vector<std::string> listed;
        // The names do not depend on the hit, so a dummy one without file or image yields them
        // all. HitRecord keeps a reference to its path, which is why the path above is a static
        // string and not a temporary.
        for (const Field& field : hit_fields(HitRecord{0, path, 0, 0, 0}))
            listed.push_back(field.name);
        return listed;
    }();
    return names;
}

json hit_json(const HitRecord& hit)
{
    // ordered_json keeps the order of insertion, so "type" comes first and the fields follow in
    // the order of hit_fields.
    json object = {{"type", "hit"}};
    for (const Field& field : hit_fields(hit))
        object[field.name] = field.bytes ? json_bytes(*field.bytes) : field.value;
    return object;
}

json scan_record_json(const ScanRecord& record)
{
    json libraries = json::object();
    for (const auto& [name, version] : record.libraries)
        libraries[name] = version.empty() ? json(nullptr) : json(version);
    json folders = json::array();
    for (const std::string& folder : record.folders)
        folders.push_back(json_path(folder));
    json images = json::array();
    // Without --verify-image the verification is null and has no keys to ask for, hence the
    // is_object() test. The lookup is on a const object, where operator[] requires the key to
    // exist, so every verification object must carry "sha256", even if its value is null.
    for (const ScanRecord::Image& image : record.images)
        images.push_back({{"path", json_path(image.path)},
                          {"size", image.size_known ? json(image.size) : json(nullptr)},
                          {"sha256", image.verification.is_object() ? image.verification["sha256"] : json(nullptr)},
                          {"partition_layout", image.partition_layout},
                          {"verification", image.verification}});
    // The start is told to the whole second: the nanoseconds are passed as 0 whatever
    // record.started holds. summary_json does the same for the end.
    json object = {{"type", "scan"},          {"program", "vadrek-scan"}, {"version", record.version},
                   {"libraries", libraries},  {"options", record.options}, {"folders", folders},
                   {"images", images},        {"host", json_path(record.host)}, {"user", json_path(record.user)},
                   {"started", time_or_null(FileTime{true, record.started.seconds, 0})}};
    const auto text_or_null = [](const std::string& text) { return text.empty() ? json(nullptr) : json_path(text); };
    object["started_local"] = text_or_null(record.started_local);
    json arguments = json::array();
    // One array element for each argument, so that an argument holding spaces cannot be mistaken
    // for two.
    for (const std::string& argument : record.command_line)
        arguments.push_back(json_path(argument));
    object["command_line"] = arguments;
    object["system"] = {{"os", text_or_null(record.system.os)},
                        {"kernel", text_or_null(record.system.kernel)},
                        {"machine", text_or_null(record.system.machine)}};
    object["build"] = {{"version", record.version}, {"commit", record.commit}};
    object["time_zone"] = record.time_zone;
    object["case"] = case_json(record.case_fields);
    return object;
}

json summary_json(const ScanSummary& summary)
{
    json kinds = json::object();
    for (const auto& [kind, count] : summary.error_kinds)
        kinds[kind] = count;
    // The braces become a JSON object only because each element is a pair that starts with a
    // string; one element of another shape would turn the whole list into an array. The same holds
    // for the nested gates.
    return {{"type", "summary"},
            {"folders", summary.folders},
            {"files", summary.files},
            {"entries", summary.entries},
            {"hits", summary.hits},
            {"errors", summary.errors},
            {"elapsed_seconds", summary.elapsed_seconds},
            {"finished", summary.finished},
            {"ended", time_or_null(FileTime{true, summary.ended.seconds, 0})},
            {"gates",
             {{"below_floor", summary.gates.below_floor},
              {"excluded_size", summary.gates.excluded_size},
              {"not_sector_multiple", summary.gates.not_sector_multiple},
              {"not_random", summary.gates.not_random},
              {"signature", summary.gates.signature}}},
            {"error_kinds", kinds}};
}

std::string format_start(OutputFormat format, const ScanRecord& record)
{
    // The dfxml start is made from the same object that jsonl prints, so a fact added to
    // scan_record_json reaches both. lines and body have nothing to say before the first hit and
    // return an empty string.
    switch (format) {
    case OutputFormat::jsonl:
        return dumped(scan_record_json(record));
    case OutputFormat::csv:
        return csv_record(hit_field_names());
    case OutputFormat::dfxml:
        return dfxml_start(scan_record_json(record));
    case OutputFormat::lines:
    case OutputFormat::body:
        break;
    }
    return {};
}

std::string format_hit(OutputFormat format, const HitRecord& hit, bool null_terminated)
{
    switch (format) {
    case OutputFormat::jsonl:
        return dumped(hit_json(hit), hit.for_terminal);
    case OutputFormat::csv: {
        std::vector<std::string> row;
        for (const Field& field : hit_fields(hit))
            row.push_back(csv_text(field, hit.for_terminal));
        // Thousands of runs pass what a spreadsheet cell holds: the other formats keep them all.
        const std::size_t runs_at = byte_runs_column();
        // Only a hit with an image can get here: without one byte_runs is null and its cell empty,
        // so hit.image needs no test of its own before the runs are counted.
        if (row[runs_at].size() > spreadsheet_cell_limit)
            row[runs_at] = fit_spreadsheet_cell(row[runs_at],
                                                "\u2026 (" + grouped_count(hit.image->byte_runs.size()) +
                                                    " runs; the full list is in the JSONL and DFXML)",
                                                "},");
        return csv_record(row);
    }
    case OutputFormat::dfxml:
        return dfxml_file_object(hit_json(hit), hit.for_terminal);
    case OutputFormat::body:
        return body_line(hit_json(hit));
    case OutputFormat::lines:
        break;
    }
    const bool deleted = hit.image && hit.image->deleted;
    // A deleted file /a/b as hit 7, of kind "data", headered and with with_class set, becomes: 7,
    // tab, /a/b (deleted), tab, data (headered), line end. The marks are added after escaping, so
    // terminal_safe sees only the path and the kind.
    std::string line = std::to_string(hit.number) + '\t' + (hit.for_terminal ? terminal_safe(hit.path) : hit.path) +
                       (deleted ? deleted_mark : "");
    if (hit.kind)
        line += '\t' + (hit.for_terminal ? terminal_safe(*hit.kind) : *hit.kind);
    if (hit.with_class && hit.hit_class == HitClass::headered)
        line += " (headered)";
    // Both choices are a single char, so the NUL is really appended; as a string literal it would
    // count as empty and the record would have no end.
    return line + (null_terminated ? '\0' : '\n');
}

std::string format_failure(OutputFormat format, const FailureRecord& failure)
{
    if (format != OutputFormat::jsonl)
        return {};
    // The path may be any bytes and goes through json_path; the reason is stored as a plain
    // string, where dumped() replaces bytes that are not UTF-8 instead of throwing.
    return dumped({{"type", "error"}, {"path", json_path(failure.path)}, {"error", failure.reason},
                   {"kind", failure.kind}},
                  failure.for_terminal);
}

std::string format_end(OutputFormat format, const ScanSummary& summary)
{
    if (format == OutputFormat::dfxml)
        return dfxml_end(summary_json(summary));
    if (format != OutputFormat::jsonl)
        return {};
    return dumped(summary_json(summary));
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
    // The loop header does not advance `at`: a multi-byte character moves it by its length,
    // anything else by one byte.
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = valid_sequence_length(text, at);
        if (length > 1) {
            // U+0080 to U+009F are C2 80 to C2 9F.
            const auto second = static_cast<unsigned char>(text[at + 1]);
            // In this range the second byte equals the code point, so it is passed on as it is: C2
            // 9B is U+009B.
            if (byte == 0xC2 && second <= 0x9F)
                shown += code_point_escape(second);
            else if (const char32_t hidden = hidden_character_at(text, at, length))
                shown += code_point_escape(hidden);
            else
                shown.append(text, at, length);
            at += length;
            continue;
        }
        // What is left is ASCII or a byte outside any valid sequence. ESC becomes \x1b and a stray
        // 0x9B becomes \x9b, while a stray 0xE9 goes out unchanged.
        ++at;
        // Without the doubling, a name holding the four characters \x1b would look the same as one
        // holding a real ESC byte; it shows as \\x1b instead.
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
