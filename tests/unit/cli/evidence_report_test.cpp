// SPDX-License-Identifier: MIT
// The evidence report's page from hand-made records: names shown as text, marks where they belong.
#include "evidence_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The search resumes one character past the start of each match, so overlapping matches count too:
// "aa" occurs twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Number and size are fixed, so each hit built here is headed "Hit 1" and the tests tell them
// apart by path and deleted flag.
ordered_json hit_named(const std::string& path, bool deleted)
{
    return ordered_json{{"type", "hit"}, {"number", 1}, {"path", path}, {"size", 5242880}, {"deleted", deleted}};
}

// A name that is already markup, or already an entity, reads back as the same characters.
TEST(EvidenceReport, NamesAreTextAndOnlyDeletedHitsAreMarked)
{
    // The host carries markup as well, which shows that the scan record is escaped and not just
    // the hit paths.
    const ordered_json scan = {{"type", "scan"}, {"program", "vadrek-scan"}, {"host", "h<o>st&co"}};
    // The first path already holds entities. Its ampersands must be escaped again, so "&lt;b&gt;"
    // is written as "&amp;lt;b&amp;gt;" and a browser shows the name as stored.
    const std::vector<ordered_json> hits = {hit_named("/srv/&lt;b&gt;.bin", false),
                                            hit_named("/srv/<img src=x>\"q\".bin", false),
                                            hit_named("disk.img:p1:/gone.bin", true)};
    // mkstemp overwrites the six X characters in place, so the name must be a writable array and
    // not a string literal.
    char name[] = "/tmp/vadrek-evidence-report-XXXXXX";
    const int descriptor = ::mkstemp(name);
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);
    EvidenceReport report;
    std::string error;
    // The calls run in page order: open, write_start, one add_hit for each hit, then finish. The
    // page is read back only after finish has reported success.
    ASSERT_TRUE(report.open(name, error)) << error;
    report.write_start(scan);
    for (const ordered_json& hit : hits)
        report.add_hit(hit);
    ASSERT_TRUE(report.finish(ordered_json{{"type", "summary"}}));
    std::ifstream written(name, std::ios::binary);
    std::stringstream contents;
    contents << written.rdbuf();
    // The page is already in memory, so the file can go before the expectations, and a failed one
    // leaves nothing behind in /tmp.
    std::remove(name);
    const std::string page = contents.str();
    EXPECT_NE(page.find("/srv/&amp;lt;b&amp;gt;.bin"), std::string::npos);
    EXPECT_NE(page.find("/srv/&lt;img src=x&gt;&quot;q&quot;.bin"), std::string::npos);
    EXPECT_NE(page.find("h&lt;o&gt;st&amp;co"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    // One of the three hits is deleted, so the mark may occur once on the whole page; the next
    // check ties it to that hit's heading.
    EXPECT_EQ(count_of(page, " (deleted)"), 1u);
    EXPECT_NE(page.find("<h3>Hit 1 (deleted)</h3>"), std::string::npos);
}

// Every field of the record and of a hit reaches the page in words, whatever the record holds.
TEST(EvidenceReport, FirstPageAndHitBlocksShowEveryField)
{
    // Null stands for a case field that was not given, and its label must then stay off the page.
    // The extra braces around a single image, partition or gap keep it a list of one object.
    const ordered_json scan = {
        {"type", "scan"},
        {"program", "vadrek-scan"},
        {"case", {{"number", "2024-117"}, {"examiner", "Ana Ruiz"}, {"evidence_item", nullptr}, {"notes", nullptr}}},
        {"command_line", {"vadrek-scan", "--image=a b.E01"}},
        {"time_zone", "Europe/Berlin"},
        {"images",
         {{{"path", "/cases/a b.E01"},
           {"size", 1073741824},
           {"verification", {{"sha256", nullptr}, {"md5", "0123456789abcdef0123456789abcdef"}, {"verified", false}}},
           {"partition_layout",
            {{"scheme", "gpt"},
             {"partitions", {{{"slot", 1}, {"type", "Linux filesystem"}, {"start", 1048576}, {"length", 2048},
                              {"file_system", "ext4"}}}},
             {"unpartitioned", {{{"start", 0}, {"length", 1048576}}}}}}}}},
        {"images_extra", nullptr}};
    // The kind text ends in the middle of its JSON, so the page must cope with metadata that
    // cannot be parsed whole. The three byte runs cover the three forms: data at an image offset,
    // a fill without an offset, and a fill that also has one.
    const ordered_json hit = {
        {"type", "hit"}, {"number", 7}, {"path", "a.E01:p1:/v"}, {"size", 12582912},
        {"chi_square", 254.0384615384615}, {"kind", "LUKS encrypted file, ver 2, at 0x1000 {\"keyslots\":{\"0\":{\"ty"},
        {"partition", 1}, {"partition_offset", 1048576}, {"address", "12-128-4"}, {"deleted", true},
        {"byte_runs",
         {{{"file_offset", 0}, {"img_offset", 4096}, {"len", 4096}},
          {{"file_offset", 4096}, {"len", 8192}, {"fill", 0}},
          {{"file_offset", 12288}, {"img_offset", 65536}, {"len", 512}, {"fill", 0}}}},
        {"partition_type", "Linux filesystem"}};
    char name[] = "/tmp/vadrek-evidence-report-XXXXXX";
    const int descriptor = ::mkstemp(name);
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);
    EvidenceReport report;
    std::string error;
    ASSERT_TRUE(report.open(name, error)) << error;
    report.write_start(scan);
    report.add_hit(hit);
    // The elapsed time is rounded to three decimals, so 12.3456 must read 12.346 s.
    ASSERT_TRUE(report.finish(ordered_json{{"type", "summary"}, {"hits", 1}, {"elapsed_seconds", 12.3456}}));
    std::ifstream written(name, std::ios::binary);
    std::stringstream contents;
    contents << written.rdbuf();
    std::remove(name);
    const std::string page = contents.str();
    // A run reads as file offset + length, an arrow (&#8594;), then the image offset. With a fill
    // of 0 and no image offset it ends in "sparse"; with both, as at 12288, it gives the offset
    // and "zeros". Sizes and the partition offset have their digits grouped, but the starts and
    // lengths of the layout do not.
    for (const char* expected :
         {"<th>Case number</th><td class=\"lines\">2024-117</td>", "<th>Examiner</th><td class=\"lines\">Ana Ruiz</td>",
          "Europe/Berlin", "--image=a b.E01", "1,073,741,824 bytes", "0123456789abcdef0123456789abcdef",
          "NO: the hashes stored in the image do not match", "<th>Partition scheme</th><td>gpt</td>",
          "type Linux filesystem; start 1048576; length 2048; file system ext4",
          "<th>Unpartitioned</th><td>start 0; length 1048576</td>", "<th>Chi-square</th><td>254.04</td>",
          "<th>Size</th><td>12,582,912 bytes</td>", "<th>Partition offset</th><td>1,048,576 bytes</td>",
          "12-128-4", "<th>Deleted</th><td>yes</td>", "3 runs", "<div>0 + 4096 &#8594; 4096</div>",
          "<div>4096 + 8192 &#8594; sparse</div>", "<div>12288 + 512 &#8594; 65536 zeros</div>",
          "<th>Partition type</th><td>Linux filesystem</td>", "Header metadata, as far as libmagic shows it",
          "<th>Elapsed time</th><td>12.346 s</td>", "<th>Hits</th><td>1</td>"})
        EXPECT_NE(page.find(expected), std::string::npos) << expected;
    // These would show up if a null field kept its label, a raw key stood in for its words, or the
    // chi-square value were left unrounded.
    for (const char* absent : {"Evidence item", "elapsed_seconds", "254.0384", ">partition_type<"})
        EXPECT_EQ(page.find(absent), std::string::npos) << absent;
}

}  // namespace
