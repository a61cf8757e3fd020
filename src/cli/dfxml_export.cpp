// SPDX-License-Identifier: MIT
// DFXML from the scan record, the hits and the summary.
#include "exports.h"

#include "utf8_text.h"

#include <cstdio>
#include <cstdlib>

// Builds an XML document as text in three parts that must be joined in order: dfxml_start opens
// the root element and describes the scan, dfxml_file_object gives one hit, and dfxml_end writes
// the summary and closes the root. Most values take one path: present() drops an absent or null
// field, text_of turns the JSON value into bytes, and text_element escapes those bytes or falls
// back to base64. The functions share no state beyond constant tables. This name is bound to the
// "vadrek" prefix on the root, and the prefixed elements and attributes in all three parts depend
// on that binding.
const char* const vadrek_xml_namespace = "urn:x-vadrek:dfxml:1";

namespace {

using json = ordered_json;

// The schema these documents are checked against.
const char* const dfxml_version = "2.0.0-beta.0";

// Decodes one UTF-8 sequence whose length valid_sequence_length has already found; it checks
// nothing itself.
char32_t code_point_of(const std::string& text, std::size_t at, std::size_t length)
{
    // Plain char may be signed, and a byte above 0x7F would then turn negative and spoil the
    // shifts and masks below.
    const auto byte = [&](std::size_t offset) { return static_cast<unsigned char>(text[at + offset]); };
    if (length == 1)
        return byte(0);
    // The mask strips the length marker from the lead byte, and each later byte adds six bits. For
    // E2 82 AC the length is 3, the mask 0x0F, and the value grows from 0x2 to 0x82 to 0x20AC, the
    // euro sign.
    char32_t value = byte(0) & (0xFF >> (length + 1));
    for (std::size_t offset = 1; offset < length; ++offset)
        value = (value << 6) | (byte(offset) & 0x3F);
    return value;
}

// XML 1.0 cannot carry the other C0 controls, not even as character references, nor U+FFFE
// and U+FFFF.
bool xml_character(char32_t character)
{
    return character == 0x9 || character == 0xA || character == 0xD ||
           (character >= 0x20 && character != 0xFFFE && character != 0xFFFF);
}

// Decides between escaped text and base64 for a whole value: one byte outside valid UTF-8, or one
// character XML forbids, is enough for base64. An empty value can be carried.
bool xml_can_carry(const std::string& bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = valid_sequence_length(bytes, at);
        // A length of 0 marks an invalid sequence; it has to be tested before decoding, and
        // leaving here also keeps the loop from standing still.
        if (length == 0 || !xml_character(code_point_of(bytes, at, length)))
            return false;
        at += length;
    }
    return true;
}

std::string character_reference(char32_t character)
{
    // The longest reference, for U+10FFFF, takes 10 characters and the closing null, so 16 bytes
    // are enough.
    char text[16];
    std::snprintf(text, sizeof text, "&#x%X;", static_cast<unsigned>(character));
    return text;
}

// Text that xml_can_carry, for an element or an attribute in double quotes.
std::string xml_escaped(const std::string& text, bool ascii_only)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = valid_sequence_length(text, at);
        const char32_t character = code_point_of(text, at, length);
        if (character == '<')
            escaped += "&lt;";
        else if (character == '>')
            escaped += "&gt;";
        else if (character == '&')
            escaped += "&amp;";
        else if (character == '"')
            escaped += "&quot;";
        else if (character == '\r' || character == '\n' || character == '\t' || (ascii_only && character > 0x7E))
            escaped += character_reference(character);  // a parser would turn a bare CR into LF
        else
            escaped.append(text, at, length);
        at += length;
    }
    return escaped;
}

// <name>bytes</name>, or their base64 when XML cannot carry them.
std::string text_element(const std::string& name, const std::string& bytes, bool ascii_only = false,
                         const std::string& attributes = "")
{
    // `name` and `attributes` are pasted in as they are, so callers escape attribute values
    // beforehand. The bytes 61 01 hold a forbidden control and come out as "YQE=", with the
    // encoding attribute telling a reader to decode them; base64 needs no escaping.
    if (xml_can_carry(bytes))
        return "<" + name + attributes + ">" + xml_escaped(bytes, ascii_only) + "</" + name + ">";
    return "<" + name + attributes + " vadrek:encoding=\"base64\">" + base64(bytes) + "</" + name + ">";
}

// A JSON field as bytes (a string, or {"bytes":...}), numbers and booleans as JSON writes them.
std::string text_of(const json& value)
{
    if (value.is_string() || value.is_object())
        return bytes_from_json(value);
    return value.dump();
}

// JSON read from text has unsigned numbers, JSON built in memory may have signed ones.
bool is_count(const json& value)
{
    // The unsigned test comes first because is_number_integer also accepts unsigned values, and
    // one of 2^63 or more would turn negative when read as int64.
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// Guards the reads by key: indexing a const object with a missing key is not allowed, so
// contains() has to come before object[key]. Null or another non-object simply has no fields,
// which lets callers pass a missing group straight in.
bool present(const json& object, const char* key)
{
    return object.is_object() && object.contains(key) && !object[key].is_null();
}

// An optional element from a JSON field; nothing when the field is absent or null.
std::string field_element(const json& object, const char* key, const std::string& name, bool ascii_only = false)
{
    return present(object, key) ? text_element(name, text_of(object[key]), ascii_only) : std::string();
}

std::string quoted_argument(const std::string& argument)
{
    // Only an argument made wholly of these characters goes out bare. An empty one is quoted, as
    // it would otherwise vanish from the command line.
    if (!argument.empty() && argument.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                        "0123456789-_=+/.,:@%") == std::string::npos)
        return argument;
    std::string quoted = "'";
    for (char character : argument)
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    return quoted + "'";
}

// The command line as a shell would take it back: arguments quoted where they need it.
std::string command_line_text(const json& arguments)
{
    std::string text;
    for (const json& argument : arguments)
        text += (text.empty() ? "" : " ") + quoted_argument(bytes_from_json(argument));
    return text;
}

// xs:dateTime has no year 0.
std::string time_element(const json& hit, const char* key, const char* name)
{
    if (!present(hit, key) || !hit[key].is_string() || hit[key].get<std::string>().rfind("0000", 0) == 0)
        return {};
    return text_element(name, hit[key].get<std::string>());
}

std::string creator(const json& scan)
{
    // A missing group becomes null, for which present() is false, so its fields are left out one
    // by one. The reference keeps the returned temporary alive to the end of the function.
    const json& system = scan.value("system", json());
    const json& build = scan.value("build", json());
    std::string text = "<creator>\n" + field_element(scan, "program", "program") + "\n" +
                       field_element(scan, "version", "version") + "\n";
    std::string build_attributes;
    if (present(build, "commit"))
        build_attributes = " vadrek:commit=\"" + xml_escaped(text_of(build["commit"]), true) + "\"";
    text += "<build_environment" + build_attributes + ">";
#if defined(__clang__)
    // Clang defines __GNUC__ as well, so it has to be tested first or its builds would be named
    // GCC. The compiler comes from this build's own macros, while the commit comes from the
    // record.
    text += text_element("compiler", "Clang " __clang_version__);
#elif defined(__GNUC__)
    text += text_element("compiler", "GCC " __VERSION__);
#endif
    text += "</build_environment>\n<execution_environment>\n";
    text += field_element(system, "os", "os_sysname") + field_element(system, "kernel", "os_release") +
            field_element(scan, "host", "host") + field_element(system, "machine", "arch");
    if (scan.contains("command_line") && scan["command_line"].is_array())
        text += text_element("command_line", command_line_text(scan["command_line"]));
    text += field_element(scan, "uid", "uid") + field_element(scan, "user", "username") +
            field_element(scan, "started", "start_time") + "\n</execution_environment>\n";
    // items() refers to the object it walks, so the libraries need a named copy that lives through
    // the loop. A library with a null version is left out.
    const json libraries = scan.value("libraries", json::object());
    for (const auto& [name, version] : libraries.items())
        if (!version.is_null())
            text += "<library name=\"" + xml_escaped(name, true) + "\" version=\"" +
                    xml_escaped(text_of(version), true) + "\"/>\n";
    return text + "</creator>\n";
}

// Each IMAGE, its size and, when the record has them, its hashes and whether it verified.
std::string source(const json& scan)
{
    std::string text = "<source>\n";
    for (const json& image : scan.value("images", json::array())) {
        std::string attributes;
        if (present(image, "size"))
            attributes += " vadrek:size=\"" + image["size"].dump() + "\"";
        const json& verification = image.value("verification", json());
        for (const char* algorithm : {"sha256", "md5"}) {
            // The image's own hash wins over the one found by verification; with neither, the
            // value is null and the attribute is left out.
            const json hash = present(image, algorithm)          ? image[algorithm]
                              : present(verification, algorithm) ? verification[algorithm]
                                                                 : json();
            if (hash.is_string())
                attributes += std::string(" vadrek:") + algorithm + "=\"" + xml_escaped(hash.get<std::string>(), true) +
                              "\"";
        }
        // A failed verification is written as "false"; the attribute is missing only when the
        // record has no true or false result.
        if (present(verification, "verified") && verification["verified"].is_boolean())
            attributes += std::string(" vadrek:verified=\"") + (verification["verified"].get<bool>() ? "true" : "false") +
                          "\"";
        text += text_element("image_filename", text_of(image.value("path", json(""))), false, attributes) + "\n";
    }
    return text + "</source>\n";
}

std::string case_metadata(const json& scan)
{
    const json& case_fields = scan.value("case", json());
    std::string text;
    // The keys are those case_json writes, so "number" becomes vadrek:case_number; a field that
    // was not given is null there and leaves no element.
    for (const char* key : {"number", "examiner", "evidence_item", "notes"})
        text += field_element(case_fields, key, std::string("vadrek:case_") + key);
    return text.empty() ? text : text + "\n";
}

std::string byte_runs(const json& runs)
{
    std::string text = "<byte_runs>\n";
    for (const json& run : runs) {
        if (!run.is_object())
            continue;
        text += "<byte_run";
        // Attributes that are absent or not a non-negative integer are skipped one at a time, so a
        // run with only a length still gets its element: "len" 512 gives len="512" alone.
        for (const char* attribute : {"file_offset", "img_offset", "len", "fill"})
            if (present(run, attribute) && is_count(run[attribute]))
                text += std::string(" ") + attribute + "=\"" + run[attribute].dump() + "\"";
        text += "/>\n";
    }
    return text + "</byte_runs>\n";
}

// Elements that DFXML has no name for, in Vadrek's namespace after DFXML's own.
struct ExtraField {
    const char* key;
    const char* element;
};

// The rows' order is the order of the elements, and a hit gets just those it has a value for. The
// path is repeated here because the filename element may hold only the name inside an image's file
// system.
const ExtraField extra_fields[] = {
    {"number", "vadrek:number"},
    {"path", "vadrek:path"},
    {"class", "vadrek:class"},
    {"chi_square", "vadrek:chi_square"},
    {"image", "vadrek:image"},
    {"partition_offset", "vadrek:partition_offset"},
    {"partition_slot", "vadrek:partition_slot"},
    {"partition_type", "vadrek:partition_type"},
    {"address", "vadrek:address"},
    {"device", "vadrek:device"},
    {"extracted", "vadrek:extracted"},
    {"content_error", "vadrek:content_error"},
};

}  // namespace

std::string dfxml_start(const json& scan)
{
    // The root element stays open after this text; dfxml_end closes it, so the document is well
    // formed only once that part has been added.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<dfxml xmlns=\"http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML\" "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:vadrek=\"") +
           vadrek_xml_namespace + "\" version=\"" + dfxml_version + "\">\n<metadata>\n<dc:type>Hit list</dc:type>\n" +
           case_metadata(scan) + field_element(scan, "time_zone", "vadrek:time_zone") + "</metadata>\n" +
           creator(scan) + source(scan);
}

// `ascii_only` reaches the free texts, which are the file name, the libmagic description and the
// extra fields; the other elements are written without it.
std::string dfxml_file_object(const json& hit, bool ascii_only)
{
    const bool in_image = present(hit, "image");
    std::string text = "<fileobject>\n";
    // The name inside the file system for an image's file, else the whole path.
    if (present(hit, "file_system_path"))
        text += field_element(hit, "file_system_path", "filename", ascii_only) + "\n";
    else
        text += field_element(hit, "path", "filename", ascii_only) + "\n";
    // DFXML counts partitions from 1: a file system without a partition table has none.
    if (present(hit, "partition") && is_count(hit["partition"]) && hit["partition"].get<std::uint64_t>() > 0)
        text += field_element(hit, "partition", "partition") + "\n";
    text += field_element(hit, "number", "id") + field_element(hit, "size", "filesize") + "\n";
    // Allocation is stated only for hits inside an image that are not whole volumes: 0 for a
    // deleted file, 1 otherwise.
    if (in_image && hit.value("class", "") != "volume")
        text += std::string("<alloc>") + (hit.value("deleted", false) ? "0" : "1") + "</alloc>\n";
    text += field_element(hit, "inode", "inode");
    // The record's mode is octal text but is written here as a decimal number: "0644" becomes 420.
    if (present(hit, "mode") && hit["mode"].is_string())
        text += "<mode>" + std::to_string(std::strtoul(hit["mode"].get<std::string>().c_str(), nullptr, 8)) + "</mode>";
    text += field_element(hit, "owner", "uid") + field_element(hit, "group", "gid") + "\n";
    text += time_element(hit, "modified", "mtime") + time_element(hit, "changed", "ctime") +
            time_element(hit, "accessed", "atime") + time_element(hit, "born", "crtime") +
            time_element(hit, "deleted_at", "dtime") + "\n";
    text += field_element(hit, "kind", "libmagic", ascii_only);
    if (present(hit, "byte_runs") && hit["byte_runs"].is_array())
        text += byte_runs(hit["byte_runs"]);
    for (const char* algorithm : {"sha256", "sha1", "md5"})
        if (present(hit, algorithm))
            text += std::string("<hashdigest type=\"") + algorithm + "\">" + xml_escaped(text_of(hit[algorithm]), true) +
                    "</hashdigest>\n";
    for (const ExtraField& extra : extra_fields)
        text += field_element(hit, extra.key, extra.element, ascii_only);
    return text + "\n</fileobject>\n";
}

std::string dfxml_end(const json& summary)
{
    std::string text = "<vadrek:summary";
    // Each value becomes an attribute under its own key, and absent ones are skipped. With no
    // values at all the element is still written, and the root is closed either way.
    for (const char* key : {"folders", "files", "entries", "hits", "errors", "elapsed_seconds", "finished", "ended"})
        if (present(summary, key))
            text += std::string(" ") + key + "=\"" + xml_escaped(text_of(summary[key]), true) + "\"";
    return text + "/>\n</dfxml>\n";
}
