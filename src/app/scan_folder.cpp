// SPDX-License-Identifier: MIT
// Feeds the walk's hits to the toolkit's list and lets the toolkit handle its events.
#include "scan_folder.h"

#include "debug_log.h"
#include "decision_log.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>

#include <exception>

namespace {

bool running = false;
bool stop_requested = false;

class BrowserHooks : public WalkHooks {
public:
    BrowserHooks(Fl_Browser& result_list, DecisionLog* log) : result_list_(result_list), log_(log) {}

    bool keep_going(const WalkProgress&) override
    {
        Fl::check();
        return !stop_requested;
    }

    // A hit that cannot be added (out of memory) is a failure of that file alone: it is
    // logged as such and the walk goes on, as for any other failure of one file.
    void on_hit(const Hit& hit) override
    {
        try {
            const std::string line = std::to_string(hit.number) + "\t" + hit.path + "\n";
            result_list_.add(line.c_str());
        } catch (const std::exception&) {
            // Its report line would list a hit the list does not hold.
            unlisted_hit_ = hit.number;
            Decision failure{DecisionKind::file_failed, hit.path};
            on_decision(failure);
        }
    }

    // A log line that cannot be written is lost without notice.
    void on_decision(const Decision& decision) override
    {
        if (!log_ || (decision.kind == DecisionKind::hit && decision.hit_number == unlisted_hit_))
            return;
        try {
            log_->on_decision(decision);
        } catch (const std::exception&) {
        }
    }

private:
    Fl_Browser& result_list_;
    DecisionLog* log_;
    int unlisted_hit_ = 0;
};

}  // namespace

WalkResult scan_folder(const std::string& folder, std::uint32_t min_size, int& hit_count,
                       const std::string& build_mode, Fl_Browser& result_list)
{
    DecisionLog log;
    const bool debug = is_debug_mode(build_mode);
    BrowserHooks hooks(result_list, debug ? &log : nullptr);
    WalkOptions options;
    options.min_size = min_size;
    options.look_up_link_targets = debug;
    // The window lists, tests and logs every path in the generic form, "/" between names,
    // on Windows too.
    options.separator = '/';
    WalkTally tally;
    tally.hits = hit_count;
    running = true;
    stop_requested = false;
    const WalkResult result = walk_folder_tree(folder, options, tally, hooks);
    running = false;
    hit_count = tally.hits;
    return result;
}

bool scan_running()
{
    return running;
}

void stop_scan()
{
    stop_requested = true;
}
