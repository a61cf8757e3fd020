// SPDX-License-Identifier: MIT
// Streaming the report's list lines as the window's Save would write them.
#include "report_stream.h"

#include "html_report.h"
#include "language_table.h"
#include "settings.h"
#include "text_output.h"

#include <cerrno>
#include <locale>

namespace {

// The build's language gives the searching and closing texts, as in the window; a build
// whose code is not in the table has none, as the window has none.
const LanguageEntry* report_language()
{
    return find_language(language_code);
}

}  // namespace

ReportStream::ReportStream(const std::string& path, std::string& error)
{
    if (path.empty())
        return;
    errno = 0;
    out_ = open_text_output(path, std::ios::out | std::ios::trunc);
    if (!out_) {
        error = report_write_failure(errno);
        return;
    }
    out_.imbue(std::locale::classic());
    on_ = true;
}

void ReportStream::write_start()
{
    if (!on_)
        return;
    const LanguageEntry* language = report_language();
    write_report_head(out_);
    write_report_list_line(out_, start_time_line());
    write_report_list_line(out_, language ? language->texts.text_searching : "");
    write_report_list_line(out_, "\n");
}

void ReportStream::write_hit_line(const std::string& hit_line)
{
    if (on_)
        write_report_list_line(out_, hit_line);
}

std::string ReportStream::write_end(const std::string& folders)
{
    if (!on_)
        return {};
    const LanguageEntry* language = report_language();
    write_report_list_line(out_, "\n");
    write_report_end(out_, std::string(language ? language->texts.text_finished : "") + " " + folders);
    errno = 0;
    out_.close();
    return out_ ? std::string() : report_write_failure(errno);
}
