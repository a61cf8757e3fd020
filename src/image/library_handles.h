// SPDX-License-Identifier: MIT
// The Sleuth Kit's records held by unique_ptr, and the reading of its fields and errors,
// for the parts of the image walk.
#pragma once

#include <tsk/libtsk.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

struct CloseImage {
    void operator()(TSK_IMG_INFO* image) const { tsk_img_close(image); }
};
struct CloseVolumes {
    void operator()(TSK_VS_INFO* volumes) const { tsk_vs_close(volumes); }
};
struct CloseFileSystem {
    void operator()(TSK_FS_INFO* file_system) const { tsk_fs_close(file_system); }
};
struct CloseFolder {
    void operator()(TSK_FS_DIR* folder) const { tsk_fs_dir_close(folder); }
};
struct CloseFile {
    void operator()(TSK_FS_FILE* file) const { tsk_fs_file_close(file); }
};
using Image = std::unique_ptr<TSK_IMG_INFO, CloseImage>;
using Volumes = std::unique_ptr<TSK_VS_INFO, CloseVolumes>;
using FileSystem = std::unique_ptr<TSK_FS_INFO, CloseFileSystem>;
using Folder = std::unique_ptr<TSK_FS_DIR, CloseFolder>;
using File = std::unique_ptr<TSK_FS_FILE, CloseFile>;

// The library keeps one error record per thread and sets no error number.
constexpr int library_error = EIO;

// A field that the library copies from the disk into one of its enums may hold any value a
// damaged or forged image puts there; loading it as the enum would be undefined behaviour.
template <typename Enum>
std::underlying_type_t<Enum> raw_value(const Enum& field)
{
    std::underlying_type_t<Enum> value;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

// Whether the library's last failure was a read of the image itself (a missing or short
// segment, a read error of the device), as opposed to a file system it could not make sense of.
bool is_image_read_error();
// The library's words on its last failure; empty when it has none.
std::string library_error_text();

// The library's own text (TSK_TCHAR: UTF-8 bytes, or UTF-16 where the system's names are,
// on Windows) as UTF-8 bytes; an unpaired surrogate becomes its own three bytes.
std::string library_text(const char* text);
std::string library_text(const wchar_t* text);
