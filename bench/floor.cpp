// SPDX-License-Identifier: MIT
// The floor for the scan's cost: the same decisions made with nothing but the system calls
// they need. Lists every folder, makes one size query per regular file, pumps the toolkit's
// events once per entry, and opens, reads and closes only the files that reach the
// chi-square and signature tests.
//
//   vadrek_bench_floor [--no-pump] ROOT
//
// Prints the number of hits. With --no-pump it makes no window and pumps no events, which
// shows how many system calls the pump itself costs.
#include "candidate_tests.h"
#include "folder_walk.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Window.H>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t listing_block_size = 32768;

struct Floor {
    bool pump;
    Fl_Browser* result_list;
    int hits;
};

long read_prefix(int folder, const char* name, unsigned char* buffer, std::size_t count)
{
    // The one query on the open file is the least a scan can do to know it still reads the
    // regular file it listed.
    const int file = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return -1;
    struct stat status;
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return -1;
    }
    const ssize_t got = ::read(file, buffer, count);
    ::close(file);
    return got < 0 ? 0 : got;
}

bool signature_known(const unsigned char* head, long available)
{
    for (const FileSignature& signature : known_signatures) {
        if (static_cast<long>(signature.compared) > available)
            continue;
        if (std::memcmp(head, signature.bytes, signature.compared) == 0)
            return true;
    }
    return false;
}

void test_file(Floor& floor, int folder, const char* name, const std::string& path)
{
    struct stat status;
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        return;
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    if (size == excluded_size || size < release_min_size || size % sector_size != 0)
        return;
    unsigned char sample[sample_size];
    const long sampled = read_prefix(folder, name, sample, sample_size);
    if (sampled < 0 || !statistic_looks_random(chi_square_statistic(sample, sampled)))
        return;
    unsigned char head[4];
    if (signature_known(head, read_prefix(folder, name, head, sizeof head)))
        return;
    ++floor.hits;
    if (floor.result_list) {
        const std::string line = std::to_string(floor.hits) + "\t" + path + "\n";
        floor.result_list->add(line.c_str());
    }
}

// The folder's entries come in blocks straight from the system, with their types.
void walk(Floor& floor, const std::string& folder_path)
{
    const int folder = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    std::unique_ptr<char[]> block(new char[listing_block_size]);
    ssize_t filled;
    while ((filled = ::getdents64(folder, block.get(), listing_block_size)) > 0) {
        for (ssize_t position = 0; position < filled;) {
            const auto* entry = reinterpret_cast<const dirent64*>(block.get() + position);
            position += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            const std::string path = folder_path + "/" + name;
            if (floor.pump)
                Fl::check();
            if (entry->d_type == DT_DIR)
                walk(floor, path);
            else if (entry->d_type == DT_REG)
                test_file(floor, folder, name, path);
        }
    }
    ::close(folder);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool pump = !(argc == 3 && std::strcmp(argv[1], "--no-pump") == 0);
    if (argc != (pump ? 2 : 3)) {
        std::fprintf(stderr, "usage: vadrek_bench_floor [--no-pump] ROOT\n");
        return 2;
    }
    Floor floor{pump, nullptr, 0};
    if (pump) {
        auto* window = new Fl_Window(450, 245, "Vadrek floor");
        floor.result_list = new Fl_Browser(2, 60, 448, 184);
        window->end();
        window->show();
    }
    walk(floor, argv[argc - 1]);
    std::printf("hits %d\n", floor.hits);
    return 0;
}
