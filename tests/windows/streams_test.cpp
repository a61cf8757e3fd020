// SPDX-License-Identifier: MIT
// Alternate data streams in the walk: each named stream of a file is offered to the gates as
// a file of its own, "FILE:STREAM", with its own size. Wine keeps no streams, so the listing
// is handed a lister of the test's own; the real one is shown on an NTFS image instead.
#include "file_access.h"
#include "file_streams.h"
#include "folder_walk.h"
#include "recording_hooks.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex asked_lock;
std::vector<std::wstring> asked;  // the names the lister was asked about

// letter.txt carries a stream past the size floor and one below it; nothing else has any.
int fake_streams(void*, const std::wstring& name, std::vector<NamedStream>& streams)
{
    std::lock_guard<std::mutex> hold(asked_lock);
    asked.push_back(name);
    streams.clear();
    if (name == L"letter.txt")
        streams = {NamedStream{L"hidden", 5242880}, NamedStream{L"small", 100}};
    return 0;
}

struct SizeGates : RecordingHooks {
    void on_decision(const Decision& decision) override
    {
        RecordingHooks::on_decision(decision);
        if (decision.kind == DecisionKind::sector_test)
            sizes[decision.path] = decision.size;
    }
    std::map<std::string, std::uint64_t> sizes;  // path: the size the gates saw
};

std::string utf8(const std::wstring& text)
{
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], length, nullptr, nullptr);
    return result;
}

void write_bytes(const std::wstring& path, DWORD bytes)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<char> block(bytes, 'x');
    DWORD written = 0;
    WriteFile(file, block.data(), bytes, &written, nullptr);
    CloseHandle(file);
}

}  // namespace

TEST(Streams, EachNamedStreamIsTestedAsAFileWithItsOwnSize)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring root = std::wstring(temp) + L"vadrek-streams-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\sub").c_str(), nullptr));
    write_bytes(root + L"\\letter.txt", 9);
    write_bytes(root + L"\\sub\\other.txt", 9);

    set_stream_lister(fake_streams);
    SizeGates hooks;
    WalkOptions options;
    WalkTally tally;
    const WalkResult result = walk_folder_tree(utf8(root), options, tally, hooks);
    set_stream_lister(nullptr);
    DeleteFileW((root + L"\\sub\\other.txt").c_str());
    DeleteFileW((root + L"\\letter.txt").c_str());
    RemoveDirectoryW((root + L"\\sub").c_str());
    RemoveDirectoryW(root.c_str());

    EXPECT_EQ(result.root_error, 0);
    // Files are asked about, folders never.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"letter.txt", L"other.txt"}));
    // The stream past the floor reaches the size gates with its own size, not its file's 9
    // bytes; the small one is turned away by the floor before any gate.
    const std::string stream = utf8(root) + "\\letter.txt:hidden";
    ASSERT_EQ(hooks.sizes.count(stream), 1u);
    EXPECT_EQ(hooks.sizes[stream], 5242880u);
    EXPECT_EQ(hooks.sizes.count(utf8(root) + "\\letter.txt:small"), 0u);
    EXPECT_EQ(hooks.sizes.count(utf8(root) + "\\letter.txt"), 0u);
}
