// SPDX-License-Identifier: MIT
// The checks for waits on the file system that start the look-ahead's workers and rest them.
#include "slow_disk.h"

#include "file_access.h"

namespace {

// Entries in one look at the walk.
constexpr unsigned window_entries_per_look = 64;
// A window taken quicker than this waited for nothing worth a worker: a cached query takes
// microseconds; a disk's read or a network's answer, a good part of a millisecond or more.
constexpr std::chrono::microseconds quick_window{500};
// Waits in one window that tell a slow file system from a stray wait on a busy machine,
// and windows in a row that must show them.
constexpr std::uint64_t waits_per_slow_window = 2;
constexpr unsigned slow_windows_to_start = 2;

}  // namespace

void start_wait_probe(WalkWaitProbe& probe)
{
    probe = WalkWaitProbe();
    probe.window_start = std::chrono::steady_clock::now();
    probe.waits_at_last_look = waits_of_this_thread();
}

bool walk_waits_for_file_system(WalkWaitProbe& probe, std::atomic<std::uint64_t>& waits_on_workers)
{
    if (++probe.entries_in_window < window_entries_per_look)
        return false;
    probe.entries_in_window = 0;
    const auto now = std::chrono::steady_clock::now();
    const bool quick = now - probe.window_start < quick_window;
    probe.window_start = now;
    if (quick) {
        // Both counts are left as they were: the next slow window's look counts the waits of
        // the quick ones too, which were too few to matter.
        probe.waited_windows_in_a_row = 0;
        return false;
    }
    const std::uint64_t waits = waits_of_this_thread();
    const std::uint64_t on_workers = waits_on_workers.exchange(0);
    const bool waited = waits - probe.waits_at_last_look >= waits_per_slow_window + on_workers;
    probe.waits_at_last_look = waits;
    probe.waited_windows_in_a_row = waited ? probe.waited_windows_in_a_row + 1 : 0;
    if (probe.waited_windows_in_a_row < slow_windows_to_start)
        return false;
    probe.waited_windows_in_a_row = 0;
    return true;
}

bool workers_may_rest(WorkerWaitCount& count, bool waited)
{
    if (waited) {
        count.quiet_checks_in_a_row = 0;
        return false;
    }
    if (++count.quiet_checks_in_a_row < worker_quiet_checks)
        return false;
    count.quiet_checks_in_a_row = 0;
    return true;
}
