// SPDX-License-Identifier: MIT
// Names at the Windows edge: UTF-16 to WTF-8 and back without loss, a name that is not
// valid UTF-16 walked and shown as its WTF-8 bytes, and shell patterns as fnmatch matches them.
#include "file_access.h"
#include "folder_walk.h"
#include "recording_hooks.h"
#include "system_text.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

struct PatternCase {
    const char* name;
    const char* pattern;
    bool matches;
};

// fnmatch(3) without flags, as the Linux build matches --exclude.
const PatternCase pattern_cases[] = {
    {"archive.zip", "*.zip", true},
    {".hidden", "*", true},                  // a leading dot is no special case
    {".hidden", "?hidden", true},
    {"a\\b", "a\\\\b", true},                // a backslash quotes the next character
    {"a*b", "a\\*b", true},
    {"axb", "a\\*b", false},
    {"File.BIN", "*.bin", false},            // case-sensitive
    {"vol3.hc", "vol[0-9].hc", true},
    {"vola.hc", "vol[!0-9].hc", true},
    {"vol3.hc", "vol[^0-9].hc", false},
    {"]", "[]]", true},
    {"[x", "[x", true},                      // an unclosed bracket is an ordinary character
    {"\xc3\xa9t\xc3\xa9", "?t?", true},      // ? takes a whole character
    {"caf\xc3\xa9", "caf[\xc3\xa8-\xc3\xab]", true},
    {"abcabd", "*ab?", true},
    {"abcabe", "*abd", false},
    {"", "*", true},
    {"x", "", false},
};

class Pattern : public ::testing::TestWithParam<PatternCase> {};

}  // namespace

TEST_P(Pattern, MatchesAsFnmatch)
{
    const PatternCase& row = GetParam();
    EXPECT_EQ(name_matches_pattern(row.name, row.pattern), row.matches) << row.name << " ~ " << row.pattern;
}

INSTANTIATE_TEST_SUITE_P(Table, Pattern, ::testing::ValuesIn(pattern_cases));

TEST(Wtf8, RoundTripsEveryUtf16String)
{
    const std::wstring cases[] = {
        L"plain", L"\u00e9\u65e5", L"\U0001F600",
        std::wstring(1, wchar_t(0xD800)) + L"x",      // unpaired high surrogate
        L"x" + std::wstring(1, wchar_t(0xDC00)),      // unpaired low surrogate
        std::wstring{wchar_t(0xDC00), wchar_t(0xD800)},  // the pair the wrong way round
    };
    for (const std::wstring& text : cases) {
        const std::string bytes = wtf8_from_utf16(text);
        std::wstring back;
        EXPECT_TRUE(utf16_from_wtf8(bytes, back));
        EXPECT_EQ(back, text);
    }
    EXPECT_EQ(wtf8_from_utf16(std::wstring(1, wchar_t(0xD800))), "\xed\xa0\x80");
    std::wstring refused;
    EXPECT_FALSE(utf16_from_wtf8("\xff", refused));
    EXPECT_FALSE(utf16_from_wtf8("\xc0\xaf", refused));  // an overlong "/"
}

// A name holding an unpaired surrogate cannot be written as UTF-8: the walk opens it all the
// same and shows its WTF-8 bytes (JSONL then writes them as {"bytes": ...}).
TEST(Wtf8, NameThatIsNotUtf16IsWalked)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"vadrek-wtf8-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring name = L"odd" + std::wstring(1, wchar_t(0xD800)) + L".bin";
    const HANDLE file =
        CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        RemoveDirectoryW(folder.c_str());
        GTEST_SKIP() << "this system cannot store a name that is not valid UTF-16 (Wine on a Linux file system)";
    }
    std::vector<unsigned char> bytes(5242880);
    unsigned state = 99;
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 16);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);

    RecordingHooks hooks;
    WalkOptions options;
    WalkTally tally;
    walk_folder_tree(wtf8_from_utf16(folder), options, tally, hooks);
    DeleteFileW((folder + L"\\" + name).c_str());
    RemoveDirectoryW(folder.c_str());
    ASSERT_EQ(tally.hits, 1);
    EXPECT_NE(hooks.events.back().find("odd\xed\xa0\x80.bin"), std::string::npos);
}
