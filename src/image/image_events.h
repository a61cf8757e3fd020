// SPDX-License-Identifier: MIT
// What the image walker, a child process, and vadrek-scan tell each other: one JSON object
// per line. Every field of the walk's records that crosses the pipe is written and read here,
// beside each other, so that a field added to a record is carried in one place.
//
// The parent writes one request; the child answers with events, in the order the walk
// makes them: "progress" now and then, "hit" (with the image's details of it), "damage",
// "content" (bytes of a hit hashed or copied so far), "decision" (failures always, the
// others only when asked for), "unreadable" (a file past the gates the library cannot read,
// with its reason), "untested" (a deleted name that cannot be tested), and last "end". A
// request with layout_only gets "layout" (the partition layout) and "end" alone. The parent answers nothing: the walker names
// file kinds itself (libmagic reads an image's bytes in the walker only). Paths, reasons,
// kinds and any other text that is not UTF-8 travel as {"bytes":"BASE64"}, so that no byte
// of an image can keep a line from being written whole.
#pragma once

#include "image_walk.h"

#include <string>

struct ImageRequest {
    std::string image;
    WalkOptions walk;
    ImageOptions image_options;
    WalkTally tally;              // the counts so far, so that numbers run on
    bool every_decision = false;  // else only the failures
    bool identify = false;        // each hit's kind, named by libmagic in the walker
    bool layout_only = false;     // only the "layout" event, then "end": nothing is walked
};

std::string request_line(const ImageRequest& request);
bool read_request(const std::string& line, ImageRequest& request);

// The child's side: each returns one line, ending in a line feed.
std::string progress_event(const WalkProgress& progress);
std::string hit_event(const Hit& hit, const ImageHit& details, const WalkTally& tally);
std::string damage_event(const std::string& path, const std::string& reason);
std::string content_event(std::uint64_t bytes);
std::string decision_event(const Decision& decision);
std::string verification_event(const ImageVerification& verification);
std::string end_event(const ImageWalkResult& result, const WalkTally& tally);
// A file the library cannot read ("unreadable"), a deleted name that cannot be tested
// ("untested"), each with its reason; the disk's partition layout ("layout").
std::string unreadable_event(const std::string& path, const std::string& reason);
std::string untested_event(const std::string& path, const std::string& reason);
std::string layout_event(const ordered_json& layout);

enum class ImageEventType { progress, hit, damage, content, decision, verification, end, unreadable, untested, layout };

// One event as the parent reads it; which fields hold something depends on `type`.
struct ImageEvent {
    ImageEventType type = ImageEventType::progress;
    WalkTally tally;     // progress, hit, end
    std::string path;    // progress: the folder; hit, decision: the path
    FileFacts facts;     // hit
    ImageHit details;    // hit
    std::string reason;  // damage, unreadable, untested
    ordered_json layout;  // layout
    std::uint64_t content_bytes = 0;
    int number = 0;      // hit
    double chi_square = 0;
    HitClass hit_class = HitClass::statistic;
    std::string kind;    // hit: a headered hit's kind, or with `identify` any hit's
    DecisionKind decision_kind = DecisionKind::hit;
    std::uint64_t size = 0;
    double statistic = 0;
    bool passed = false;
    const FileSignature* signature = nullptr;
    int error = 0;
    int hit_number = 0;
    ImageVerification verification;
    ImageWalkResult result;  // end
};

// False for a line that is no event this program writes: the child is then taken as failed.
bool read_event(const std::string& line, ImageEvent& event);
