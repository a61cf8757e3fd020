// SPDX-License-Identifier: MIT
// The look-ahead's worker pool: its threads, when they work and rest, and the requests they
// claim within the window ahead of the walk, in the walk's own order.
#include "look_ahead.h"

#include "look_ahead_limits.h"

#include <new>
#include <system_error>

// The workers start the first time the walk is seen waiting (slow_disk.h): a walk that
// never waits (a warm cache) never starts a thread.
void LookAhead::start_workers()
{
    active_ = true;
    // Threads the system will not give are done without: the walk does their part. Signals
    // sent to the process stay with the threads that handle them.
    start_threads_without_signals([this] {
        try {
            workers_.reserve(workers_wanted_);
            for (unsigned index = 0; index < workers_wanted_; ++index)
                workers_.emplace_back([this] { run_worker(); });
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    });
}

void LookAhead::run_worker()
{
    unsigned requests = 0;
    std::vector<Work> claimed;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        claimed.clear();
        while (!stopping_ && !(active_ && find_work(&claimed) > 0)) {
            ++idle_workers_;
            work_ready_.wait(hold);
            --idle_workers_;
        }
        if (stopping_)
            return;
        if (idle_workers_ > 0 && find_work(nullptr) > 0)
            work_ready_.notify_one();
        if (claimed.front().task == Task::list) {
            list_more(*claimed.front().folder, listing_batch, hold);
        } else {
            hold.unlock();
            for (Work& work : claimed) {
                const bool check = ++requests % worker_sample_stride == 0;
                const std::uint64_t waits_before = check ? waits_of_this_thread() : 0;
                make_request(work);
                work.checked = check;
                work.waited = check && waits_of_this_thread() != waits_before;
            }
            hold.lock();
            for (Work& work : claimed) {
                keep_answer(work);
                if (work.checked)
                    note_worker_wait(work);
            }
        }
        if (walk_waiting_)
            work_done_.notify_one();
    }
}

// Called with the lock held, for each request that was checked for waits.
void LookAhead::note_worker_wait(const Work& work)
{
    if (!look_ahead_kept_busy() && workers_may_rest(worker_waits_, work.waited))
        active_ = false;
}

// The first things to do in the window, in the walk's order: the walk's deepest folder
// first, each subfolder opened ahead before its parent's next entry. Claims up to
// claim_batch requests into `claimed`, or only counts them when it is null.
std::size_t LookAhead::find_work(std::vector<Work>* claimed)
{
    std::size_t seen = 0;
    std::size_t found = 0;
    for (auto folder = walk_folders_.rbegin(); folder != walk_folders_.rend(); ++folder)
        if (scan_folder(**folder, seen, claimed, found) != Scan::go_on)
            break;
    return found;
}

LookAhead::Scan LookAhead::scan_folder(AheadFolder& folder, std::size_t& seen,
                                       std::vector<Work>* claimed, std::size_t& found)
{
    if (!folder.shared)
        return Scan::go_on;
    // Entries at the front that need nothing more are passed over at once.
    std::size_t index = folder.finished_before > folder.taken ? folder.finished_before - folder.taken : 0;
    seen += index;
    bool finished_so_far = true;
    for (; index < folder.pending.size(); ++index) {
        AheadEntry& entry = folder.pending[index];
        if (++seen > window_entries)
            return Scan::window_full;
        if (finished_so_far && is_finished(folder, entry)) {
            folder.finished_before = entry.position + 1;
            continue;
        }
        finished_so_far = false;
        if (entry.excluded || entry.busy || entry.left_to_walk)
            continue;
        if (work_in(folder, entry, claimed) && ++found >= (claimed ? claim_batch : 1))
            return Scan::found;
        if (entry.subfolder) {
            const Scan scan = scan_folder(*entry.subfolder, seen, claimed, found);
            if (scan != Scan::go_on)
                return scan;
        }
    }
    if (folder.ended || folder.listing_busy || folder.foreign || entries_held_ >= most_entries_held)
        return Scan::go_on;
    // A listing is claimed alone, and only when nothing nearer was.
    if (found > 0)
        return Scan::found;
    ++found;
    if (claimed) {
        folder.listing_busy = true;
        claimed->emplace_back();
        claimed->back().task = Task::list;
        claimed->back().folder = &folder;
    }
    return Scan::found;
}

// Whether nothing more will be done for `entry` ahead of the walk.
bool LookAhead::is_finished(const AheadFolder& folder, const AheadEntry& entry) const
{
    if (entry.excluded || entry.left_to_walk)
        return true;
    if (entry.busy || entry.subfolder)
        return false;
    const EntryType listed = entry.listed.type;
    if (!entry.queried && (listed == EntryType::regular_file || listed == EntryType::unknown))
        return false;
    if (entry.queried && entry.query_error != 0)
        return true;
    const EntryType type = entry.queried ? entry.facts.type : listed;
    if (type == EntryType::regular_file)
        return entry.sampled || !reaches_sample(options_, entry.facts.size);
    if (type == EntryType::folder)
        return entry.opened || folder.depth + 1 >= depth_limit_;
    return true;
}

// The request a worker can make for `entry` now: the same the walk would make next.
bool LookAhead::work_in(AheadFolder& folder, AheadEntry& entry, std::vector<Work>* claimed)
{
    const EntryType listed = entry.listed.type;
    Task task;
    if (!entry.queried && (listed == EntryType::regular_file || listed == EntryType::unknown)) {
        task = Task::query;
    } else if (entry.queried && entry.query_error != 0) {
        return false;
    } else {
        const EntryType type = entry.queried ? entry.facts.type : listed;
        if (type == EntryType::regular_file && !entry.sampled &&
            reaches_sample(options_, entry.facts.size) && samples_held_ < most_samples_held) {
            task = Task::sample;
        } else if (type == EntryType::folder && !entry.opened && folder.depth + 1 < depth_limit_ &&
                   folders_held_ < most_folders_held_) {
            task = Task::open;
        } else {
            return false;
        }
    }
    if (!claimed)
        return true;
    // Out of memory for the claim itself, the entry stays the walk's to do.
    try {
        Work work;
        work.task = task;
        work.folder = &folder;
        work.position = entry.position;
        work.name = entry.listed.name;
        work.facts = entry.facts;
        claimed->push_back(std::move(work));
    } catch (const std::bad_alloc&) {
        return false;
    }
    Work& work = claimed->back();
    entry.busy = true;
    ++folder.requests_in_flight;
    if (task == Task::sample)
        ++samples_held_;
    if (task == Task::open)
        ++folders_held_;
    if (task == Task::sample && !spare_samples_.empty()) {
        work.sample = std::move(spare_samples_.back());
        spare_samples_.pop_back();
    }
    return true;
}
