// SPDX-License-Identifier: MIT
// Writing the result list's lines as an HTML report, with no toolkit in sight.
#include "html_report.h"

#include "settings.h"
#include "text_output.h"
#include "utf8_text.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <locale>

namespace {

// The closing line starts with the list's red-bold format prefix in every built-in language.
const std::string closing_format_prefix = "@C1@b";

// Windows-1252 for the bytes 0x80 to 0x9F. The five bytes it leaves undefined keep their own
// value, as the toolkit does when it reads them.
const char32_t windows_1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Writes one code point as one to three bytes. No four-byte branch is needed, because html_text
// passes only a byte's own value or an entry of the table above, whose largest is 0x2122. U+00FC
// takes the middle branch: 0xC0 | 3 and 0x80 | 0x3C give C3 BC.
void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// Gets only bytes below 0x80, the one-byte sequences. The bytes of longer UTF-8 sequences are all
// 0x80 or above, so none of them can be one of these five characters.
void append_escaped(std::string& out, char character)
{
    switch (character) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    default: out += character;
    }
}

void write_line(std::ostream& out, const std::string& line)
{
    out << line << '\n' << std::flush;
}

}  // namespace

std::string report_write_failure(int error_number)
{
    return error_number != 0 ? std::strerror(error_number) : "the file could not be written";
}

std::string html_text(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        // The length picks the branch: 1 for ASCII, 2 to 4 for a longer valid sequence, 0 for an
        // invalid byte. hidden_character_at returns 0 for lengths below 2, so an invalid byte
        // passes that test and reaches the last branch.
        const std::size_t length = valid_sequence_length(bytes, at);
        if (length == 1) {
            append_escaped(out, bytes[at]);
        } else if (const char32_t hidden = hidden_character_at(bytes, at, length)) {
            out += code_point_escape(hidden);
        } else if (length > 1) {
            out.append(bytes, at, length);
        } else {
            const auto byte = static_cast<unsigned char>(bytes[at]);
            // A byte below 0x80 has length 1 and never gets here, so the index stays within 0 to
            // 31. From 0xA0 up, Windows-1252 agrees with Unicode and the byte is its own code
            // point: 0x80 becomes U+20AC, 0xE9 becomes U+00E9.
            append_utf8(out, byte < 0xA0 ? windows_1252_high[byte - 0x80] : char32_t{byte});
        }
        // An invalid byte still moves the loop on by one, or it would never end. Only that byte is
        // consumed, so the next one is judged afresh.
        at += length == 0 ? 1 : length;
    }
    return out;
}

void write_report_head(std::ostream& out)
{
    const std::string title = html_text(app_title);
    write_line(out, "<!DOCTYPE html PUBLIC '-//W3C//DTD HTML 4.01 Transitional//EN'>");
    write_line(out, "<html>");
    write_line(out, "<head>");
    write_line(out, "<meta http-equiv='content-type' content='text/html; charset=utf-8'>");
    write_line(out, "<title>" + title + "</title>");
    write_line(out, "</head>");
    write_line(out, "<body>");
    write_line(out, "<h1><img alt='Vadrek Icon' src='" + report_icon_address + "'> " + title + "</h1>");
    write_line(out, "<hr>");
}

void write_report_list_line(std::ostream& out, const std::string& list_line)
{
    write_line(out, html_text(list_line) + "<br>");
}

void write_report_end(std::ostream& out, const std::string& closing_line)
{
    // Without a language the line has no prefix, and all of it is the folder's text.
    const std::string finished_and_folder =
        closing_line.compare(0, closing_format_prefix.size(), closing_format_prefix) == 0
            ? closing_line.substr(closing_format_prefix.size())
            : closing_line;
    write_line(out, "<b><font color='red'>" + html_text(finished_and_folder) + "</font></b><br>");
    write_line(out, "<hr>");
    write_line(out, report_footer);
    write_line(out, "</body>");
    write_line(out, "</html>");
}

void write_report(std::ostream& out, const std::vector<std::string>& list_lines)
{
    write_report_head(out);
    // Adding 1 on the left keeps an empty list out of the loop, where size() - 1 would wrap round.
    // Of three lines, 0 and 1 are written here and 2 is left for the closing line.
    for (std::size_t line = 0; line + 1 < list_lines.size(); ++line)
        write_report_list_line(out, list_lines[line]);
    write_report_end(out, list_lines.empty() ? std::string() : list_lines.back());
}

std::string write_report_file(const std::string& path, const std::vector<std::string>& list_lines)
{
    // Cleared first, so that a number left by some earlier call is not reported as the reason for
    // this failure.
    errno = 0;
    std::ofstream out = open_text_output(path, std::ios::out | std::ios::trunc);
    if (!out)
        return report_write_failure(errno);
    out.imbue(std::locale::classic());
    write_report(out, list_lines);
    // Closed before the stream is tested, because closing can itself fail. An earlier failed write
    // also stays in the stream's state, so one test covers the whole report.
    out.close();
    return out ? std::string() : report_write_failure(errno);
}

std::string start_time_line()
{
    try {
        // second_clock counts whole seconds, so the text has no fraction: "2024-05-01T12:30:00".
        return boost::posix_time::to_iso_extended_string(
            boost::posix_time::second_clock::local_time());
    } catch (const std::exception&) {
        return "(start time unknown: the local time could not be read)";
    }
}
