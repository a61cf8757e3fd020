// SPDX-License-Identifier: MIT
// Drives and volumes named as images (\\.\PhysicalDriveN, \\.\C:), opened through a table of
// the two system calls that differ from a file's, so that a test can hand it a file instead.
#pragma once

#include "evidence_file.h"

#include <cstdint>
#include <string>

struct DeviceCalls {
    // Opens the device for reading with every share mode: a HANDLE, or INVALID_HANDLE_VALUE
    // with the reason in GetLastError().
    void* (*open)(const wchar_t* path);
    // Its length in bytes (IOCTL_DISK_GET_LENGTH_INFO); false with GetLastError() set.
    bool (*length)(void* handle, std::uint64_t& bytes);
};

const DeviceCalls& system_device_calls();

// \\.\PhysicalDrive followed by a number, or \\.\ and a drive letter with its colon.
bool is_device_path(const std::string& path);

// Opens the device `path` as a block device. A refusal of access is told as
// elevation_needed_error: a drive or volume is readable only from an elevated console.
int open_evidence_device(const std::string& path, const DeviceCalls& calls, EvidenceFile& file);

// Devices are read in whole sectors at sector-aligned offsets: this many bytes, a multiple of
// every sector size in use (512 and 4096).
constexpr std::uint64_t device_alignment = 4096;
