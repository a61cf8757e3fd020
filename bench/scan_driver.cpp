// SPDX-License-Identifier: MIT
// Runs the project's own scan of one folder in a real window, without a person: the main
// window's result list, scan_folder with the release floor, then the number of hits.
//
//   vadrek_bench_scan [--list] ROOT
//
// With --list it also prints the result list's hit lines.
#include "scan_folder.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Window.H>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const bool list = argc == 3 && std::strcmp(argv[1], "--list") == 0;
    if (argc != (list ? 3 : 2)) {
        std::fprintf(stderr, "usage: vadrek_bench_scan [--list] ROOT\n");
        return 2;
    }
    const char* root = argv[argc - 1];
    auto* window = new Fl_Window(450, 245, "Vadrek scan");
    auto* result_list = new Fl_Browser(2, 60, 448, 184);
    window->end();
    window->show();
    int hits = 0;
    const WalkResult scan = scan_folder(root, release_min_size, hits, "release", *result_list);
    if (scan.root_error != 0)
        std::fprintf(stderr, "cannot list %s: %s\n", root, describe_error(scan.root_error).c_str());
    for (int line = 1; list && line <= result_list->size(); ++line)
        std::fputs(result_list->text(line), stdout);
    std::printf("hits %d\n", hits);
    return scan.root_error == 0 ? 0 : 1;
}
