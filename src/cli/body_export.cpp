// SPDX-License-Identifier: MIT
// The body file of timeline tools, one line per hit, from the hit's JSON object.
#include "exports.h"

#include "records.h"
#include "times.h"

#include <cstdlib>

namespace {

using json = ordered_json;

// After the name of a deleted file, as file-system listings in this format mark it.
const char* const deleted_mark = " (deleted)";

// Permission bits as ls shows them, after the file's type: "r/rrw-r--r--".
std::string mode_text(const json& mode)
{
    std::string text = "r/r";
    // The record holds the mode as octal text, so "0644" is read in base 8; a mode that is absent
    // or not a string counts as 0 and shows nine dashes.
    const unsigned long bits = mode.is_string() ? std::strtoul(mode.get<std::string>().c_str(), nullptr, 8) : 0;
    const char letters[] = "rwx";
    // From bit 8 down to bit 0, (8 - bit) % 3 cycles through r, w and x: octal 644 has bits 8, 7,
    // 5 and 2 set, giving "rw-r--r--". Bits above 8 are not shown.
    for (int bit = 8; bit >= 0; --bit)
        text += (bits >> bit) & 1 ? letters[(8 - bit) % 3] : '-';
    return text;
}

// Reads exactly `count` decimal digits and refuses a sign, a space or a text that ends too soon.
// On failure `value` may already hold part of the number, so it counts only after true.
bool digits_at(const std::string& text, std::size_t at, std::size_t count, int& value)
{
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t index = at; index < at + count; ++index) {
        if (text[index] < '0' || text[index] > '9')
            return false;
        value = value * 10 + (text[index] - '0');
    }
    return true;
}

std::string seconds_field(const json& hit, const char* key)
{
    std::int64_t seconds = 0;
    if (hit.contains(key) && hit[key].is_string() && seconds_of_rfc3339(hit[key].get<std::string>(), seconds))
        return std::to_string(seconds);
    return "0";
}

std::string number_field(const json& hit, const char* key)
{
    return hit.contains(key) && hit[key].is_number() ? hit[key].dump() : "0";
}

}  // namespace

bool seconds_of_rfc3339(const std::string& text, std::int64_t& seconds)
{
    int year, month, day, hour, minute, second;
    // The shortest accepted form, "2024-01-02T03:04:05Z", has 20 characters; testing that right
    // after the year keeps the fixed positions up to 19 inside the text.
    if (!digits_at(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits_at(text, 5, 2, month) ||
        text[7] != '-' || !digits_at(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
        !digits_at(text, 11, 2, hour) || text[13] != ':' || !digits_at(text, 14, 2, minute) || text[16] != ':' ||
        !digits_at(text, 17, 2, second))
        return false;
    std::size_t at = 19;
    // A fraction needs at least one digit and is dropped, not rounded: "05.9Z" still counts as
    // second 5.
    if (text[at] == '.') {
        ++at;
        const std::size_t digits_start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == digits_start)
            return false;
    }
    int offset_minutes = 0;
    // The zone is required and must end the text: one letter, or six characters such as "+02:00".
    if (at + 1 == text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        // UTC
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
        int offset_hours, offset_rest;
        if (!digits_at(text, at + 1, 2, offset_hours) || !digits_at(text, at + 4, 2, offset_rest))
            return false;
        offset_minutes = (offset_hours * 60 + offset_rest) * (text[at] == '-' ? -1 : 1);
    } else {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    // The fields are local to the offset, so it is taken away: 12:00:00+02:00 has 120 minutes,
    // 7200 seconds, and becomes 10:00:00 UTC.
    seconds = seconds_of_utc(year, month, day, hour, minute, second) - std::int64_t{offset_minutes} * 60;
    return true;
}

std::string body_file_name(const std::string& bytes)
{
    const std::string shown = terminal_safe(bytes);
    std::string name;
    name.reserve(shown.size());
    for (char character : shown) {
        // The bar separates the fields of a body line, so a bare one inside a name would shift the
        // fields after it.
        if (character == '|')
            name += "\\x7c";
        else
            name += character;
    }
    return name;
}

std::string body_line(const json& hit)
{
    const json& md5 = hit.value("md5", json());
    // An image's file is named by its address there ("inode-type-id" on NTFS), as listings of
    // file systems name it; a folder's by its inode number.
    std::string inode = "0";
    if (hit.contains("address") && hit["address"].is_string() && !hit["address"].get<std::string>().empty())
        inode = body_file_name(hit["address"].get<std::string>());
    else if (hit.contains("inode") && hit["inode"].is_number())
        inode = hit["inode"].dump();
    std::string name = body_file_name(bytes_from_json(hit.value("path", json(""))));
    if (hit.value("deleted", false))
        name += deleted_mark;
    // Readers of this format go by position: hash, name, inode, mode, owner, group, size, then the
    // accessed, modified, changed and born times. An absent number or time still takes its place
    // as "0".
    return (md5.is_string() ? md5.get<std::string>() : std::string("0")) + "|" + name + "|" + inode + "|" +
           mode_text(hit.value("mode", json())) + "|" + number_field(hit, "owner") + "|" + number_field(hit, "group") +
           "|" + number_field(hit, "size") + "|" + seconds_field(hit, "accessed") + "|" +
           seconds_field(hit, "modified") + "|" + seconds_field(hit, "changed") + "|" + seconds_field(hit, "born") +
           "\n";
}
