// SPDX-License-Identifier: MIT
// Builds the benchmark's synthetic folder tree: many small files, a share of large sparse
// files that reach the size and sector gates, and a few hundred real candidates.
//
//   vadrek_bench_tree ROOT FILES
//
// ROOT must not exist yet. Prints "files F folders D large L candidates C" at the end,
// where C is the number of hits a scan of ROOT must find. Sizes are set with ftruncate, so
// the small files and the large ones take no data blocks beyond their first bytes.
#include "candidate_tests.h"
#include "folder_walk.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t files_per_folder = 10;
constexpr std::size_t folder_fan_out = 8;            // subfolders per folder
constexpr std::uint64_t large_every = 60;           // one file in 60 is over the floor
constexpr std::uint64_t candidate_every = 12;        // one large file in 12 is a candidate
constexpr std::uint64_t small_size_limit = 1 << 20;  // small files are under 1 MiB

struct Random {
    std::uint64_t state;
    std::uint64_t next()
    {
        // splitmix64: fast and good enough for sizes and sample bytes
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "vadrek_bench_tree: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

std::vector<unsigned char> random_head(Random& random)
{
    std::vector<unsigned char> head(sample_size);
    for (std::size_t position = 0; position < head.size(); position += 8) {
        const std::uint64_t word = random.next();
        std::memcpy(&head[position], &word, 8);
    }
    head[0] = 0x00;  // no signature starts with a zero byte
    return head;
}

void make_file(int folder, const char* name, std::uint64_t size, const std::vector<unsigned char>* head)
{
    const int file = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0)
        fail(std::string("create ") + name);
    if (head && ::write(file, head->data(), head->size()) != static_cast<ssize_t>(head->size()))
        fail(std::string("write ") + name);
    if (::ftruncate(file, static_cast<off_t>(size)) != 0)
        fail(std::string("size ") + name);
    ::close(file);
}

std::uint64_t large_size(Random& random, bool whole_sectors)
{
    const std::uint64_t base = release_min_size + random.next() % (std::uint64_t(64) << 20);
    const std::uint64_t sectors = base & ~(sector_size - 1);
    return whole_sectors ? sectors : sectors + 1 + random.next() % (sector_size - 1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vadrek_bench_tree ROOT FILES\n");
        return 2;
    }
    const std::string root = argv[1];
    const std::uint64_t file_total = std::strtoull(argv[2], nullptr, 10);
    const std::size_t folder_total = file_total / files_per_folder ? file_total / files_per_folder : 1;

    Random random{12345};
    std::vector<std::string> paths;
    paths.reserve(folder_total);
    if (::mkdir(root.c_str(), 0755) != 0)
        fail("mkdir " + root);
    paths.push_back(root);
    char name[64];
    for (std::size_t index = 1; index < folder_total; ++index) {
        std::snprintf(name, sizeof name, "/folder%zu", index);
        paths.push_back(paths[(index - 1) / folder_fan_out] + name);
        if (::mkdir(paths.back().c_str(), 0755) != 0)
            fail("mkdir " + paths.back());
    }

    std::uint64_t large = 0, candidates = 0, made = 0;
    for (std::size_t index = 0; index < folder_total && made < file_total; ++index) {
        const int folder = ::open(paths[index].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            fail("open " + paths[index]);
        const std::size_t count = index + 1 == folder_total ? file_total - made : files_per_folder;
        for (std::size_t slot = 0; slot < count; ++slot, ++made) {
            std::snprintf(name, sizeof name, "file%llu.dat", static_cast<unsigned long long>(made));
            if (made % large_every != large_every / 2) {
                make_file(folder, name, random.next() % small_size_limit, nullptr);
                continue;
            }
            // Large files go through every gate in turn: some stop at the sector test, some
            // at the chi-square test, some at the signature test, the rest are hits.
            ++large;
            const std::uint64_t kind = (made / large_every) % candidate_every;
            if (kind == 0) {
                const std::vector<unsigned char> head = random_head(random);
                make_file(folder, name, large_size(random, true), &head);
                ++candidates;
            } else if (kind == 1) {
                std::vector<unsigned char> head = random_head(random);
                std::memcpy(head.data(), "%PDF", 4);
                make_file(folder, name, large_size(random, true), &head);
            } else if (kind == 2) {
                const std::vector<unsigned char> head = random_head(random);
                make_file(folder, name, excluded_size, &head);
            } else if (kind % 2 == 0) {
                // all zeros, and sparse: far from random
                make_file(folder, name, large_size(random, true), nullptr);
            } else {
                make_file(folder, name, large_size(random, false), nullptr);
            }
        }
        ::close(folder);
    }
    std::printf("files %llu folders %zu large %llu candidates %llu\n",
                static_cast<unsigned long long>(made), folder_total,
                static_cast<unsigned long long>(large), static_cast<unsigned long long>(candidates));
    return 0;
}
