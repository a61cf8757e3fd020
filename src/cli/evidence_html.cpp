// SPDX-License-Identifier: MIT
// The evidence report's text helpers, its first page and its closing sections.
#include "evidence_html.h"

#include "csv_writer.h"
#include "utf8_text.h"

#include <cstdio>

namespace {

using json = ordered_json;

// Ties a key of a JSON record to the heading of its row. The tables below set the order of the
// rows, and a key that its table does not list gets no row from the loop over it.
struct Label {
    const char* key;
    const char* words;
};

const Label case_labels[] = {
    {"number", "Case number"},
    {"examiner", "Examiner"},
    {"evidence_item", "Evidence item"},
    {"notes", "Notes"},
};

const Label system_labels[] = {{"os", "Operating system"}, {"kernel", "Kernel"}, {"machine", "Machine"}};

const Label verification_labels[] = {
    {"sha256", "SHA-256 of the media"},   {"md5", "MD5 of the media"},
    {"media_size", "Media size (bytes)"}, {"stored_hashes", "Hashes stored in the image"},
    {"segments", "Segments"},             {"acquisition", "Acquisition"},
};

// Keys looked up in the summary's "gates" object. A gate absent from that object still gets its
// row, with the count 0, unlike the optional fields of the other tables.
const Label gate_labels[] = {
    {"below_floor", "Below the size floor"},
    {"excluded_size", "Of the excluded size"},
    {"not_sector_multiple", "Not a whole number of sectors"},
    {"not_random", "Not random"},
    {"signature", "A known signature"},
};

// "elapsed_seconds" must keep this key: closing_sections compares against it to choose the format
// of that row.
const Label summary_labels[] = {
    {"folders", "Folders walked"}, {"files", "Files seen"},      {"entries", "Entries seen"},
    {"hits", "Hits"},              {"errors", "Errors"},         {"elapsed_seconds", "Elapsed time"},
    {"finished", "Finished"},      {"ended", "Ended"},
};

// Null counts as missing. The order of the tests matters: operator[] on a const JSON object must
// not be given a key that it lacks, so contains has to come first.
bool present(const json& object, const char* key)
{
    return object.is_object() && object.contains(key) && !object[key].is_null();
}

// Only the heading is escaped here. The value goes in as HTML, so that callers can pass spans and
// divs; plain text must have been through page_text or readable_value before.
std::string row(const std::string& heading, const std::string& value, const char* value_class = nullptr)
{
    return "<tr><th>" + page_text(heading) + "</th><td" +
           (value_class ? std::string(" class=\"") + value_class + "\"" : std::string()) + ">" + value +
           "</td></tr>\n";
}

// A missing or null field gives an empty string rather than an empty row, so callers can append
// the result without testing it, and case_section can tell from it that nothing was given.
std::string field_row(const json& object, const char* key, const char* words, const char* value_class = nullptr)
{
    return present(object, key) ? row(words, readable_value(object[key]), value_class) : std::string();
}

std::string case_section(const json& scan)
{
    // A missing case becomes null, for which present is false on each label, so the section ends
    // in the sentence instead of a table. The reference keeps the temporary that value() returns
    // alive.
    const json& fields = scan.value("case", json());
    std::string rows;
    // Notes may run over several lines, as the examiner wrote them.
    for (const Label& label : case_labels)
        rows += field_row(fields, label.key, label.words, "lines");
    if (rows.empty())
        return "<h2>Case</h2>\n<p>No case details were given.</p>\n";
    return "<h2>Case</h2>\n<table>\n" + rows + "</table>\n";
}

std::string scan_section(const json& scan)
{
    // This row is written even when both fields are missing, as readable_value turns null into
    // empty text.
    std::string rows = row("Program", readable_value(scan.value("program", json())) + " " +
                                          readable_value(scan.value("version", json())));
    const json& build = scan.value("build", json());
    // One of the two is enough for the row. The test also guards the calls of value() below, which
    // throw when build is not an object.
    if (present(build, "version") || present(build, "commit"))
        rows += row("Build", readable_value(build.value("version", json())) + " (source commit " +
                                 readable_value(build.value("commit", json())) + ")", "mono");
    if (present(scan, "command_line") && scan["command_line"].is_array()) {
        std::string arguments;
        // Each argument gets its own span, which the page's style sets apart with a margin, so the
        // bounds of an argument that holds spaces can still be seen.
        for (const json& argument : scan["command_line"])
            arguments += "<span class=\"argument\">" + readable_value(argument) + "</span> ";
        rows += row("Command line", arguments, "mono");
    }
    rows += field_row(scan, "started", "Started");
    rows += field_row(scan, "started_local", "Started, in the local time of the scanning machine");
    rows += field_row(scan, "time_zone", "Time zone of local-time file systems");
    rows += field_row(scan, "host", "Host");
    rows += field_row(scan, "user", "User");
    const json& system = scan.value("system", json());
    for (const Label& label : system_labels)
        rows += field_row(system, label.key, label.words);
    // Held in a named variable because items() only refers to the object it walks; called on the
    // temporary from value(), it would be left dangling in the loop. The same goes for options
    // below.
    const json libraries = scan.value("libraries", json::object());
    if (libraries.is_object())
        for (const auto& [name, version] : libraries.items())
            rows += row("Library " + name, version.is_null() ? "not used" : readable_value(version));
    for (const json& folder : scan.value("folders", json::array()))
        rows += row("Folder", readable_value(folder), "mono");
    const json options = scan.value("options", json::object());
    if (options.is_object()) {
        std::string listed;
        // "none" stands for null, an empty array or an empty object. False and 0 are not empty in
        // this sense and show as "no" and "0"; an empty string shows as nothing after the colon.
        for (const auto& [name, value] : options.items())
            listed += "<div>" + page_text(name) + ": " +
                      (value.is_null() || value.empty() ? std::string("none") : readable_value(value)) + "</div>";
        rows += row("Options", "<div class=\"options\">" + listed + "</div>");
    }
    return "<h2>How the scan was made</h2>\n<table>\n" + rows + "</table>\n";
}

// Three outcomes: true, false, and anything else, null or missing included, which counts as not
// checked. A missing result is thus never shown as a failed one.
std::string verified_words(const json& verified)
{
    if (!verified.is_boolean())
        return "not checked: the image holds no hashes to compare";
    return verified.get<bool>() ? "yes: the hashes stored in the image match its media"
                                : "NO: the hashes stored in the image do not match its media";
}

std::string layout_rows(const json& layout)
{
    if (!layout.is_object())
        return {};
    std::string rows = field_row(layout, "scheme", "Partition scheme");
    // A null list runs the loop zero times, as a missing one does. Entries that are not objects
    // are skipped, since value() would throw on them.
    for (const json& partition : layout.value("partitions", json::array())) {
        if (!partition.is_object())
            continue;
        // A missing slot, type, start or length leaves its place blank, but a missing file system
        // is spelled out. For example, slot 1 of type "x", start 2048, length 4096 gives "type x;
        // start 2048; length 4096; file system none".
        rows += row("Partition " + readable_value(partition.value("slot", json())),
                    "type " + readable_value(partition.value("type", json())) + "; start " +
                        readable_value(partition.value("start", json())) + "; length " +
                        readable_value(partition.value("length", json())) + "; file system " +
                        (present(partition, "file_system") ? readable_value(partition["file_system"]) : "none"));
    }
    for (const json& stretch : layout.value("unpartitioned", json::array()))
        if (stretch.is_object())
            rows += row("Unpartitioned", "start " + readable_value(stretch.value("start", json())) + "; length " +
                                             readable_value(stretch.value("length", json())));
    return rows;
}

std::string images_section(const json& scan)
{
    const json images = scan.value("images", json::array());
    // Without images the whole section is left out, heading included.
    if (!images.is_array() || images.empty())
        return {};
    std::string text = "<h2>Images</h2>\n";
    for (const json& image : images) {
        if (!image.is_object())
            continue;
        std::string rows = field_row(image, "path", "Path", "mono");
        // The sign is tested before the conversion to unsigned, which would turn -1 into
        // 18446744073709551615. A size that is not an integer gets no row.
        if (present(image, "size") && image["size"].is_number_integer() && image["size"].get<std::int64_t>() >= 0)
            rows += row("Size", grouped_count(image["size"].get<std::uint64_t>()) + " bytes");
        rows += field_row(image, "sha256", "SHA-256", "mono");
        rows += field_row(image, "md5", "MD5", "mono");
        const json& verification = image.value("verification", json());
        if (verification.is_object()) {
            // Written for any verification object, even one without a "verified" field, which then
            // reads as not checked. These hash rows come from the verification, those above from
            // the image's own record.
            rows += row("Verified", page_text(verified_words(verification.value("verified", json()))));
            for (const Label& label : verification_labels)
                rows += field_row(verification, label.key, label.words, "mono");
        }
        rows += layout_rows(image.value("partition_layout", json()));
        text += "<table>\n" + rows + "</table>\n";
    }
    return text;
}

// Three decimals, so 12.34567 becomes "12.346 s". snprintf cuts a longer result to fit the buffer.
std::string elapsed_text(const json& seconds)
{
    if (!seconds.is_number())
        return readable_value(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds.get<double>());
    return text;
}

}  // namespace

// Takes raw bytes and must run once on a text: a second pass would turn "&lt;" into "&amp;lt;". It
// goes through the input one UTF-8 sequence at a time, each being escaped or copied whole.
std::string page_text(const std::string& bytes)
{
    std::string text;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = valid_sequence_length(bytes, at);
        if (length == 0) {
            char hex[8];
            // The cast keeps a byte such as 0xE9 from being sign-extended where char is signed,
            // which would print FFFFFFE9 instead of E9. Only this one byte is skipped, so a valid
            // sequence right after it is still read as such.
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(bytes[at]));
            text += hex;
            ++at;
            continue;
        }
        // The first byte is enough to find markup, because no byte of a multi-byte UTF-8 sequence
        // has an ASCII value.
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

// The result is already escaped HTML, ready for row, and must not go through page_text again.
// Nested values recurse, so inner arrays are flattened: [1,[2,3]] reads "1, 2, 3".
std::string readable_value(const json& value)
{
    if (value.is_null())
        return "";
    if (value.is_boolean())
        return value.get<bool>() ? "yes" : "no";
    // Has to come before the general object case, which would show the wrapper as a pair with the
    // key "bytes".
    if (value.is_string() || (value.is_object() && value.size() == 1 && value.contains("bytes")))
        return page_text(bytes_from_json(value));
    if (value.is_object()) {
        std::string text;
        for (const auto& [key, item] : value.items())
            text += (text.empty() ? "" : "; ") + page_text(key) + ": " + readable_value(item);
        return text;
    }
    if (value.is_array()) {
        std::string text;
        for (const json& item : value)
            text += (text.empty() ? "" : ", ") + readable_value(item);
        return text;
    }
    // Numbers end up here, in their JSON form and without grouped digits.
    return page_text(value.dump());
}

std::string first_page(const json& scan)
{
    return "<section class=\"first-page\">\n<h1>Evidence report</h1>\n"
           "<p>All times are UTC (RFC 3339). The counts of the scan are in the last section, "
           "<a href=\"#counts\">Counts</a>: they are known only when the scan ends.</p>\n" +
           case_section(scan) + scan_section(scan) + images_section(scan) + "</section>\n";
}

// All three cells are written even when a field is missing, so that they stay under the Path, Kind
// and Reason headings of closing_sections.
std::string error_row(const json& error)
{
    return "<tr><td class=\"mono\">" + readable_value(error.value("path", json())) + "</td><td>" +
           readable_value(error.value("kind", json())) + "</td><td>" + readable_value(error.value("error", json())) +
           "</td></tr>\n";
}

// The error rows are inserted unescaped, as error_row has already made HTML of them.
std::string closing_sections(const std::string& error_rows, const json& summary)
{
    std::string text = "<h2>Errors</h2>\n";
    if (error_rows.empty())
        text += "<p>None.</p>\n";
    else
        text += "<table class=\"errors\">\n<tr><th>Path</th><th>Kind</th><th>Reason</th></tr>\n" + error_rows +
                "</table>\n";
    // The id is the target of the link on the first page, so the two must change together.
    text += "<h2 id=\"counts\">Counts</h2>\n<table>\n";
    for (const Label& label : summary_labels) {
        // Compared as strings, since comparing the pointers would not compare the text. This row
        // appears even without a value, while the other labels drop out when missing.
        if (std::string(label.key) == "elapsed_seconds")
            text += row(label.words, elapsed_text(summary.value(label.key, json())));
        else
            text += field_row(summary, label.key, label.words);
    }
    const json kinds = summary.value("error_kinds", json::object());
    if (kinds.is_object())
        for (const auto& [kind, count] : kinds.items())
            text += row("Errors of the kind " + kind, readable_value(count));
    text += "</table>\n<h3>Files turned away, per gate</h3>\n<table class=\"counts\">\n";
    const json gates = summary.value("gates", json::object());
    for (const Label& label : gate_labels)
        text += row(label.words, readable_value(gates.value(label.key, json(0))));
    return text + "</table>\n";
}
