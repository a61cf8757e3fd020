// SPDX-License-Identifier: MIT
// The disk-image walk run in a child process, vadrek-image-walker, so that whatever the
// image library does with a hostile image (an abort, a crash, an address space used up,
// a loop) costs only that image.
//
// The same promises as walk_disk_image (image_walk.h), with these differences:
//  - The hooks are called in the parent, in the order the child walked; hit numbers and
//    the tally run on from `tally` as given. container_kind is never called: the child
//    names kinds itself (HelperSettings::identify, WalkOptions::ask_container_kind), and a
//    Hit carries its kind and no sample.
//  - keep_going is called when the child reports progress (at most every 50 ms) and while
//    the parent waits for it (every 100 ms), not once per entry. When it says stop, the
//    child is killed at once and the walk returns WalkEnd::stopped.
//  - A child that ends without its last event (killed by a signal, out of memory, silent
//    for longer than the watchdog allows, or writing something that is not an event) is
//    told as ImageProblem::library_failed, with the reason in `detail`; the hits it sent
//    before stay told.
#pragma once

#include "image_walk.h"

struct HelperSettings {
    std::string program;  // helper_program_path("vadrek-image-walker") when empty
    std::uint64_t memory_limit = std::uint64_t{4} << 30;  // address space, bytes
    int silence_limit_seconds = 300;                       // the watchdog
    bool every_decision = false;                           // else only failures reach the hooks
    // Each hit's kind named by libmagic in the walker, never in this process: a Hit from an
    // image carries its kind and no sample.
    bool identify = false;
};

constexpr const char* image_helper_name = "vadrek-image-walker";

ImageWalkResult walk_disk_image_in_helper(const std::string& image, const WalkOptions& options,
                                          const ImageOptions& image_options, WalkTally& tally, ImageWalkHooks& hooks,
                                          const HelperSettings& settings);

// The image's partition layout (disk_layout_json), read by the walker without walking
// anything; null when the image cannot be opened or the walker fails. `keep_going` is asked
// while the walker is silent: false stops it at once.
ordered_json read_image_layout_in_helper(const std::string& image, const HelperSettings& settings,
                                         bool (*keep_going)());
