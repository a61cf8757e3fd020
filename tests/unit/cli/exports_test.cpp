// SPDX-License-Identifier: MIT
// The exports and the spreadsheet cap from hand-made records: names that would break the
// formats, times read back, a byte_runs cell past what a spreadsheet cell holds.
#include "csv_writer.h"
#include "exports.h"
#include "records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using json = ordered_json;

std::size_t count_of(const std::string& text, char character)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), character));
}

struct BodyName {
    std::string bytes;
    std::string shown;
};

// Each name gives one line of eleven fields, and reads back to one name only.
TEST(Exports, BodyLinesKeepNamesInTheirField)
{
    const BodyName names[] = {
        {"/srv/a|b", "/srv/a\\x7cb"},
        {"/srv/line\nbreak\r", "/srv/line\\nbreak\\r"},
        {"/srv/back\\x7c", "/srv/back\\\\x7c"},
        {std::string("/srv/bad\xff", 9), std::string("/srv/bad\xff", 9)},
        {"/srv/rlo\u202egnp.exe", "/srv/rlo\\u202egnp.exe"},
    };
    for (const BodyName& name : names) {
        EXPECT_EQ(body_file_name(name.bytes), name.shown);
        const json hit = {{"path", json_bytes(name.bytes)}, {"size", 5242880}, {"md5", nullptr}};
        const std::string line = body_line(hit);
        EXPECT_EQ(count_of(line, '|'), 10u) << line;
        EXPECT_EQ(count_of(line, '\n'), 1u) << line;
    }
    const json deleted = {{"path", "img:p1:/gone"}, {"size", 7}, {"md5", "d41d8cd98f00b204e9800998ecf8427e"},
                          {"modified", "2024-05-01T12:30:00Z"}, {"accessed", "2024-05-01T12:30:01.5Z"},
                          {"changed", "2024-05-01T14:30:02+02:00"}, {"born", nullptr}, {"owner", 1000},
                          {"group", 100}, {"mode", "0640"}, {"address", "64-128-4"}, {"inode", 64},
                          {"deleted", true}};
    EXPECT_EQ(body_line(deleted), "d41d8cd98f00b204e9800998ecf8427e|img:p1:/gone (deleted)|64-128-4|r/rrw-r-----|1000|"
                                  "100|7|1714566601|1714566600|1714566602|0\n");
}

TEST(Exports, Rfc3339ReadBack)
{
    const struct {
        const char* text;
        bool valid;
        std::int64_t seconds;
    } rows[] = {
        {"1970-01-01T00:00:00Z", true, 0},
        {"2024-05-01T12:30:00.123456789Z", true, 1714566600},
        {"2024-05-01T08:30:00-04:00", true, 1714566600},
        {"1969-12-31T23:59:59Z", true, -1},
        {"2024-05-01 12:30:00Z", false, 0},
        {"2024-05-01T12:30:00", false, 0},
        {"2024-13-01T12:30:00Z", false, 0},
        {"2024-05-01T12:30:00.Z", false, 0},
    };
    for (const auto& row : rows) {
        std::int64_t seconds = 0;
        EXPECT_EQ(seconds_of_rfc3339(row.text, seconds), row.valid) << row.text;
        if (row.valid) {
            EXPECT_EQ(seconds, row.seconds) << row.text;
        }
    }
}

// XML 1.0 cannot carry a control byte even as a reference, nor bytes that are not UTF-8:
// such a name goes in as base64; markup is escaped; a terminal gets only ASCII.
TEST(Exports, DfxmlNamesAreTextOrBase64)
{
    const json hit = {{"number", 1}, {"path", "/srv/<a>&\"b\"\r"}, {"size", 5}};
    const std::string object = dfxml_file_object(hit, false);
    EXPECT_NE(object.find("<filename>/srv/&lt;a&gt;&amp;&quot;b&quot;&#xD;</filename>"), std::string::npos) << object;
    const json control = {{"number", 2}, {"path", "/srv/\x01x"}, {"size", 5}};
    EXPECT_NE(dfxml_file_object(control, false).find("<filename vadrek:encoding=\"base64\">L3Nydi8BeA==</filename>"),
              std::string::npos);
    const json not_utf8 = {{"number", 3}, {"path", json_bytes(std::string("/\xff", 2))}, {"size", 5}};
    EXPECT_NE(dfxml_file_object(not_utf8, false).find("<filename vadrek:encoding=\"base64\">L/8=</filename>"),
              std::string::npos);
    const json hidden = {{"number", 4}, {"path", "/srv/rlo\u202egnp.exe"}, {"size", 5}};
    EXPECT_NE(dfxml_file_object(hidden, true).find("<filename>/srv/rlo&#x202E;gnp.exe</filename>"), std::string::npos);
    // A partition of 0 is a file system without a table: DFXML counts partitions from 1.
    const json in_image = {{"number", 5}, {"path", "d:p0:/x"}, {"size", 5}, {"image", "d"}, {"partition", 0},
                           {"file_system_path", "/x"}};
    EXPECT_EQ(dfxml_file_object(in_image, false).find("<partition>"), std::string::npos);
}

// A spreadsheet cell holds 32,767 characters: the CSV cell is cut after a whole run and
// says how many there are; JSON keeps every run.
TEST(Exports, CsvByteRunsCellFitsASpreadsheet)
{
    const std::string path = "disk.img:p1:/fragmented";
    HitRecord hit{1, path, 12288000, 250, 0};
    ImageHit details;
    details.image = "disk.img";
    details.file_system_path = "/fragmented";
    details.byte_runs_known = true;
    details.byte_runs.resize(3000);
    for (std::size_t index = 0; index < details.byte_runs.size(); ++index)
        details.byte_runs[index].length = 1048576 + index;
    hit.image = &details;
    const std::string row = format_hit(OutputFormat::csv, hit, false);
    const std::string mark = "\u2026 (3,000 runs; the full list is in the JSONL and DFXML)";
    const std::size_t mark_at = row.find(mark);
    ASSERT_NE(mark_at, std::string::npos);
    // The cell as a spreadsheet reads it: its quotes undoubled.
    const std::size_t cell_start = row.rfind(",\"[", mark_at) + 2;
    std::string cell;
    for (std::size_t at = cell_start; at < mark_at + mark.size(); ++at) {
        cell += row[at];
        at += row.compare(at, 2, "\"\"") == 0 ? 1 : 0;
    }
    EXPECT_LE(cell.size(), spreadsheet_cell_limit);
    EXPECT_GT(cell.size(), spreadsheet_cell_limit - 200);
    EXPECT_EQ(cell.substr(cell.size() - mark.size() - 2, 2), "},") << "not cut after a whole run";
    EXPECT_EQ(hit_json(hit)["byte_runs"].size(), 3000u);

    EXPECT_EQ(fit_spreadsheet_cell("short", "...", ","), "short");
    const std::string long_text(40000, 'x');
    EXPECT_EQ(fit_spreadsheet_cell(long_text, "[cut]", ","), std::string(spreadsheet_cell_limit - 5, 'x') + "[cut]");
    EXPECT_EQ(grouped_count(1234567), "1,234,567");
    EXPECT_EQ(grouped_count(999), "999");
}

}  // namespace
