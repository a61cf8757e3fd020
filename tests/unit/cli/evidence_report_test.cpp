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

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

ordered_json hit_named(const std::string& path, bool deleted)
{
    return ordered_json{{"type", "hit"}, {"number", 1}, {"path", path}, {"size", 5242880}, {"deleted", deleted}};
}

// A name that is already markup, or already an entity, reads back as the same characters.
TEST(EvidenceReport, NamesAreTextAndOnlyDeletedHitsAreMarked)
{
    const ordered_json scan = {{"type", "scan"}, {"program", "vadrek-scan"}, {"host", "h<o>st&co"}};
    const std::vector<ordered_json> hits = {hit_named("/srv/&lt;b&gt;.bin", false),
                                            hit_named("/srv/<img src=x>\"q\".bin", false),
                                            hit_named("disk.img:p1:/gone.bin", true)};
    char name[] = "/tmp/vadrek-evidence-report-XXXXXX";
    const int descriptor = ::mkstemp(name);
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);
    EvidenceReport report;
    std::string error;
    ASSERT_TRUE(report.open(name, error)) << error;
    report.write_start(scan);
    for (const ordered_json& hit : hits)
        report.add_hit(hit);
    ASSERT_TRUE(report.finish(ordered_json{{"type", "summary"}}));
    std::ifstream written(name, std::ios::binary);
    std::stringstream contents;
    contents << written.rdbuf();
    std::remove(name);
    const std::string page = contents.str();
    EXPECT_NE(page.find("/srv/&amp;lt;b&amp;gt;.bin"), std::string::npos);
    EXPECT_NE(page.find("/srv/&lt;img src=x&gt;&quot;q&quot;.bin"), std::string::npos);
    EXPECT_NE(page.find("h&lt;o&gt;st&amp;co"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(count_of(page, " (deleted)"), 1u);
    EXPECT_NE(page.find("disk.img:p1:/gone.bin (deleted)"), std::string::npos);
}

}  // namespace
