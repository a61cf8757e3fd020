// SPDX-License-Identifier: MIT
// Drives and volumes as images, through the device calls' seam: Wine shows no devices, so a
// file stands in for one. Names, whole-sector reads at any offset, the device's end, and the
// refusal that needs an elevated console.
#include "evidence_device.h"
#include "evidence_file.h"
#include "system_text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr std::uint64_t device_bytes = 3 * 4096 + 512;  // ends inside an aligned block
std::wstring stand_in;                                  // the file that plays the device

HANDLE open_stand_in(const wchar_t*)
{
    return CreateFileW(stand_in.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

bool stand_in_length(void*, std::uint64_t& bytes)
{
    bytes = device_bytes;
    return true;
}

HANDLE refuse(const wchar_t*)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}

unsigned char byte_at(std::uint64_t offset)
{
    return static_cast<unsigned char>(offset * 7 + offset / 251);
}

class Device : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        stand_in = std::wstring(temp) + L"vadrek-device-" + std::to_wstring(GetCurrentProcessId());
        const HANDLE file = CreateFileW(stand_in.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        std::vector<unsigned char> bytes(device_bytes);
        for (std::uint64_t offset = 0; offset < device_bytes; ++offset)
            bytes[offset] = byte_at(offset);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    void TearDown() override { DeleteFileW(stand_in.c_str()); }
};

}  // namespace

TEST(DevicePath, DrivesAndVolumesOnly)
{
    const struct {
        const char* path;
        bool device;
    } cases[] = {
        {"\\\\.\\PhysicalDrive0", true}, {"\\\\.\\physicaldrive12", true}, {"\\\\.\\C:", true},
        {"\\\\.\\PhysicalDrive", false}, {"\\\\.\\PhysicalDrive0x", false}, {"\\\\.\\C:\\", false},
        {"\\\\.\\C:\\disk.img", false},  {"C:\\disk.img", false},         {"\\\\?\\C:", false},
    };
    for (const auto& example : cases)
        EXPECT_EQ(is_device_path(example.path), example.device) << example.path;
}

// Reads at offsets and lengths that are no sector multiples come back exact, and stop at the
// device's end.
TEST_F(Device, ReadsAnyRangeThroughWholeSectors)
{
    EvidenceFile file;
    ASSERT_EQ(open_evidence_device("\\\\.\\PhysicalDrive0", DeviceCalls{open_stand_in, stand_in_length}, file), 0);
    EXPECT_EQ(file.kind(), EvidenceKind::block_device);
    EXPECT_EQ(file.size(), device_bytes);
    const struct {
        std::uint64_t offset;
        std::size_t count;
        long expected;
    } reads[] = {
        {0, 512, 512}, {4000, 5000, 5000}, {1, 1, 1}, {12000, 4096, static_cast<long>(device_bytes - 12000)},
        {device_bytes, 512, 0},
    };
    for (const auto& read : reads) {
        std::vector<unsigned char> buffer(read.count);
        int error = 0;
        ASSERT_EQ(read_evidence_at(file, read.offset, buffer.data(), read.count, error), read.expected) << read.offset;
        for (long index = 0; index < read.expected; ++index)
            ASSERT_EQ(buffer[static_cast<std::size_t>(index)], byte_at(read.offset + static_cast<std::uint64_t>(index)))
                << read.offset << "+" << index;
    }
}

TEST_F(Device, RefusalNamesElevation)
{
    EvidenceFile file;
    const int error = open_evidence_device("\\\\.\\C:", DeviceCalls{refuse, stand_in_length}, file);
    EXPECT_EQ(error, elevation_needed_error);
    EXPECT_NE(text_of_error(error).find("elevated console"), std::string::npos) << text_of_error(error);
    EXPECT_FALSE(file.is_open());
}
