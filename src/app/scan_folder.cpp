// SPDX-License-Identifier: MIT
// Feeds the walk's hits to the toolkit's list and lets the toolkit handle its events.
#include "scan_folder.h"

#include "debug_log.h"
#include "decision_log.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>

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

    void on_hit(const Hit& hit) override
    {
        const std::string line = std::to_string(hit.number) + "\t" + hit.path + "\n";
        result_list_.add(line.c_str());
    }

    void on_decision(const Decision& decision) override
    {
        if (log_)
            log_->on_decision(decision);
    }

private:
    Fl_Browser& result_list_;
    DecisionLog* log_;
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
