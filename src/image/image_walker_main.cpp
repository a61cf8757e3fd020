// SPDX-License-Identifier: MIT
// vadrek-image-walker: walks one disk image through The Sleuth Kit for vadrek-scan, which
// runs it as a child process, so that a crash, a hang or an exhausted address space in the
// library costs only that image. It reads one request line on standard input and writes
// the walk's events on standard output (image_events.h). With --headered or --identify it
// also asks libmagic about the files' first bytes, here, so that libmagic too reads an
// image's bytes only inside this process.
#include "child_process.h"
#include "console.h"
#include "container_kinds.h"
#include "image_events.h"
#include "system_facts.h"
#include "image_verify.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

constexpr int status_bad_request = 2;
constexpr int status_out_of_memory = 3;
constexpr int status_parent_gone = 4;

// Progress travels at most this often: the parent shows it and decides whether to stop.
constexpr auto progress_interval = std::chrono::milliseconds(50);

void send(const std::string& line)
{
    int error = 0;
    if (write_all(standard_output, line, error) != WriteOutcome::written)
        std::exit(status_parent_gone);
}

class EventHooks : public ImageWalkHooks {
public:
    EventHooks(const ImageRequest& request, FileKindLookup* kinds) : request_(request), kinds_(kinds) {}

    bool keep_going(const WalkProgress& progress) override
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_progress_ >= progress_interval) {
            last_progress_ = now;
            send(progress_event(progress));
        }
        return true;
    }

    void on_image_hit(const Hit& hit, const ImageHit& details) override
    {
        // The tally counts this hit once the hook returns; the parent's must count it now.
        WalkTally counted = *tally_;
        counted.hits = hit.number;
        // A headered hit arrives named; with --identify the others are named now, on the
        // bytes the tests read.
        if (!kinds_ || !request_.identify || hit.hit_class == HitClass::headered) {
            send(hit_event(hit, details, counted));
            return;
        }
        const std::string kind = kinds_->describe(hit.sample, hit.sample_length);
        const Hit named{hit.number, hit.path, hit.facts, hit.chi_square, hit.hit_class,
                        hit.sample, hit.sample_length, kind};
        send(hit_event(named, details, counted));
    }

    void on_image_damage(const std::string& path, const std::string& reason) override
    {
        send(damage_event(path, reason));
    }

    void on_image_unreadable(const std::string& path, const std::string& reason) override
    {
        send(unreadable_event(path, reason));
    }

    void on_image_untested(const std::string& path, const std::string& reason) override
    {
        send(untested_event(path, reason));
    }

    void on_content_progress(std::uint64_t bytes) override
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_progress_ >= progress_interval) {
            last_progress_ = now;
            send(content_event(bytes));
        }
    }

    void on_decision(const Decision& decision) override
    {
        if (request_.every_decision || is_walk_failure(decision.kind))
            send(decision_event(decision));
    }

    // Asked with --headered only, for files past the size gates that the statistic or the
    // signatures turned away: the whole description when it names an encrypted container.
    std::string container_kind(const unsigned char* bytes, std::size_t length) override
    {
        if (!kinds_)
            return {};
        std::string description = kinds_->describe(bytes, length);
        return find_encrypted_container_kind(description) ? description : std::string();
    }

    void watch(const WalkTally& tally) { tally_ = &tally; }

private:
    static bool is_walk_failure(DecisionKind kind)
    {
        return kind == DecisionKind::folder_failed || kind == DecisionKind::entry_failed ||
               kind == DecisionKind::chi_square_unreadable || kind == DecisionKind::partition_unreadable ||
               kind == DecisionKind::uncovered_file_system;
    }

    const ImageRequest& request_;
    FileKindLookup* kinds_;  // null when no kind is wanted
    const WalkTally* tally_ = nullptr;
    std::chrono::steady_clock::time_point last_progress_{};
};

}  // namespace

int main()
{
    prepare_helper_process();
    std::string line;
    ImageRequest request;
    if (!std::getline(std::cin, line) || !read_request(line, request))
        return status_bad_request;
    // The library reads FAT's local times in this process's zone: the one the scan names,
    // never the one this process was started with.
    std::string zone_error;
    if (!use_time_zone(request.image_options.time_zone, zone_error)) {
        ImageWalkResult result;
        result.problem = ImageProblem::cannot_open;
        result.detail = zone_error;
        send(end_event(result, request.tally));
        return 0;
    }
    try {
        WalkTally tally = request.tally;
        if (request.layout_only) {
            ImageWalkResult result;
            const ordered_json layout = disk_layout_json(request.image, result);
            send(layout_event(layout));
            send(end_event(result, tally));
            return 0;
        }
        std::unique_ptr<FileKindLookup> kinds;
        if (request.identify || request.walk.ask_container_kind) {
            try {
                kinds = std::make_unique<FileKindLookup>();
            } catch (const std::runtime_error& error) {
                ImageWalkResult result;
                result.problem = ImageProblem::kinds_unavailable;
                result.detail = error.what();
                send(end_event(result, tally));
                return 0;
            }
        }
        EventHooks hooks(request, kinds.get());
        hooks.watch(tally);
        if (request.image_options.verify) {
            ImageVerification verification;
            const ImageWalkResult result = verify_disk_image(request.image, verification, [&hooks](std::uint64_t bytes) {
                hooks.on_content_progress(bytes);
                return true;
            });
            if (result.problem == ImageProblem::none)
                send(verification_event(verification));
            send(end_event(result, tally));
            return 0;
        }
        const ImageWalkResult result = walk_disk_image(request.image, request.walk, request.image_options, tally, hooks);
        send(end_event(result, tally));
    } catch (const std::bad_alloc&) {
        return status_out_of_memory;
    }
    return 0;
}
