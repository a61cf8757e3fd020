// SPDX-License-Identifier: MIT
// A FUSE file system whose server goes quiet: a folder holding stalled.bin (5 MiB, past the
// size gates), stalled.img (64 MiB) and plug. One thread serves every request; a read never
// returns, so the first one (of plug, by the test) leaves every later request waiting in
// the kernel, where only a fatal signal ends the wait. Names and sizes are cached for an
// hour, so that a scan gets as far as its reads.
//
//   vadrek_stalled_share MOUNTPOINT      (root; runs in the foreground until killed)
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct StalledFile {
    const char* path;
    off_t size;
};

const StalledFile stalled_files[] = {
    {"/stalled.bin", 5242880},
    {"/stalled.img", 64 << 20},
    {"/plug", 512},
};

const StalledFile* find_file(const char* path)
{
    for (const StalledFile& file : stalled_files)
        if (std::strcmp(path, file.path) == 0)
            return &file;
    return nullptr;
}

int get_attributes(const char* path, struct stat* facts, fuse_file_info*)
{
    std::memset(facts, 0, sizeof *facts);
    if (std::strcmp(path, "/") == 0) {
        facts->st_mode = S_IFDIR | 0755;
        facts->st_nlink = 2;
        return 0;
    }
    const StalledFile* file = find_file(path);
    if (!file)
        return -ENOENT;
    facts->st_mode = S_IFREG | 0644;
    facts->st_nlink = 1;
    facts->st_size = file->size;
    return 0;
}

int list_folder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", nullptr, 0, FUSE_FILL_DIR_PLUS);
    fill(buffer, "..", nullptr, 0, FUSE_FILL_DIR_PLUS);
    for (const StalledFile& file : stalled_files)
        fill(buffer, file.path + 1, nullptr, 0, FUSE_FILL_DIR_PLUS);
    return 0;
}

int open_file(const char* path, fuse_file_info* info)
{
    if (!find_file(path))
        return -ENOENT;
    // Straight to this program on every read: no page cache in between.
    info->direct_io = 1;
    return 0;
}

int never_answer(const char*, char*, size_t, off_t, fuse_file_info*)
{
    for (;;)
        pause();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    fuse_operations operations{};
    operations.getattr = get_attributes;
    operations.readdir = list_folder;
    operations.open = open_file;
    operations.read = never_answer;
    char* fuse_argv[] = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-s"), const_cast<char*>("-o"),
                         const_cast<char*>("ro,default_permissions,entry_timeout=3600,attr_timeout=3600"),
                         argv[1], nullptr};
    return fuse_main(6, fuse_argv, &operations, nullptr);
}
