// SPDX-License-Identifier: MIT
// Whether the file system makes the walk wait: what starts the look-ahead's workers, and
// what lets them rest again.
//
// A warm cache answers the walk's requests from memory; a cold disk or a network share makes
// nearly every one of them wait. The walk is looked at once per window of entries: a window
// answered quicker than a wait could take is passed at the cost of reading a clock, and
// only a slow one costs a look at the thread's count of waits. Workers start after two slow
// windows in a row that both waited, so that a busy machine's occasional wait on a warm
// tree starts no thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

struct WalkWaitProbe {
    unsigned entries_in_window = 0;
    std::chrono::steady_clock::time_point window_start;
    std::uint64_t waits_at_last_look = 0;  // the walk's thread's count of waits
    unsigned waited_windows_in_a_row = 0;
};

// Starts the probe: the walk's thread calls it before its first entry.
void start_wait_probe(WalkWaitProbe& probe);
// Called by the walk once per entry; `waits_on_workers` counts the walk's waits on the
// look-ahead's own lock, which say nothing of the file system (cleared at each look). True
// when the walk has been waiting for the file system and workers should help.
bool walk_waits_for_file_system(WalkWaitProbe& probe, std::atomic<std::uint64_t>& waits_on_workers);

// A worker's view: it looks at its waits around one request in worker_sample_stride (each
// look is two system calls), and the workers rest after worker_quiet_checks such looks in a
// row found none, about a thousand requests.
constexpr unsigned worker_sample_stride = 64;
constexpr unsigned worker_quiet_checks = 16;

struct WorkerWaitCount {
    unsigned quiet_checks_in_a_row = 0;
};

// Notes one look at a request; true when the workers have found no wait for long enough
// to rest.
bool workers_may_rest(WorkerWaitCount& count, bool waited);
