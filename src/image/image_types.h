// SPDX-License-Identifier: MIT
// What an image walk is asked, whom it tells, and how it ends: the types that the walk's
// parts (the folder walk, the hit details, the child process's lines) all use.
#pragma once

#include "content_copy.h"
#include "image_hit.h"
#include "image_verification.h"
#include "walk_hooks.h"

#include <cstdint>
#include <string>

struct ImageOptions {
    // Also tests unallocated files whose content can still be read.
    bool deleted = false;
    // Also tests each run of unallocated blocks of each file system as one file.
    bool unallocated = false;
    // The image read whole for its verification instead of walked (on_image_verification).
    bool verify = false;
    // An EnCase set's damage that its verification found: every hit over it is told, and
    // the walk does not tell it again for the image as a whole.
    DamagedSectors known_damage;
    // Hashes and copies of each hit, made while the image is open.
    ContentRequest content;
    // The zone that the local times of FAT and exFAT are read in (an IANA name, or UTC).
    std::string time_zone = "UTC";
};

// The hooks of an image walk. A hit inside an image comes to on_image_hit with what the
// image tells of it (on_hit is not called for it). A partition without a file system, or
// an image with neither a table nor a file system, is tested as one file; when it passes
// it is a hit whose details say `volume`. Damage (a missing segment, a read error inside
// the image, a partition past the image's end) is told to on_image_damage with the reason;
// the walk goes on.
class ImageWalkHooks : public WalkHooks {
public:
    virtual void on_image_hit(const Hit& hit, const ImageHit& details) = 0;
    virtual void on_image_damage(const std::string& path, const std::string& reason) = 0;
    // A file past the size gates that the library cannot read: an error with its reason.
    virtual void on_image_unreadable(const std::string& path, const std::string& reason)
    {
        on_image_damage(path, reason);
    }
    // A deleted name that cannot be tested (its metadata cleared or gone): a note with the
    // reason, no failure of the scan.
    virtual void on_image_untested(const std::string&, const std::string&) {}
    // The disk's partition layout, as JSON ({"scheme", "partitions", "unpartitioned"}),
    // before anything inside it.
    virtual void on_image_layout(const ordered_json&) {}
    // Bytes read so far of the hit whose content is being hashed or copied.
    virtual void on_content_progress(std::uint64_t) {}
    // The image's verification, when ImageOptions::verify asked for it instead of the walk.
    virtual void on_image_verification(const ImageVerification&) {}
    void on_hit(const Hit&) override {}
};

enum class ImageProblem {
    none,
    cannot_open,         // the image itself would not open (missing, unreadable, unknown format)
    nothing_recognised,  // neither a partition table nor a file system in it
    library_failed,      // the process reading it with the library crashed, ran out of memory
                         // or stopped answering (walk_disk_image_in_helper)
    kinds_unavailable,   // file kinds were asked for and libmagic could not be loaded
};

struct ImageWalkResult {
    WalkEnd end = WalkEnd::finished;
    ImageProblem problem = ImageProblem::none;
    std::string detail;  // the library's own words on a problem
};
