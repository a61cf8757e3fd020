// SPDX-License-Identifier: MIT
// The requests workers make, and their answers kept with the entries for the walk to take:
// queries, file heads, subfolders opened ahead and batches of listed entries.
#include "look_ahead.h"

#include "candidate_check.h"
#include "entry_names.h"
#include "look_ahead_limits.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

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
