// SPDX-License-Identifier: MIT
// The parent's side of the image walker: starts it, relays its events to the hooks, and
// turns its crash, silence or exhausted memory into a problem of its image alone.
#include "image_helper.h"

#include "child_process.h"
#include "folder_walk.h"
#include "image_events.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// The longest single wait for a line. After each wait without one, run_walker asks keep_going and
// checks the silence limit, so a stop takes effect within about a tenth of a second.
constexpr int wait_step_milliseconds = 100;
constexpr int status_out_of_memory = 3;  // the walker's own exit status for std::bad_alloc

// Sets only the problem and its reason. `end` keeps its default, so a caller has to look at
// `problem` to tell a failure.
ImageWalkResult library_failed(const std::string& reason)
{
    ImageWalkResult result;
    result.problem = ImageProblem::library_failed;
    result.detail = reason;
    return result;
}

// The signal has to be looked at first, because `code` is then the signal's number: signal 3 must
// not be told as "out of memory". Without a signal, 3 gives that text and 1 gives "exited with
// status 1".
std::string reason_of(const ChildEnd& end)
{
    if (end.by_signal)
        return signal_text(end.code);
    if (end.code == status_out_of_memory)
        return "out of memory";
    return "exited with status " + std::to_string(end.code);
}

// Hands one event to the hooks; false when the walk is to stop.
bool relay(const ImageEvent& event, WalkTally& tally, ImageWalkHooks& hooks)
{
    switch (event.type) {
    case ImageEventType::progress:
        // Replaced, not added to: the request carried the counts so far, and the child counts on
        // from them.
        tally = event.tally;
        // The only event whose hook can stop the walk; the other branches return true.
        return hooks.keep_going(WalkProgress{tally, event.path});
    case ImageEventType::hit: {
        tally = event.tally;
        // The null pointer and the 0 stand where a sample would be: the file's bytes stay in the
        // walker, and only the kind it found comes over.
        const Hit hit{event.number,
                      event.path,
                      event.facts,
                      event.chi_square,
                      event.hit_class,
                      nullptr,
                      0,
                      event.kind};
        hooks.on_image_hit(hit, event.details);
        return true;
    }
    case ImageEventType::damage:
        hooks.on_image_damage(event.path, event.reason);
        return true;
    case ImageEventType::unreadable:
        hooks.on_image_unreadable(event.path, event.reason);
        return true;
    case ImageEventType::untested:
        hooks.on_image_untested(event.path, event.reason);
        return true;
    case ImageEventType::layout:
        hooks.on_image_layout(event.layout);
        return true;
    case ImageEventType::content:
        hooks.on_content_progress(event.content_bytes);
        return true;
    case ImageEventType::decision: {
        Decision decision{event.decision_kind, event.path};
        decision.size = event.size;
        decision.statistic = event.statistic;
        decision.passed = event.passed;
        decision.signature = event.signature;
        decision.error = event.error;
        decision.hit_number = event.hit_number;
        hooks.on_decision(decision);
        return true;
    }
    case ImageEventType::verification:
        hooks.on_image_verification(event.verification);
        return true;
    // Only the final counts are taken here. run_walker looks at the type itself afterwards and
    // returns the event's result.
    case ImageEventType::end:
        tally = event.tally;
        return true;
    }
    return true;
}

// Hooks that keep the layout the walker sends, and nothing else.
class LayoutHooks : public ImageWalkHooks {
public:
    // The function is called without a check, so it must not be null. `kept` starts as JSON null
    // and stays so if no layout arrives.
    explicit LayoutHooks(bool (*go)()) : go_(go) {}
    bool keep_going(const WalkProgress&) override { return go_(); }
    void on_image_hit(const Hit&, const ImageHit&) override {}
    void on_image_damage(const std::string&, const std::string&) override {}
    void on_image_layout(const ordered_json& layout) override { kept = layout; }
    ordered_json kept;

private:
    bool (*go_)();
};

// Starts the child, sends the request, then reads one event at a time until "end". Each return
// after a successful start goes through kill_child or wait_for_child, so no child is left behind;
// a new way out must do the same.
ImageWalkResult run_walker(const ImageRequest& request, WalkTally& tally, ImageWalkHooks& hooks,
                           const HelperSettings& settings)
{
    const std::string program = settings.program.empty() ? helper_program_path(image_helper_name) : settings.program;
    if (program.empty())
        return library_failed(std::string("its helper program ") + image_helper_name + " is missing");
    ChildProcess child;
    if (const int error = start_child(program, {}, settings.memory_limit, child))
        return library_failed(std::string("cannot start ") + image_helper_name + ": " + describe_error(error));

    // A failed write leaves the child without a whole request, so it is ended at once, and the way
    // it ended becomes the reason told.
    if (write_to_child(child, request_line(request)) != 0)
        return library_failed(reason_of(kill_child(child)));

    using clock = std::chrono::steady_clock;
    // Counting begins before the first line, so a child that hangs while starting is caught too.
    // The steady clock does not jump when the system time is changed.
    auto last_heard = clock::now();
    const auto silence_limit = std::chrono::seconds(settings.silence_limit_seconds);
    std::string line;
    ImageEvent event;
    for (;;) {
        const LineWait wait = read_child_line(child, line, wait_step_milliseconds);
        if (wait == LineWait::timed_out) {
            // No new event is at hand, so the last known tally is shown again, with the image's
            // path in place of a folder.
            if (!hooks.keep_going(WalkProgress{tally, request.image})) {
                kill_child(child);
                ImageWalkResult stopped;
                stopped.end = WalkEnd::stopped;
                return stopped;
            }
            // Looked at only when a wait ran out, and any line from the child starts the count
            // afresh. With a limit of 300 seconds, a slow walk may take hours so long as it says
            // something within each 300.
            if (clock::now() - last_heard > silence_limit) {
                kill_child(child);
                return library_failed("no answer for " + std::to_string(settings.silence_limit_seconds) + " seconds");
            }
            continue;
        }
        // Neither a line nor a time-out: nothing more can be read although no "end" came. The exit
        // status tells why, and even status 0 is a failure at this point.
        if (wait != LineWait::line)
            return library_failed(reason_of(wait_for_child(child)));
        last_heard = clock::now();
        if (!read_event(line, event)) {
            kill_child(child);
            return library_failed("it wrote something that is not an event");
        }
        if (!relay(event, tally, hooks)) {
            kill_child(child);
            ImageWalkResult stopped;
            stopped.end = WalkEnd::stopped;
            return stopped;
        }
        if (event.type == ImageEventType::end) {
            // The "end" event alone is not enough. A child that crashes or exits with an error
            // after it still makes the image a failure, and its result is dropped.
            const ChildEnd end = wait_for_child(child);
            if (end.by_signal || end.code != 0)
                return library_failed(reason_of(end));
            return event.result;
        }
    }
}

}  // namespace

// The tally goes both ways: its copy in the request lets the child count on, and relay updates the
// caller's own. After a failure it holds the last counts received.
ImageWalkResult walk_disk_image_in_helper(const std::string& image, const WalkOptions& options,
                                          const ImageOptions& image_options, WalkTally& tally, ImageWalkHooks& hooks,
                                          const HelperSettings& settings)
{
    ImageRequest request;
    request.image = image;
    request.walk = options;
    request.image_options = image_options;
    request.tally = tally;
    request.every_decision = settings.every_decision;
    request.identify = settings.identify;
    return run_walker(request, tally, hooks, settings);
}

// Runs the same loop as a full walk, with a tally that is thrown away. The silence limit and
// memory limit of the settings apply here too.
ordered_json read_image_layout_in_helper(const std::string& image, const HelperSettings& settings,
                                         bool (*keep_going)())
{
    ImageRequest request;
    request.image = image;
    request.layout_only = true;
    WalkTally tally;
    LayoutHooks hooks(keep_going);
    const ImageWalkResult result = run_walker(request, tally, hooks, settings);
    // On a problem the answer is null even if a layout had already arrived.
    return result.problem == ImageProblem::none ? hooks.kept : ordered_json(nullptr);
}
