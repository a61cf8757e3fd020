// Runs the project's own scan of one folder in a real window, without a person: the main
// window's result list, scan_folder with the release floor, then the number of hits.
//
//   vadrek_bench_scan ROOT
#include "scan_folder.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Window.H>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vadrek_bench_scan ROOT\n");
        return 2;
    }
    auto* window = new Fl_Window(450, 245, "Vadrek scan");
    auto* result_list = new Fl_Browser(2, 60, 448, 184);
    window->end();
    window->show();
    int hits = 0;
    const std::string failure =
        scan_folder(boost::filesystem::path(argv[1]), release_min_size, hits, "release", *result_list);
    if (!failure.empty())
        std::fprintf(stderr, "cannot list %s: %s\n", argv[1], failure.c_str());
    std::printf("hits %d\n", hits);
    return failure.empty() ? 0 : 1;
}
