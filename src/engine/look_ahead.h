// SPDX-License-Identifier: MIT
// Workers that query entries, read file heads and open and list subfolders ahead of the
// folder walk, so that many slow requests are in flight at once on a network share or a
// cold disk, while the walk still takes every entry, and decides on it, in listing order.
//
// The contract with the walk:
//  - Every folder the walk holds is an AheadFolder. The walk tells the look-ahead which
//    folders it is inside (enter / leave, deepest last) and takes each folder's entries with
//    take(), one at a time, in listing order, at once: what a worker learned comes with
//    the entry (queried, sampled, opened), and whatever it did not do, or has not finished,
//    the walk does itself, exactly as without workers (an unfinished answer is dropped).
//    The walk waits only for a worker that is reading the folder's listing, and, when it
//    leaves a folder, for the requests still made in it.
//  - Workers never tell anything: no hook is called, no tally counted off the walk's thread.
//    An entry that was never taken leaves no trace.
//  - Workers go only as far as a window ahead of the walk, in the walk's own order (a
//    subfolder's entries before its parent's next ones), and hold at most a fixed number
//    of listed entries, file heads and open subfolders: memory stays bounded however large
//    a folder is.
//  - Workers touch files only as the walk would: metadata queries without following a
//    link, regular files opened without following a link, without blocking and checked to
//    be the file queried, subfolders opened without following a link. A result a worker
//    could not get for want of handles or memory is dropped, and the walk tries itself.
//  - With no workers nothing runs beside the walk: take() just reads the listing.
//  - Workers start, and start again after a rest, when the walk's thread is seen waiting
//    for the file system; they rest while their requests do not wait (a warm cache).
#pragma once

#include "file_access.h"
#include "slow_disk.h"
#include "walk_hooks.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AheadFolder;

// One listed entry, with what has been learned of it before the walk took it.
struct AheadEntry {
    ListingEntry listed;
    std::size_t position = 0;  // in its folder's listing, from 0
    bool excluded = false;     // matches one of WalkOptions::exclude: never touched
    bool busy = false;         // a worker is on it
    bool left_to_walk = false;  // a worker could not finish it for want of resources
    bool queried = false;
    int query_error = 0;
    EntryFacts facts;
    bool sampled = false;
    int sample_error = 0;  // read_file_head's answer
    std::size_t sample_length = 0;
    std::unique_ptr<unsigned char[]> sample;
    bool opened = false;
    int open_error = 0;
    std::unique_ptr<AheadFolder> subfolder;
};

// A folder's listed entries not yet taken, in listing order. Unlike a deque it holds no
// memory while empty, which is what most folders of a deep chain are. References to its
// entries stay valid only until the next push_back or pop_front.
class EntryQueue {
public:
    bool empty() const { return first_ == entries_.size(); }
    std::size_t size() const { return entries_.size() - first_; }
    AheadEntry& front() { return entries_[first_]; }
    AheadEntry& operator[](std::size_t index) { return entries_[first_ + index]; }
    void push_back(AheadEntry&& entry) { entries_.push_back(std::move(entry)); }
    void pop_front();

private:
    std::vector<AheadEntry> entries_;
    std::size_t first_ = 0;  // entries before it were taken
};

// A folder whose entries are listed, ahead of the walk or by it.
struct AheadFolder {
    OpenFolder handle;
    std::size_t depth = 0;  // 0 for the chosen folder
    // Workers keep out of a folder that is not shared (one read whole, whose handle the walk
    // may close); the walk alone lists it.
    bool shared = true;
    // Opened ahead on another file system with WalkOptions::one_file_system: not listed.
    bool foreign = false;
    FolderIdentity identity;  // known when opened ahead with one_file_system
    std::unique_ptr<FolderListing> listing;
    EntryQueue pending;
    // Entries the walk has taken: the position of the first pending one. Written with the
    // look-ahead's lock held; read without it by a worker about to make a request.
    std::atomic<std::size_t> taken{0};
    std::size_t finished_before = 0;  // entries before this position need nothing more
    unsigned requests_in_flight = 0;  // workers' requests on its entries, its handle in use
    bool listing_busy = false;
    bool ended = false;
    int listing_error = 0;
};

class LookAhead {
public:
    // `workers` threads beside the walk's own (none: the walk alone). Subfolders are opened
    // ahead only while shallower than `depth_limit`; `chosen_device` is the chosen folder's
    // device, for WalkOptions::one_file_system.
    LookAhead(const WalkOptions& options, unsigned workers, std::size_t depth_limit,
              std::uint64_t chosen_device);
    // Stops the workers and waits until each has finished its request.
    ~LookAhead();
    LookAhead(const LookAhead&) = delete;
    LookAhead& operator=(const LookAhead&) = delete;

    // Makes `folder` the deepest folder of the walk; it must stay where it is until leave().
    void enter(AheadFolder& folder);
    void leave();
    // Takes `folder`'s next entry into `entry`. Returns false at the end of the listing, with
    // `error` set when the listing broke off.
    bool take(AheadFolder& folder, AheadEntry& entry, int& error);
    // Lists the whole of `folder`, which is not shared, for take() to hand out.
    void read_whole(AheadFolder& folder);
    // Called by the walk once per entry: now and then checks whether the walk's own requests
    // made its thread wait (slow_disk.h), and if so starts the workers.
    void note_entry();

private:
    enum class Task { query, sample, open, list };
    // A request claimed by a worker, with copies of what it needs: the walk may take the
    // entry before the answer comes.
    struct Work {
        Task task = Task::query;
        AheadFolder* folder = nullptr;
        std::size_t position = 0;
        std::string name;
        EntryFacts facts;
        // The answer.
        int error = 0;
        std::size_t sample_length = 0;
        std::unique_ptr<unsigned char[]> sample;
        std::unique_ptr<AheadFolder> subfolder;
        bool checked = false;  // whether the worker's thread waited was looked at
        bool waited = false;
    };
    enum class Scan { found, window_full, go_on };

    void start_workers();
    void run_worker();
    std::size_t find_work(std::vector<Work>* claimed);
    Scan scan_folder(AheadFolder& folder, std::size_t& seen, std::vector<Work>* claimed, std::size_t& found);
    bool work_in(AheadFolder& folder, AheadEntry& entry, std::vector<Work>* claimed);
    bool is_finished(const AheadFolder& folder, const AheadEntry& entry) const;
    void make_request(Work& work);
    void ask(Work& work);
    void keep_answer(Work& work);
    void list_more(AheadFolder& folder, std::size_t count, std::unique_lock<std::mutex>& hold);
    void note_worker_wait(const Work& work);
    void release(const AheadEntry& entry);
    std::unique_lock<std::mutex> lock_for_walk();
    void wait_for_workers(std::unique_lock<std::mutex>& hold);

    const WalkOptions& options_;
    const std::size_t depth_limit_;
    const std::uint64_t chosen_device_;
    const std::size_t most_folders_held_;
    const unsigned workers_wanted_;

    std::mutex lock_;
    std::condition_variable work_ready_;    // workers wait here for something to do
    std::condition_variable work_done_;     // the walk waits here for a worker's result
    std::vector<AheadFolder*> walk_folders_;  // the folders the walk is inside, deepest last
    bool stopping_ = false;
    std::atomic<bool> active_{false};  // written with the lock held
    bool walk_waiting_ = false;
    unsigned idle_workers_ = 0;
    std::size_t entries_held_ = 0;
    std::size_t samples_held_ = 0;
    std::size_t folders_held_ = 0;
    std::vector<std::unique_ptr<unsigned char[]>> spare_samples_;  // buffers to use again
    unsigned taken_since_wake_ = 0;
    WorkerWaitCount worker_waits_;
    // The walk's own checks for waits; how many of its waits were on the look-ahead's lock
    // (atomic: counted with or without the lock).
    WalkWaitProbe walk_probe_;
    std::atomic<std::uint64_t> walk_waits_on_workers_{0};

    std::vector<std::thread> workers_;
};

// Test seam: keeps the workers at work from the first entry to the last, whether or not the
// file system makes anyone wait, so that tests on a warm cache walk through them.
void keep_look_ahead_busy(bool busy);
