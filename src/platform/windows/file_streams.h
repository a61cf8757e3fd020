// SPDX-License-Identifier: MIT
// The named data streams of files on NTFS ("alternate data streams"), listed through the
// file's handle, so that a listing can offer each as an entry "FILE:STREAM" of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NamedStream {
    std::wstring name;  // without the leading ":" and the ":$DATA" type
    std::uint64_t size = 0;
};

// The named data streams of the regular file `name` in the open folder `folder` (a HANDLE),
// in the order the file system keeps them; the unnamed main stream is left out. Returns 0
// or an error number.
using StreamLister = int (*)(void* folder, const std::wstring& name, std::vector<NamedStream>& streams);
int list_named_streams(void* folder, const std::wstring& name, std::vector<NamedStream>& streams);

// The lister a listing of `folder` uses: the test's where one is set, else the system's on a
// volume that keeps named streams, else none (null).
StreamLister stream_lister_for(void* folder);

// Test seam: Wine keeps no streams, so a test hands listings a lister of its own (null: the
// system's again).
void set_stream_lister(StreamLister lister);
