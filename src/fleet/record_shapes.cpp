// SPDX-License-Identifier: MIT
// The records a scan writes, as a table of fields and the JSON types each may hold.
#include "record_shapes.h"


namespace {

// The JSON types a field may hold, as bits.
enum Kinds : unsigned {
    count = 1u << 0,      // a whole number, not negative
    number = 1u << 1,     // any number
    text = 1u << 2,
    boolean = 1u << 3,
    null = 1u << 4,
    object = 1u << 5,
    array = 1u << 6,
    bytes = 1u << 7, // text, or {"bytes":"BASE64"} for names that are not UTF-8
};

struct FieldShape {
    const char* type;
    const char* field;
    unsigned kinds;
};

// Every field vadrek-scan writes, by record type. A scan of an older version may lack some.
const FieldShape field_shapes[] = {
    {"scan", "program", text},
    {"scan", "version", text},
    {"scan", "libraries", object},
    {"scan", "options", object},
    {"scan", "folders", array},
    {"scan", "images", array},
    {"scan", "host", bytes},
    {"scan", "user", bytes},
    {"scan", "started", text | null},
    {"scan", "started_local", text | null},
    {"scan", "command_line", array},
    {"scan", "system", object},
    {"scan", "build", object},
    {"scan", "time_zone", text},
    {"scan", "case", object},

    {"hit", "number", count},
    {"hit", "path", bytes},
    {"hit", "size", count},
    {"hit", "chi_square", number},
    {"hit", "modified", text | null},
    {"hit", "class", text | null},
    {"hit", "kind", text | null},
    {"hit", "accessed", text | null},
    {"hit", "changed", text | null},
    {"hit", "born", text | null},
    {"hit", "deleted_at", text | null},
    // A Windows host writes security identifiers ("S-1-5-21-..."), others numbers.
    {"hit", "owner", count | text | null},
    {"hit", "group", count | text | null},
    {"hit", "mode", text | null},
    {"hit", "device", count | null},
    {"hit", "inode", count | null},
    {"hit", "image", bytes | null},
    {"hit", "partition", count | null},
    {"hit", "partition_offset", count | null},
    {"hit", "partition_slot", count | null},
    {"hit", "partition_type", bytes | null},
    {"hit", "file_system_path", bytes | null},
    {"hit", "address", text | null},
    {"hit", "deleted", boolean},
    {"hit", "byte_runs", array | null},
    {"hit", "sha256", text | null},
    {"hit", "sha1", text | null},
    {"hit", "md5", text | null},
    {"hit", "extracted", bytes | null},
    {"hit", "content_error", bytes | null},

    {"error", "path", bytes},
    {"error", "error", text},
    {"error", "kind", text | null},

    {"summary", "folders", count},
    {"summary", "files", count},
    {"summary", "entries", count},
    {"summary", "hits", count},
    {"summary", "errors", count},
    {"summary", "elapsed_seconds", number},
    {"summary", "finished", boolean},
    {"summary", "ended", text | null},
    {"summary", "gates", object},
    {"summary", "error_kinds", object},
};

const char* const record_types[] = {"scan", "hit", "error", "summary"};

bool is_bytes(const json& value)
{
    if (value.is_string())
        return true;
    const auto encoded = value.find("bytes");
    return value.is_object() && value.size() == 1 && encoded != value.end() && encoded->is_string();
}

bool holds(const json& value, unsigned kinds)
{
    return ((kinds & count) && value.is_number_unsigned()) || ((kinds & number) && value.is_number()) ||
           ((kinds & text) && value.is_string()) || ((kinds & boolean) && value.is_boolean()) ||
           ((kinds & null) && value.is_null()) || ((kinds & object) && value.is_object()) ||
           ((kinds & array) && value.is_array()) || ((kinds & bytes) && is_bytes(value));
}

}  // namespace

json parse_bounded(const std::string& line)
{
    bool too_deep = false;
    // Returning false for a value drops it; the parser itself keeps its depth on a list,
    // not on the call stack, so a deep line costs memory in proportion to its length only.
    const json::parser_callback_t keep = [&too_deep](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= deepest_nesting)
            too_deep = true;
        return !too_deep;
    };
    json value = json::parse(line, keep, false);
    return too_deep ? json(json::value_t::discarded) : value;
}

bool has_scan_record_shape(const json& record)
{
    if (!record.is_object())
        return false;
    const auto type_field = record.find("type");
    if (type_field == record.end() || !type_field->is_string())
        return false;
    const std::string type = type_field->get<std::string>();
    bool known_type = false;
    for (const char* name : record_types)
        known_type = known_type || type == name;
    if (!known_type || record.contains("hostname") || (type != "scan" && record.contains("host")))
        return false;
    for (const FieldShape& shape : field_shapes) {
        if (type != shape.type)
            continue;
        const auto value = record.find(shape.field);
        if (value != record.end() && !holds(*value, shape.kinds))
            return false;
    }
    return true;
}
