// SPDX-License-Identifier: MIT
// The CSV writer that vadrek-scan and the fleet report share: quoting and formula cells.
#include "csv_writer.h"

#include <gtest/gtest.h>

namespace {

TEST(CsvWriter, QuotesEveryFieldAndMakesFormulasText)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", R"c("")c"},
        {"plain", R"c("plain")c"},
        {"a,b \"c\"", R"c("a,b ""c""")c"},
        {"two\r\nlines", "\"two\r\nlines\""},
        {std::string("nul\0\xE9", 5), std::string("\"nul\0\xE9\"", 7)},  // bytes as they are
        {"=1+1", R"c("'=1+1")c"},
        {"+1", R"c("'+1")c"},
        {"-1", R"c("'-1")c"},
        {"@SUM(A1)", R"c("'@SUM(A1)")c"},
        {"\t=1", "\"'\t=1\""},
        {"\r=1", "\"'\r=1\""},
        {"\"=1", R"c("""=1")c"},  // a quote first: the cell is text already
        {" =1", R"c(" =1")c"},
        {"1-1", R"c("1-1")c"},    // only the first character counts
        {"'", R"c("'")c"},
    };
    for (const auto& [field, written] : cases)
        EXPECT_EQ(csv_field(field), written) << field;
}

TEST(CsvWriter, RecordsEndWithCrLf)
{
    EXPECT_EQ(csv_record({"a", "", "=b"}), "\"a\",\"\",\"'=b\"\r\n");
    EXPECT_EQ(csv_record({""}), "\"\"\r\n");
    EXPECT_EQ(csv_record({}), "\r\n");
}

}  // namespace
