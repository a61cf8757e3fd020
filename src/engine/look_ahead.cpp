// SPDX-License-Identifier: MIT
// The walk's side of the look-ahead: the folders it is in, and its entries taken in listing
// order with whatever the workers learned of them.
#include "look_ahead.h"

#include "look_ahead_limits.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

std::atomic<bool> kept_busy{false};

}  // namespace

void keep_look_ahead_busy(bool busy)
{
    kept_busy.store(busy);
}

bool look_ahead_kept_busy()
{
    return kept_busy.load();
}

LookAhead::LookAhead(const WalkOptions& options, unsigned workers, std::size_t depth_limit,
                     std::uint64_t chosen_device)
    : options_(options),
      depth_limit_(depth_limit),
      chosen_device_(chosen_device),
      most_folders_held_(std::min(most_folders_held, depth_limit / 2)),
      workers_wanted_(workers)
{
    start_wait_probe(walk_probe_);
    // Every buffer comes back here at most once before it is used again.
    spare_samples_.reserve(2 * most_samples_held + workers_wanted_);
    if (workers_wanted_ > 0 && look_ahead_kept_busy())
        start_workers();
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
    // Only the walk's thread starts workers, so that none can be at work unless some were
    // started; until then (always on a warm cache) the walk takes entries without the lock.
    if (workers_.empty()) {
        // The walk alone: the listing, one entry at a time, as it comes. Workers started
        // later go on from where it stopped: the same listing, the same count of entries taken.
        if (!folder.pending.empty()) {
            entry = std::move(folder.pending.front());
            folder.pending.pop_front();
            ++folder.taken;
            release(entry);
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
    if (workers_wanted_ == 0 || active_.load(std::memory_order_relaxed))
        return;
    if (!walk_waits_for_file_system(walk_probe_, walk_waits_on_workers_))
        return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        worker_waits_ = WorkerWaitCount();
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
