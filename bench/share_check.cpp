// SPDX-License-Identifier: MIT
// Checks the benchmark's slow share before its figures are trusted: times metadata queries
// and first reads of every entry of one folder, with cold caches, by one thread and by many.
//
//   vadrek_bench_share_check [--warm SOURCE] FOLDER THREADS...
//
// For each thread count prints "threads T entries N lookup_ms L read_ms R": L for one
// lstat of every entry, R for an open, a 4096-byte read and a close of every entry. Caches
// are dropped before each timing (root only). One thread shows what each request costs
// (the share's delay plus its own cost); many threads show whether the share answers them
// at once. All entries live in one folder, where a kernel that locks the folder around
// each lookup would make every thread wait in line. With --warm, the folder the share serves
// (SOURCE) is read again after each drop, so that only the share's own caches are cold and
// the timings hold the share's cost alone, not the disk's below it.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t head_size = 4096;

void drop_caches()
{
    ::sync();
    FILE* control = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (!control || std::fputs("3\n", control) < 0 || std::fclose(control) != 0) {
        std::perror("vadrek_bench_share_check: /proc/sys/vm/drop_caches");
        std::exit(1);
    }
}

std::vector<std::string> list_folder(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* stream = ::opendir(folder.c_str());
    if (!stream) {
        std::perror(folder.c_str());
        std::exit(1);
    }
    while (dirent* entry = ::readdir(stream)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(folder + "/" + entry->d_name);
    }
    ::closedir(stream);
    return names;
}

// Runs `work` on every path with `threads` threads taking paths in turn; milliseconds.
template <typename Work>
double time_over_paths(const std::vector<std::string>& paths, unsigned threads, Work work)
{
    std::atomic<std::size_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned index = 0; index < threads; ++index)
        pool.emplace_back([&] {
            for (std::size_t taken; (taken = next.fetch_add(1)) < paths.size();)
                work(paths[taken]);
        });
    for (auto& thread : pool)
        thread.join();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void read_head(const std::string& path)
{
    char head[head_size];
    const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file >= 0) {
        if (::read(file, head, sizeof head) < 0)
            std::perror(path.c_str());
        ::close(file);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int first = 1;
    std::vector<std::string> source_paths;
    if (argc > 2 && std::strcmp(argv[1], "--warm") == 0) {
        source_paths = list_folder(argv[2]);
        first = 3;
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: vadrek_bench_share_check [--warm SOURCE] FOLDER THREADS...\n");
        return 2;
    }
    const std::vector<std::string> paths = list_folder(argv[first]);
    auto drop_share_caches = [&] {
        drop_caches();
        time_over_paths(source_paths, 1, read_head);
    };
    for (int argument = first + 1; argument < argc; ++argument) {
        const unsigned threads = static_cast<unsigned>(std::strtoul(argv[argument], nullptr, 10));
        drop_share_caches();
        const double lookup = time_over_paths(paths, threads, [](const std::string& path) {
            struct stat facts;
            ::lstat(path.c_str(), &facts);
        });
        drop_share_caches();
        const double read = time_over_paths(paths, threads, read_head);
        std::printf("threads %u entries %zu lookup_ms %.1f read_ms %.1f\n", threads, paths.size(),
                    lookup, read);
    }
    return 0;
}
