// Depth-first walk of a folder tree that lists the candidate files it finds.
//
// The contract between the walk and whoever shows its results:
//  - Entries are taken in the order the file system lists them; a subfolder's whole subtree
//    is walked when its entry comes up, before the next entry of its parent.
//  - Once per entry, before anything is done with it, the walk calls pump_events; the
//    window stays live through it, and a callback run from there may end the process.
//  - For each hit the walk numbers it with hit_count, which runs on across the whole tree,
//    and calls add_result_line with the number, a tab, the path and a line feed.
//  - Symbolic links are neither walked nor tested; files that are not regular (pipes,
//    sockets, devices) are never opened.
//  - Every failure below the chosen folder belongs to its entry or folder: it is written to
//    "exceptions.txt" in debug mode and the walk goes on. The walk never throws; it returns
//    the system's reason when the chosen folder itself cannot be listed, and "" otherwise.
//  - Memory is one listing and one path per level of depth plus the hits. At most
//    open_listing_budget() listings stay open; a deeper folder is read whole when the walk
//    enters it and its entries are then handled from memory, in the same order.
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <string>

constexpr std::uint64_t excluded_size = 13107200;    // never a candidate, whatever its bytes
constexpr std::uint32_t release_min_size = 5242880;  // 5 MiB
constexpr std::uint32_t low_min_size = 19456;        // 19 KiB, every other build mode

struct ScanHooks {
    void (*pump_events)(void* context);
    void (*add_result_line)(void* context, const std::string& line);
    void* context;
};

std::string walk_folder_tree(const boost::filesystem::path& folder, std::uint32_t min_size,
                             int& hit_count, const std::string& build_mode, const ScanHooks& hooks);
