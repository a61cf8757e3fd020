// SPDX-License-Identifier: MIT
// The walk through the Windows file layer: hidden and deep trees under a tight budget of open
// listings (parents reopened by file id), a file another program holds with no sharing, and
// cloud placeholders, which are never opened.
#include "file_access.h"
#include "folder_walk.h"
#include "recording_hooks.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A fresh folder under the system's temporary folder, removed with its content at the end.
class WindowsTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = std::wstring(temp) + L"vadrek-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount64());
        ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
    }
    void TearDown() override { remove_tree(root_); }

    std::wstring path(const std::wstring& relative) const { return root_ + L"\\" + relative; }
    std::string root() const
    {
        const int length = WideCharToMultiByte(CP_UTF8, 0, root_.data(), static_cast<int>(root_.size()), nullptr, 0,
                                               nullptr, nullptr);
        std::string result(static_cast<std::size_t>(length), '\0');
        WideCharToMultiByte(CP_UTF8, 0, root_.data(), static_cast<int>(root_.size()), &result[0], length, nullptr,
                            nullptr);
        return result;
    }

    void make_folder(const std::wstring& relative) { ASSERT_TRUE(CreateDirectoryW(path(relative).c_str(), nullptr)); }

    // A candidate: 5 MiB of bytes that pass the statistic, or `bytes` bytes of them.
    void write_candidate(const std::wstring& relative, DWORD bytes = 5242880)
    {
        const HANDLE file =
            CreateFileW(path(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        std::vector<unsigned char> block(bytes);
        unsigned state = 12345;
        for (unsigned char& byte : block) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<unsigned char>(state >> 16);
        }
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(file, block.data(), bytes, &written, nullptr));
        CloseHandle(file);
    }

    void hide(const std::wstring& relative)
    {
        ASSERT_TRUE(SetFileAttributesW(path(relative).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    }

    std::vector<std::string> walk(unsigned jobs = 1)
    {
        WalkOptions options;
        options.jobs = jobs;
        WalkTally tally;
        const WalkResult result = walk_folder_tree(root(), options, tally, hooks);
        EXPECT_EQ(result.root_error, 0) << describe_error(result.root_error);
        std::vector<std::string> hits;
        for (const std::string& event : hooks.events)
            if (event != RecordingHooks::pump)
                hits.push_back(event.substr(event.find('\t') + 1, event.size() - event.find('\t') - 2));
        std::sort(hits.begin(), hits.end());
        return hits;
    }

    RecordingHooks hooks;

private:
    static void remove_tree(const std::wstring& folder)
    {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring child = folder + L"\\" + name;
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    remove_tree(child);
                else
                    DeleteFileW(child.c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(folder.c_str());
    }

    std::wstring root_;
};

std::size_t count_of(const std::vector<DecisionKind>& decisions, DecisionKind kind)
{
    return static_cast<std::size_t>(std::count(decisions.begin(), decisions.end(), kind));
}

class TightBudget : public WindowsTree, public ::testing::WithParamInterface<unsigned> {
protected:
    void SetUp() override
    {
        WindowsTree::SetUp();
        limit_open_listings(2);
    }
    void TearDown() override
    {
        limit_open_listings(0);
        WindowsTree::TearDown();
    }
};

}  // namespace

// Forty levels with two listings open at most: every level below the second is read whole
// and its parent reopened by file id on the way back. Hidden and system entries are walked
// like any other; paths are joined with "\".
TEST_P(TightBudget, HiddenDeepTreeWalkedWhole)
{
    constexpr int depth = 40;
    std::wstring relative;
    std::vector<std::string> expected;
    for (int level = 0; level < depth; ++level) {
        relative += (level ? L"\\" : L"") + std::wstring(L"d") + std::to_wstring(level);
        make_folder(relative);
        if (level % 10 == 9) {
            write_candidate(relative + L"\\c.bin");
            std::string path = root();
            for (int up = 0; up <= level; ++up)
                path += "\\d" + std::to_string(up);
            expected.push_back(path + "\\c.bin");
        }
    }
    write_candidate(L"d0\\after.bin");
    expected.push_back(root() + "\\d0\\after.bin");
    hide(L"d0\\d1");
    hide(L"d0\\after.bin");
    std::sort(expected.begin(), expected.end());

    EXPECT_EQ(walk(GetParam()), expected);
    EXPECT_EQ(count_of(hooks.decisions, DecisionKind::folder_failed), 0u);
}

INSTANTIATE_TEST_SUITE_P(Jobs, TightBudget, ::testing::Values(1u, 4u));

// A file that another program opened without sharing is told as an error of its own, with
// its own reason; the walk goes on to the next file.
TEST_F(WindowsTree, FileHeldWithoutSharingIsAnError)
{
    write_candidate(L"locked.bin");
    write_candidate(L"free.bin");
    const HANDLE held = CreateFileW(path(L"locked.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    struct ErrorHooks : RecordingHooks {
        void on_decision(const Decision& decision) override
        {
            RecordingHooks::on_decision(decision);
            if (decision.error != 0)
                failures.push_back(decision.path + ": " + describe_error(decision.error));
        }
        std::vector<std::string> failures;
    } errors;
    WalkOptions options;
    WalkTally tally;
    walk_folder_tree(root(), options, tally, errors);
    CloseHandle(held);

    EXPECT_EQ(tally.hits, 1);
    ASSERT_EQ(errors.failures.size(), 1u);
    EXPECT_EQ(errors.failures[0], root() + "\\locked.bin: File in use by another program that shares it with no one");
    EXPECT_EQ(count_of(errors.decisions, DecisionKind::chi_square_unreadable), 1u);
}

// A cloud placeholder's content is fetched by opening it: the file is never opened. Wine
// keeps no recall attributes, so the listing's part is shown through its facts.
TEST_F(WindowsTree, PlaceholderIsNeverOpened)
{
    write_candidate(L"placeholder.bin");
    OpenFolder folder;
    ASSERT_EQ(open_chosen_folder(root(), folder), 0);
    EntryFacts facts;
    ASSERT_EQ(query_entry(folder, "placeholder.bin", facts), 0);
    EXPECT_EQ(facts.size, 5242880u);
    facts.content_elsewhere = true;
    const HANDLE held = CreateFileW(path(L"placeholder.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    // Held without sharing: any open would fail with a sharing violation, so the answer shows
    // that none was tried.
    unsigned char buffer[16];
    std::size_t read = 1;
    const int error = read_file_head(folder, "placeholder.bin", facts, buffer, sizeof buffer, read);
    CloseHandle(held);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(describe_system_error(error), "Cloud placeholder: its content is not on this disk, and reading would download it");
}

// Names reach the walk in UTF-16 and leave it in UTF-8; a folder named in UTF-8 on the
// command line is opened, and one that does not exist is told as missing.
TEST_F(WindowsTree, NonAsciiNamesInAndOut)
{
    make_folder(L"\u00dcn\u00efc\u00f6d\u00e9 \u2713");
    write_candidate(L"\u00dcn\u00efc\u00f6d\u00e9 \u2713\\\u65e5\u672c.bin");
    const std::string folder = root() + "\\\xc3\x9c" "n\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9 \xe2\x9c\x93";

    WalkOptions options;
    WalkTally tally;
    EXPECT_EQ(walk_folder_tree(folder, options, tally, hooks).root_error, 0);
    ASSERT_EQ(tally.hits, 1);
    EXPECT_EQ(hooks.events.back(), "1\t" + folder + "\\\xe6\x97\xa5\xe6\x9c\xac.bin\n");

    EXPECT_EQ(walk_folder_tree(root() + "\\missing", options, tally, hooks).root_error, ENOENT);
}
