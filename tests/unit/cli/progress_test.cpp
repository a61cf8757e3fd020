// SPDX-License-Identifier: MIT
// The status line's text: what it shows and how it fits a narrow terminal.
#include "progress.h"

#include <gtest/gtest.h>

namespace {

// Builds status lines with progress_text from fixed counts, shown as entries, folders and hits in
// that order, and varies the width. Width 0 gives the whole text; other widths leave at least one
// column free.
const ProgressCounts counts{120345, 678, 9};

TEST(ProgressText, ShowsTheCountsRateAndFolder)
{
    // The rate is cut, not rounded: 51234.9 shows as 51234.
    EXPECT_EQ(progress_text(counts, 51234.9, "/srv/data", 0), "120345 entries, 678 folders, 9 hits, 51234/s: /srv/data");
}

TEST(ProgressText, FitsTheTerminalByShorteningTheFolderFromItsStart)
{
    const std::string folder = "/srv/a/very/long/folder/path/that/will/not/fit/in/the/line";
    // A width of 1 leaves room for no text at all.
    for (std::size_t columns : {100, 80, 60, 50, 20, 1}) {
        const std::string text = progress_text(counts, 5, folder, columns);
        EXPECT_LE(text.size(), columns - 1) << columns;
    }
    const std::string text = progress_text(counts, 5, folder, 80);
    EXPECT_EQ(text.size(), 79u);
    EXPECT_EQ(text.substr(text.size() - 12), "/in/the/line");
    EXPECT_NE(text.find(": ..."), std::string::npos) << text;
}

TEST(ProgressText, NeverCutsACharacterOrShowsAControlByte)
{
    const std::string folder = "/srv/\xE7\xB5\x82\xE7\xB5\x82\xE7\xB5\x82\xE7\xB5\x82\xE7\xB5\x82/x\n\x1b";
    const std::string text = progress_text(counts, 5, folder, 55);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    const std::size_t start = text.find("...") + 3;
    // UTF-8 continuation bytes have 10 as their top bits, so this fails if the cut fell inside a
    // three-byte character.
    EXPECT_NE(static_cast<unsigned char>(text[start]) & 0xC0, 0x80) << text;
}

}  // namespace
