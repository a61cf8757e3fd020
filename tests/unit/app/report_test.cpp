// SPDX-License-Identifier: MIT
// The HTML report: its bytes for real result lists, the text it makes safe, and failed saves.
#include "languages.h"
#include "report.h"
#include "settings.h"
#include "temp_tree.h"

#include <FL/fl_utf8.h>
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

namespace {

// This test program is built with the title "Vadrek <1.5> & 'co'", so the title's own
// markup shows whether it is escaped.
const std::string escaped_title = "Vadrek &lt;1.5&gt; &amp; &#39;co&#39;";

std::string report_of(const std::vector<std::string>& list_lines)
{
    std::ostringstream out;
    write_report(out, list_lines);
    return out.str();
}

std::string expected_report(const std::string& list_part)
{
    return "<!DOCTYPE html PUBLIC '-//W3C//DTD HTML 4.01 Transitional//EN'>\n"
           "<html>\n"
           "<head>\n"
           "<meta http-equiv='content-type' content='text/html; charset=utf-8'>\n"
           "<title>" + escaped_title + "</title>\n"
           "</head>\n"
           "<body>\n"
           "<h1><img alt='Vadrek Icon' src='" + report_icon_address + "'> " + escaped_title + "</h1>\n"
           "<hr>\n"
           + list_part +
           "<hr>\n"
           + report_footer + "\n"
           "</body>\n"
           "</html>\n";
}

// The list as the run sequence leaves it after scanning /data and finding `hits`.
std::vector<std::string> result_list(const std::vector<std::string>& hits)
{
    std::vector<std::string> lines = {"2026-12-14T05:40:09", interface_strings.text_searching, "\n"};
    for (std::size_t number = 1; number <= hits.size(); ++number)
        lines.push_back(std::to_string(number) + "\t" + hits[number - 1] + "\n");
    lines.push_back("\n");
    lines.push_back(std::string(interface_strings.text_finished) + " /data");
    return lines;
}

struct ReportCase {
    const char* name;
    const char* language;
    std::vector<std::string> hits;
    std::string list_part;
};

const std::vector<std::string> three_hits = {"/data/a.bin", "/data/b c/vol.hc", "/data/x&y.tc"};

const ReportCase report_cases[] = {
    {"pt_no_hits", "pt", {},
     "2026-12-14T05:40:09<br>\n"
     "Pesquisando por favor aguarde...<br>\n"
     "\n<br>\n"
     "\n<br>\n"
     "<b><font color='red'>Terminado /data</font></b><br>\n"},
    {"pt_three_hits", "pt", three_hits,
     "2026-12-14T05:40:09<br>\n"
     "Pesquisando por favor aguarde...<br>\n"
     "\n<br>\n"
     "1\t/data/a.bin\n<br>\n"
     "2\t/data/b c/vol.hc\n<br>\n"
     "3\t/data/x&amp;y.tc\n<br>\n"
     "\n<br>\n"
     "<b><font color='red'>Terminado /data</font></b><br>\n"},
    // The single Latin-1 byte of "Terminée" comes out as the UTF-8 "é" the screen shows.
    {"fr_one_hit", "fr", {"/data/a.bin"},
     "2026-12-14T05:40:09<br>\n"
     "Recherche en cours, patientez svp...<br>\n"
     "\n<br>\n"
     "1\t/data/a.bin\n<br>\n"
     "\n<br>\n"
     "<b><font color='red'>Recherche Termin\xC3\xA9" "e /data</font></b><br>\n"},
    {"jp_three_hits", "jp", three_hits,
     "2026-12-14T05:40:09<br>\n"
     "捜待ちなさい...<br>\n"
     "\n<br>\n"
     "1\t/data/a.bin\n<br>\n"
     "2\t/data/b c/vol.hc\n<br>\n"
     "3\t/data/x&amp;y.tc\n<br>\n"
     "\n<br>\n"
     "<b><font color='red'>終了する /data</font></b><br>\n"},
    // Without a language the closing line is a blank and the folder: nothing of it is lost.
    {"unknown_language_keeps_the_folder", "xx", {},
     "2026-12-14T05:40:09<br>\n"
     "<br>\n"
     "\n<br>\n"
     "\n<br>\n"
     "<b><font color='red'> /data</font></b><br>\n"},
};

void PrintTo(const ReportCase& report_case, std::ostream* out) { *out << report_case.name; }

class ReportBytes : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportBytes, MatchEveryLine)
{
    interface_strings = InterfaceStrings{};
    apply_language(GetParam().language, "release");
    EXPECT_EQ(report_of(result_list(GetParam().hits)), expected_report(GetParam().list_part));
}

INSTANTIATE_TEST_SUITE_P(Lists, ReportBytes, ::testing::ValuesIn(report_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The bytes that a base64 text stands for (the text must be valid base64).
std::string from_base64(const std::string& text)
{
    const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned bits = 0;
    int bit_count = 0;
    for (const char character : text) {
        if (character == '=')
            break;
        bits = (bits << 6) | static_cast<unsigned>(alphabet.find(character));
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes += static_cast<char>((bits >> bit_count) & 0xFF);
        }
    }
    return bytes;
}

// Opening a report must contact no server: unless the build names another icon, ours
// travels inside the file, as the SVG of the source tree.
TEST(Report, OwnIconTravelsInsideAsADataAddress)
{
#ifdef VADREK_OWN_ICON_FILE
    const std::string prefix = "data:image/svg+xml;base64,";
    ASSERT_EQ(report_icon_address.compare(0, prefix.size(), prefix), 0)
        << report_icon_address.substr(0, 80);
    std::ifstream icon(VADREK_OWN_ICON_FILE, std::ios::binary);
    const std::string svg{std::istreambuf_iterator<char>(icon), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(svg.empty()) << VADREK_OWN_ICON_FILE;
    EXPECT_EQ(from_base64(report_icon_address.substr(prefix.size())), svg);
#else
    GTEST_SKIP() << "this build names its own icon address: " << report_icon_address;
#endif
}

TEST(Report, IconAddressAndFooterFitTheirLines)
{
    // The address stands in a single-quoted attribute, the footer on a line of its own.
    EXPECT_EQ(report_icon_address.find('\n'), std::string::npos);
    EXPECT_EQ(report_icon_address.find('\''), std::string::npos);
    EXPECT_EQ(report_footer.find('\n'), std::string::npos);
}

struct TextCase {
    const char* name;
    std::string bytes;
    std::string html;
};

const TextCase text_cases[] = {
    {"markup", "<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
    {"all_five", "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
    {"entity_stays_text", "&amp;", "&amp;amp;"},
    {"controls_and_prefix_pass", "@C1@b\t1\n", "@C1@b\t1\n"},
    {"utf8_passes", "/d/終了 \xF0\x9F\x94\x92 \xEF\xBF\xBF", "/d/終了 \xF0\x9F\x94\x92 \xEF\xBF\xBF"},
    {"latin1_letters", "N\xE3o \xDF \xFF", "N\xC3\xA3o \xC3\x9F \xC3\xBF"},
    {"windows_1252_range", "\x80\x8A\x9F", "\xE2\x82\xAC\xC5\xA0\xC5\xB8"},
    {"undefined_in_windows_1252", "\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
    {"stray_continuation", "\xA9", "\xC2\xA9"},
    {"cut_short_at_end", "a\xE3\x81", "a\xC3\xA3\xC2\x81"},
    {"cut_short_before_ascii", "\xC3<", "\xC3\x83&lt;"},
    {"overlong", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
    // Overlong three- and four-byte forms of U+0000: every byte shows as itself.
    {"overlong_three_bytes", "\xE0\x80\x80", "\xC3\xA0\xE2\x82\xAC\xE2\x82\xAC"},
    {"overlong_four_bytes", "\xF0\x80\x80\x80",
     "\xC3\xB0\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
    {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
    {"above_unicode", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
    // A name that would read as another: each character that reorders or hides shows as itself.
    {"right_to_left_override", "1\t/d/rlo\u202Egnp.exe\n", "1\t/d/rlo\\u202egnp.exe\n"},
    {"direction_marks_and_isolates", "\u061C\u200E\u200F\u202A\u202D\u2066\u2069",
     "\\u061c\\u200e\\u200f\\u202a\\u202d\\u2066\\u2069"},
    {"zero_width_and_separators", "a\u200Bb\u200Dc\uFEFFd\u2028e\u2029", "a\\u200bb\\u200dc\\ufeffd\\u2028e\\u2029"},
    {"neighbours_stay", "\u200A\u2010\u202F\uFEFE", "\u200A\u2010\u202F\uFEFE"},
};

void PrintTo(const TextCase& text_case, std::ostream* out) { *out << text_case.name; }

class HtmlText : public ::testing::TestWithParam<TextCase> {};

TEST_P(HtmlText, EscapesAndReencodes)
{
    EXPECT_EQ(html_text(GetParam().bytes), GetParam().html);
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlText, ::testing::ValuesIn(text_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The report must read as the list does: every stray byte becomes the character that the
// toolkit's own decoder makes of it.
TEST(Report, StrayBytesReadAsTheToolkitShowsThem)
{
    for (int value = 0x80; value <= 0xFF; ++value) {
        const std::string stray(1, static_cast<char>(value));
        const std::string html = html_text(stray);
        int length = 0;
        const unsigned shown = fl_utf8decode(stray.data(), stray.data() + 1, &length);
        const unsigned written = fl_utf8decode(html.data(), html.data() + html.size(), &length);
        EXPECT_EQ(written, shown) << "byte " << value;
        EXPECT_EQ(static_cast<std::size_t>(length), html.size()) << "byte " << value;
    }
}

using ReportFile = TempTree;

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ReportFile, ReplacesAnExistingFileUnderItsExactName)
{
    interface_strings = InterfaceStrings{};
    apply_language("pt", "release");
    const std::vector<std::string> lines = result_list(three_hits);
    // An awkward name, used byte for byte: blank, ampersand, a byte that is not UTF-8.
    const std::string path = this->path("r & \xE9.html");
    write_file("r & \xE9.html", std::vector<unsigned char>(100000, 'x'));

    EXPECT_EQ(write_report_file(path, lines), "");
    EXPECT_EQ(file_bytes(path), report_of(lines));
}

TEST_F(ReportFile, UnwritablePathGivesTheSystemsReasonAndCreatesNothing)
{
    std::setlocale(LC_ALL, "C");
    make_folder("folder");
    const struct {
        std::string path;
        std::string reason;
    } failures[] = {
        {path("missing/report.html"), "No such file or directory"},
        {path("folder"), "Is a directory"},
        {"/dev/full", "No space left on device"},  // opens, then every write fails
    };
    for (const auto& failure : failures) {
        EXPECT_EQ(write_report_file(failure.path, result_list({})), failure.reason) << failure.path;
    }
    struct stat status {};
    EXPECT_NE(stat(path("missing").c_str(), &status), 0);
}

}  // namespace
