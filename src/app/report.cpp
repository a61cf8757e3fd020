// Writing the result list as an HTML report.
#include "report.h"

#include "file_chooser.h"

#include "languages.h"
#include "settings.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/fl_ask.H>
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

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence that starts at `at`, or 0 when the byte there starts
// none (stray continuation bytes, overlong forms, surrogates, values above U+10FFFF and
// sequences cut short all count as invalid).
std::size_t valid_sequence_length(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t offset) -> unsigned char {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) second_low = 0xA0;
        if (lead == 0xED) second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_low = 0x90;
        if (lead == 0xF4) second_high = 0x8F;
    } else {
        return 0;
    }
    if (byte(1) < second_low || byte(1) > second_high)
        return 0;
    for (std::size_t offset = 2; offset < length; ++offset)
        if (!is_continuation(byte(offset)))
            return 0;
    return length;
}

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

std::string system_reason(int error_number)
{
    return error_number != 0 ? std::strerror(error_number) : "the file could not be written";
}

// Shows the report chooser until it closes; returns the chosen path, or an empty text when
// none was chosen.
std::string choose_report_file()
{
    return run_file_chooser(".", "*", Fl_File_Chooser::CREATE, interface_strings.label_save,
                            interface_strings.label_save)
        .value_or("");
}

// Moves the list's selection through every line, scrolling each into view, and returns
// the lines' texts; the last line stays selected.
std::vector<std::string> select_every_line(Fl_Browser& list)
{
    std::vector<std::string> lines;
    for (int line = 1; line <= list.size(); ++line) {
        list.select(line, 1);
        const char* text = list.text(line);
        lines.emplace_back(text ? text : "");
    }
    return lines;
}

}  // namespace

std::string html_text(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = valid_sequence_length(bytes, at);
        if (length == 1) {
            append_escaped(out, bytes[at]);
        } else if (length > 1) {
            out.append(bytes, at, length);
        } else {
            const auto byte = static_cast<unsigned char>(bytes[at]);
            append_utf8(out, byte < 0xA0 ? windows_1252_high[byte - 0x80] : char32_t{byte});
        }
        at += length == 0 ? 1 : length;
    }
    return out;
}

void write_report(std::ostream& out, const std::vector<std::string>& list_lines)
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
    for (std::size_t line = 0; line + 1 < list_lines.size(); ++line)
        write_line(out, html_text(list_lines[line]) + "<br>");
    const std::string closing = list_lines.empty() ? std::string() : list_lines.back();
    // Without a language the line has no prefix, and all of it is the folder's text.
    const std::string finished_and_folder =
        closing.compare(0, closing_format_prefix.size(), closing_format_prefix) == 0
            ? closing.substr(closing_format_prefix.size())
            : closing;
    write_line(out, "<b><font color='red'>" + html_text(finished_and_folder) + "</font></b><br>");
    write_line(out, "<hr>");
    write_line(out, report_footer);
    write_line(out, "</body>");
    write_line(out, "</html>");
}

std::string write_report_file(const std::string& path, const std::vector<std::string>& list_lines)
{
    errno = 0;
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out)
        return system_reason(errno);
    out.imbue(std::locale::classic());
    write_report(out, list_lines);
    out.close();
    return out ? std::string() : system_reason(errno);
}

void save_report(Fl_Widget*, void* result_list)
{
    Fl_Browser& list = *static_cast<Fl_Browser*>(result_list);
    const std::string path = choose_report_file();
    if (path.empty())
        return;
    const std::string failure = write_report_file(path, select_every_line(list));
    if (!failure.empty())
        fl_alert("%s", ("Cannot write the report " + path + ": " + failure).c_str());
}
