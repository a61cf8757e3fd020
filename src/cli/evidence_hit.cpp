// SPDX-License-Identifier: MIT
// One hit of the evidence report: every field it has, in words, long values wrapped.
#include "evidence_html.h"

#include "csv_writer.h"

#include <cstdio>
#include <cstring>

namespace {

using json = ordered_json;

// How a field's value is shown.
enum class Shown { text, mono, bytes, chi_square, flag, kind, runs };

struct HitField {
    const char* key;
    const char* words;
    Shown shown;
};

// In the order of the records; a field that a hit has and this table does not is shown after
// these under its own name, so that nothing the record holds is left off the page.
const HitField hit_fields[] = {
    {"path", "Path", Shown::mono},
    {"class", "Class", Shown::text},
    {"size", "Size", Shown::bytes},
    {"chi_square", "Chi-square", Shown::chi_square},
    {"kind", "Kind", Shown::kind},
    {"modified", "Modified", Shown::text},
    {"accessed", "Accessed", Shown::text},
    {"changed", "Changed (metadata)", Shown::text},
    {"born", "Born (created)", Shown::text},
    {"deleted_at", "Deleted at", Shown::text},
    {"owner", "Owner (user id)", Shown::text},
    {"group", "Group id", Shown::text},
    {"mode", "Mode", Shown::mono},
    {"device", "Device", Shown::text},
    {"inode", "Inode", Shown::text},
    {"image", "Image", Shown::mono},
    {"partition", "Partition", Shown::text},
    {"partition_slot", "Partition slot", Shown::text},
    {"partition_type", "Partition type", Shown::text},
    {"partition_offset", "Partition offset", Shown::bytes},
    {"file_system_path", "Path in the file system", Shown::mono},
    {"address", "Metadata address", Shown::mono},
    {"deleted", "Deleted", Shown::flag},
    {"byte_runs", "Byte runs", Shown::runs},
    {"sha256", "SHA-256", Shown::mono},
    {"sha1", "SHA-1", Shown::mono},
    {"md5", "MD5", Shown::mono},
    {"extracted", "Copy", Shown::mono},
    {"content_error", "Content error", Shown::text},
};

// Fields shown elsewhere in the block, or not at all.
const char* const unshown_fields[] = {"type", "number"};

const HitField* known_field(const std::string& key)
{
    for (const HitField& field : hit_fields)
        if (key == field.key)
            return &field;
    return nullptr;
}

bool unshown(const std::string& key)
{
    for (const char* name : unshown_fields)
        if (key == name)
            return true;
    return false;
}

std::string words_of_key(const std::string& key)
{
    std::string words = key;
    for (char& character : words)
        if (character == '_')
            character = ' ';
    if (!words.empty() && words[0] >= 'a' && words[0] <= 'z')
        words[0] = static_cast<char>(words[0] - 'a' + 'A');
    return words;
}

std::string chi_square_text(const json& value)
{
    if (!value.is_number())
        return readable_value(value);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value.get<double>());
    return text;
}

// libmagic describes a LUKS2 header with the start of its JSON metadata, cut at its own
// limit: the description and that metadata go on two lines, the metadata marked as cut.
std::string kind_text(const json& value)
{
    const std::string kind = bytes_from_json(value);
    const std::size_t metadata = kind.find(" {");
    if (metadata == std::string::npos)
        return page_text(kind);
    return page_text(kind.substr(0, metadata)) + "<div class=\"metadata mono\">Header metadata, as far as " +
           "libmagic shows it: " + page_text(kind.substr(metadata + 1)) + "</div>";
}

// JSON read from text has unsigned numbers, JSON built in memory may have signed ones.
bool is_count(const json& value)
{
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

std::string number_text(const json& run, const char* key)
{
    return run.contains(key) && is_count(run[key]) ? std::to_string(run[key].get<std::uint64_t>()) : std::string("?");
}

// Each run as "file offset + length -> image offset", in bytes; a hole as "sparse", a run that
// reads as zeros with "zeros" after its image offset.
std::string runs_text(const json& runs)
{
    if (!runs.is_array())
        return readable_value(runs);
    std::string text = "<div class=\"legend\">" + grouped_count(runs.size()) +
                       (runs.size() == 1 ? " run" : " runs") +
                       ": offset in the file + length &#8594; offset in the image, in bytes</div>"
                       "<div class=\"runs mono\">";
    for (const json& run : runs) {
        if (!run.is_object()) {
            text += "<div>" + readable_value(run) + "</div>";
            continue;
        }
        const bool filled = run.contains("fill");
        text += "<div>" + number_text(run, "file_offset") + " + " + number_text(run, "len") + " &#8594; " +
                (run.contains("img_offset") ? number_text(run, "img_offset") + (filled ? " zeros" : "")
                                            : std::string("sparse")) +
                "</div>";
    }
    return text + "</div>";
}

std::string value_text(const json& value, Shown shown)
{
    switch (shown) {
    case Shown::bytes:
        return is_count(value) ? grouped_count(value.get<std::uint64_t>()) + " bytes" : readable_value(value);
    case Shown::chi_square:
        return chi_square_text(value);
    case Shown::kind:
        return kind_text(value);
    case Shown::runs:
        return runs_text(value);
    case Shown::flag:
    case Shown::text:
    case Shown::mono:
        break;
    }
    return readable_value(value);
}

std::string field_row(const std::string& words, const std::string& value, bool mono)
{
    return "<tr><th>" + page_text(words) + "</th><td" + (mono ? " class=\"mono\"" : "") + ">" + value + "</td></tr>\n";
}

}  // namespace

std::string hit_block(const json& hit)
{
    std::string rows;
    for (const HitField& field : hit_fields)
        if (hit.contains(field.key) && !hit[field.key].is_null())
            rows += field_row(field.words, value_text(hit[field.key], field.shown), field.shown == Shown::mono);
    for (const auto& [key, value] : hit.items())
        if (!value.is_null() && !known_field(key) && !unshown(key))
            rows += field_row(words_of_key(key), readable_value(value), false);
    const std::string number = hit.contains("number") ? readable_value(hit["number"]) : std::string("?");
    const bool deleted = hit.value("deleted", false);
    return "<section class=\"hit\">\n<h3>Hit " + number + (deleted ? " (deleted)" : "") + "</h3>\n<table>\n" + rows +
           "</table>\n</section>\n";
}
