// SPDX-License-Identifier: MIT
// The look-ahead's workers, the window they keep to, and the hand-over of entries to the walk.
#include "look_ahead.h"

#include "candidate_check.h"
#include "candidate_tests.h"
#include "entry_names.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

namespace {

// How far ahead of the walk workers go, in entries of the walk's own order.
constexpr std::size_t window_entries = 512;
// What workers may hold that the walk has not taken yet.
constexpr std::size_t most_entries_held = 4096;
constexpr std::size_t most_samples_held = 64;  // sample_size bytes each
constexpr std::size_t most_folders_held = 32;  // one handle each
// Entries a worker lists at once: one read of the folder's records, most often.
constexpr std::size_t listing_batch = 64;
// The walk checks every probe_stride entries whether it waited for the file system at least
// probe_waits times; a worker checks every sample_stride-th request it makes, and the
// workers rest after quiet_checks such checks in a row found no wait.
constexpr unsigned probe_stride = 64;
constexpr std::uint64_t probe_waits = 2;
constexpr unsigned sample_stride = 16;
constexpr unsigned quiet_checks = 64;
// The walk wakes a resting worker once per this many entries taken.
constexpr unsigned wake_stride = 8;
// Requests a worker claims at once: fewer turns at the lock where requests are quick.
constexpr std::size_t claim_batch = 4;

std::atomic<bool> kept_busy{false};

// Failures that say nothing of the entry, only of this moment: the walk tries again itself.
bool is_want_of_resources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

bool reaches_sample(const WalkOptions& options, std::uint64_t size)
{
    return passes_size_gates(size, options) && is_sector_multiple(size);
}

void fill_listed(const WalkOptions& options, ListingEntry& listed, std::size_t position, AheadEntry& entry)
{
    entry.listed = std::move(listed);
    entry.position = position;
    entry.excluded = !options.exclude.empty() && is_excluded(options, entry.listed.name);
    // A listing that gives sizes, times and identities answers the entry's query itself.
    if (entry.listed.facts_known) {
        entry.queried = true;
        entry.facts = entry.listed.facts;
    }
}

}  // namespace

void keep_look_ahead_busy(bool busy)
{
    kept_busy.store(busy);
}

LookAhead::LookAhead(const WalkOptions& options, unsigned workers, std::size_t depth_limit,
                     std::uint64_t chosen_device)
    : options_(options),
      depth_limit_(depth_limit),
      chosen_device_(chosen_device),
      most_folders_held_(std::min(most_folders_held, depth_limit / 2)),
      workers_wanted_(workers)
{
    walk_waits_ = waits_of_this_thread();
    // Every buffer comes back here at most once before it is used again.
    spare_samples_.reserve(2 * most_samples_held + workers_wanted_);
    if (workers_wanted_ > 0 && kept_busy.load())
        start_workers();
}

// The workers start the first time the walk is seen waiting: a walk that never waits
// (a warm cache) never starts a thread.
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

LookAhead::~LookAhead()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void EntryQueue::pop_front()
{
    entries_[first_] = AheadEntry();
    if (++first_ == entries_.size()) {
        std::vector<AheadEntry>().swap(entries_);
        first_ = 0;
    } else if (first_ >= 64 && first_ * 2 >= entries_.size()) {
        // Taken entries are dropped in bulk, so that a large folder listed while the walk
        // takes from it does not keep every entry it ever held.
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(first_));
        first_ = 0;
    }
}

void LookAhead::enter(AheadFolder& folder)
{
    if (workers_wanted_ == 0)
        return;
    std::lock_guard<std::mutex> hold(lock_);
    walk_folders_.push_back(&folder);
    if (active_ && idle_workers_ > 0)
        work_ready_.notify_all();
}

void LookAhead::leave()
{
    if (workers_wanted_ == 0)
        return;
    std::unique_lock<std::mutex> hold = lock_for_walk();
    AheadFolder& folder = *walk_folders_.back();
    walk_folders_.pop_back();
    // Its handle closes once the walk lets it go: no worker may still be using it.
    while (folder.requests_in_flight > 0)
        wait_for_workers(hold);
}

// The walk's own turns at the lock: a turn that has to wait for it is counted, so that the
// walk's checks for waits on the file system leave it out.
std::unique_lock<std::mutex> LookAhead::lock_for_walk()
{
    std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
    if (!hold.owns_lock()) {
        ++walk_waits_on_workers_;
        hold.lock();
    }
    return hold;
}

void LookAhead::wait_for_workers(std::unique_lock<std::mutex>& hold)
{
    ++walk_waits_on_workers_;
    walk_waiting_ = true;
    work_done_.wait(hold);
    walk_waiting_ = false;
}

bool LookAhead::take(AheadFolder& folder, AheadEntry& entry, int& error)
{
    error = 0;
    if (workers_wanted_ == 0) {
        // The walk alone: the listing, one entry at a time, as it comes.
        if (!folder.pending.empty()) {
            entry = std::move(folder.pending.front());
            folder.pending.pop_front();
            return true;
        }
        if (folder.ended) {
            error = folder.listing_error;
            return false;
        }
        if (!folder.listing)
            folder.listing = std::make_unique<FolderListing>(folder.handle);
        // The name is read into the storage of the last one, since every entry passes here.
        ListingEntry listed = std::move(entry.listed);
        bool ended = false;
        error = folder.listing->next(listed, ended);
        if (error != 0 || ended) {
            folder.ended = true;
            folder.listing_error = error;
            folder.listing.reset();
            return false;
        }
        entry = AheadEntry();
        fill_listed(options_, listed, folder.taken++, entry);
        return true;
    }

    std::unique_lock<std::mutex> hold = lock_for_walk();
    if (entry.sample)
        spare_samples_.push_back(std::move(entry.sample));
    for (;;) {
        if (!folder.pending.empty()) {
            AheadEntry& front = folder.pending.front();
            if (front.busy) {
                // A worker is on it: the walk goes on without waiting, and the worker's
                // answer will find the entry gone.
                entry = AheadEntry();
                entry.listed = front.listed;
                entry.position = front.position;
                entry.excluded = front.excluded;
            } else {
                entry = std::move(front);
            }
            folder.pending.pop_front();
            ++folder.taken;
            release(entry);
            if (active_ && idle_workers_ > 0 && ++taken_since_wake_ >= wake_stride) {
                taken_since_wake_ = 0;
                work_ready_.notify_one();
            }
            return true;
        }
        if (folder.ended) {
            error = folder.listing_error;
            return false;
        }
        if (folder.listing_busy) {
            wait_for_workers(hold);
            continue;
        }
        // The walk lists itself: as much as a worker would at once, so that the lock is
        // taken once per batch rather than per entry.
        folder.listing_busy = true;
        list_more(folder, listing_batch, hold);
    }
}

void LookAhead::read_whole(AheadFolder& folder)
{
    std::unique_lock<std::mutex> hold(lock_);
    folder.listing_busy = true;
    list_more(folder, static_cast<std::size_t>(-1), hold);
}

void LookAhead::note_entry()
{
    if (workers_wanted_ == 0 || ++entries_since_check_ < probe_stride)
        return;
    entries_since_check_ = 0;
    if (active_.load(std::memory_order_relaxed))
        return;
    const std::uint64_t waits = waits_of_this_thread();
    const std::uint64_t waits_on_workers = walk_waits_on_workers_.exchange(0);
    const bool waited = waits - walk_waits_ >= probe_waits + waits_on_workers;
    walk_waits_ = waits;
    if (!waited)
        return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        quiet_checks_ = 0;
        if (workers_.empty())
            start_workers();
        active_ = true;
    }
    work_ready_.notify_all();
}

// What the walk took no longer counts against the look-ahead's limits.
void LookAhead::release(const AheadEntry& entry)
{
    --entries_held_;
    if (entry.sample)
        --samples_held_;
    if (entry.subfolder && entry.subfolder->handle.is_open())
        --folders_held_;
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
                const bool check = ++requests % sample_stride == 0;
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
    if (kept_busy.load())
        return;
    if (work.waited) {
        quiet_checks_ = 0;
    } else if (++quiet_checks_ >= quiet_checks) {
        quiet_checks_ = 0;
        active_ = false;
    }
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

// Makes the request, with the lock released; its folder's handle stays open meanwhile.
// Out of memory, the request is left to the walk, which then fails as it would alone.
void LookAhead::make_request(Work& work)
{
    try {
        ask(work);
    } catch (const std::bad_alloc&) {
        work.error = ENOMEM;
    }
}

void LookAhead::ask(Work& work)
{
    if (work.position < work.folder->taken.load(std::memory_order_relaxed)) {
        work.error = ECANCELED;  // the walk has taken the entry: nothing to ask for
        return;
    }
    const OpenFolder& handle = work.folder->handle;
    switch (work.task) {
    case Task::query:
        work.error = query_entry(handle, work.name, work.facts);
        break;
    case Task::sample:
        if (!work.sample)
            work.sample.reset(new (std::nothrow) unsigned char[sample_size]);
        work.error = work.sample ? read_file_head(handle, work.name, work.facts, work.sample.get(),
                                                  sample_size, work.sample_length)
                                 : ENOMEM;
        break;
    case Task::open:
        work.subfolder = std::make_unique<AheadFolder>();
        work.subfolder->depth = work.folder->depth + 1;
        work.error = open_subfolder(handle, work.name, work.subfolder->handle);
        if (work.error == 0 && options_.one_file_system &&
            identify_folder(work.subfolder->handle, work.subfolder->identity) == 0 &&
            work.subfolder->identity.device != chosen_device_) {
            // The walk decides on it again; nothing of another file system is listed ahead.
            work.subfolder->foreign = true;
            work.subfolder->handle.close();
        }
        break;
    case Task::list:
        break;
    }
}

// Keeps a request's answer in its entry, with the lock held; drops it when the walk has
// taken the entry meanwhile or when the request failed for want of resources.
void LookAhead::keep_answer(Work& work)
{
    AheadFolder& folder = *work.folder;
    --folder.requests_in_flight;
    AheadEntry* entry =
        work.position >= folder.taken ? &folder.pending[work.position - folder.taken] : nullptr;
    const bool kept = entry && !is_want_of_resources(work.error);
    if (entry) {
        entry->busy = false;
        entry->left_to_walk = !kept;
    }
    switch (work.task) {
    case Task::query:
        if (kept) {
            entry->queried = true;
            entry->query_error = work.error;
            entry->facts = work.facts;
        }
        break;
    case Task::sample:
        if (kept) {
            entry->sampled = true;
            entry->sample_error = work.error;
            entry->sample_length = work.sample_length;
            entry->sample = std::move(work.sample);
        } else {
            --samples_held_;
            if (work.sample)
                spare_samples_.push_back(std::move(work.sample));
        }
        break;
    case Task::open:
        if (kept) {
            entry->opened = true;
            entry->open_error = work.error;
            if (work.error == 0)
                entry->subfolder = std::move(work.subfolder);
        }
        if (!kept || !entry->subfolder || !entry->subfolder->handle.is_open())
            --folders_held_;
        break;
    case Task::list:
        break;
    }
}

// Lists up to `count` entries of `folder`, whose listing_busy the caller set, with the lock
// released meanwhile.
void LookAhead::list_more(AheadFolder& folder, std::size_t count, std::unique_lock<std::mutex>& hold)
{
    const std::size_t first = folder.taken + folder.pending.size();
    hold.unlock();
    std::vector<AheadEntry> listed;
    int error = 0;
    bool ended = false;
    // Out of memory, the listing ends there with ENOMEM, as a listing that broke off.
    try {
        if (!folder.listing)
            folder.listing = std::make_unique<FolderListing>(folder.handle);
        listed.reserve(std::min(count, listing_batch));
        ListingEntry next;
        while (listed.size() < count) {
            error = folder.listing->next(next, ended);
            if (error != 0 || ended)
                break;
            listed.emplace_back();
            fill_listed(options_, next, first + listed.size() - 1, listed.back());
        }
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    hold.lock();
    try {
        for (AheadEntry& entry : listed) {
            folder.pending.push_back(std::move(entry));
            ++entries_held_;
        }
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    // A listing read to its end holds nothing more, only its read buffer: a deep chain of
    // folders read whole would keep one per level.
    if (error != 0 || ended) {
        folder.ended = true;
        folder.listing_error = error;
        folder.listing.reset();
    }
    folder.listing_busy = false;
}
