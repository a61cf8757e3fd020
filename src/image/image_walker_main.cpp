// SPDX-License-Identifier: MIT
// vadrek-image-walker: walks one disk image through The Sleuth Kit for vadrek-scan, which
// runs it as a child process, so that a crash, a hang or an exhausted address space in the
// library costs only that image. It reads one request line on standard input and writes
// the walk's events on standard output (image_events.h).
#include "console.h"
#include "image_events.h"

#include <chrono>
#include <iostream>
#include <new>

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
    explicit EventHooks(const ImageRequest& request) : request_(request) {}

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
        send(hit_event(hit, details, counted, request_.hit_samples));
    }

    void on_image_damage(const std::string& path, const std::string& reason) override
    {
        send(damage_event(path, reason));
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

    std::string container_kind(const unsigned char* bytes, std::size_t length) override
    {
        send(kind_question(bytes, length));
        std::string line;
        std::string kind;
        if (!std::getline(std::cin, line) || !read_kind_answer(line, kind))
            std::exit(status_parent_gone);
        return kind;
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
    const WalkTally* tally_ = nullptr;
    std::chrono::steady_clock::time_point last_progress_{};
};

}  // namespace

int main()
{
    std::string line;
    ImageRequest request;
    if (!std::getline(std::cin, line) || !read_request(line, request))
        return status_bad_request;
    try {
        WalkTally tally = request.tally;
        EventHooks hooks(request);
        hooks.watch(tally);
        const ImageWalkResult result = walk_disk_image(request.image, request.walk, request.image_options, tally, hooks);
        send(end_event(result, tally));
    } catch (const std::bad_alloc&) {
        return status_out_of_memory;
    }
    return 0;
}
