// SPDX-License-Identifier: MIT
// The size gates and the candidate tests in their fixed order, on one file's facts and sample.
#include "candidate_check.h"

#include "file_access.h"

namespace {

void tell(WalkHooks& hooks, const Decision& decision)
{
    hooks.on_decision(decision);
}

// Takes the next number by raising the tally first, so the first hit of a fresh tally is 1. The
// hook gets the hit before the decision is told. `sample` points into the caller's buffer on the
// stack, so a hook that needs the bytes later must copy them.
void record_hit(const std::string& path, const FileFacts& facts, double statistic, HitClass hit_class,
                const unsigned char* sample, std::size_t length, const std::string& kind,
                WalkTally& tally, WalkHooks& hooks)
{
    const int number = ++tally.hits;
    hooks.on_hit(Hit{number, path, facts, statistic, hit_class, sample, length, kind});
    Decision decision{DecisionKind::hit, path};
    decision.hit_number = number;
    tell(hooks, decision);
}

// A file the statistic or the signature table turned away may still be a container whose
// header names it.
void ask_container_kind(const std::string& path, const FileFacts& facts, double statistic,
                        const unsigned char* sample, std::size_t length, const WalkOptions& options,
                        WalkTally& tally, WalkHooks& hooks)
{
    // Without the option the hook is not asked, and the file stays turned away.
    if (!options.ask_container_kind)
        return;
    const std::string kind = hooks.container_kind(sample, length);
    // An empty kind means no container was recognised. The caller has already counted the file
    // under the gate that turned it away, so a headered hit appears in both that count and the
    // hits.
    if (!kind.empty())
        record_hit(path, facts, statistic, HitClass::headered, sample, length, kind, tally, hooks);
}

}  // namespace

// The excluded size is turned away even when it is above the minimum; a file of exactly min_size
// passes.
bool passes_size_gates(std::uint64_t size, const WalkOptions& options)
{
    return size != excluded_size && size >= options.min_size;
}

// Runs the tests from cheap to costly: size and sector multiple need only the facts, and the
// sample is read once for everything after them. Each file leaves at the first test it fails, so
// the later decisions are not told for it.
void check_candidate(const std::string& path, const FileFacts& facts, SampleSource& source,
                     const WalkOptions& options, WalkTally& tally, WalkHooks& hooks)
{
    if (!passes_size_gates(facts.size, options)) {
        // A size that is both excluded and below the floor counts as excluded only. Files stopped
        // here produce no decision, just the count.
        ++(facts.size == excluded_size ? tally.gates.excluded_size : tally.gates.below_floor);
        return;
    }
    const bool whole_sectors = is_sector_multiple(facts.size);
    Decision sector{DecisionKind::sector_test, path};
    sector.size = facts.size;
    sector.passed = whole_sectors;
    tell(hooks, sector);
    if (!whole_sectors) {
        ++tally.gates.not_sector_multiple;
        return;
    }

    unsigned char sample[sample_size];
    int error = 0;
    const long read = source.read_sample(sample, sample_size, error);
    // Tested before the general check for negative values, so that a vanished sample is not
    // counted as an error. Only the sector decision has been told for such a file.
    if (read == SampleSource::sample_gone)
        return;
    if (read < 0) {
        Decision unreadable{DecisionKind::chi_square_unreadable, path};
        unreadable.error = error;
        ++tally.errors;
        tell(hooks, unreadable);
        return;
    }
    // A read may give less than sample_size; the tests below work on the bytes that came, not on
    // the whole buffer.
    const std::size_t length = static_cast<std::size_t>(read);
    const double statistic = chi_square_statistic(sample, length);
    const bool random = statistic_looks_random(statistic);
    Decision chi{DecisionKind::chi_square_test, path};
    chi.statistic = statistic;
    chi.passed = random;
    tell(hooks, chi);
    if (!random) {
        ++tally.gates.not_random;
        // The signature test is skipped for this file, but its header may still name a container.
        ask_container_kind(path, facts, statistic, sample, length, options, tally, hooks);
        return;
    }
    // Null means that no known signature matched, which here is what keeps the file a candidate.
    const FileSignature* signature = matching_signature(sample, length);
    Decision header{DecisionKind::signature_test, path};
    header.signature = signature;
    tell(hooks, header);
    if (signature) {
        ++tally.gates.signature;
        ask_container_kind(path, facts, statistic, sample, length, options, tally, hooks);
        return;
    }
    // A hit by statistic has no container kind, so it is recorded with an empty text.
    static const std::string no_kind;
    record_hit(path, facts, statistic, HitClass::statistic, sample, length, no_kind, tally, hooks);
}

// The chi-square test alone, for a path: no size gates and no tally. False means either not random
// or unreadable; only the decision told to the observer separates the two.
bool looks_random(const std::string& path, DecisionObserver& observer)
{
    unsigned char sample[sample_size];
    std::size_t read = 0;
    if (const int error = read_file_head_at(path, sample, sample_size, read)) {
        Decision unreadable{DecisionKind::chi_square_unreadable, path};
        unreadable.error = error;
        observer.on_decision(unreadable);
        return false;
    }
    Decision chi{DecisionKind::chi_square_test, path};
    chi.statistic = chi_square_statistic(sample, read);
    chi.passed = statistic_looks_random(chi.statistic);
    observer.on_decision(chi);
    return chi.passed;
}

// The signature test alone, for a path. It also returns false when the file cannot be read, so
// false does not prove that there is no signature; the observer is told which it was.
bool has_known_signature(const std::string& path, DecisionObserver& observer)
{
    // Four bytes are read here in place of a whole sample; a shorter file passes its real length
    // on to matching_signature.
    unsigned char head[4];
    std::size_t read = 0;
    if (const int error = read_file_head_at(path, head, sizeof head, read)) {
        Decision unreadable{DecisionKind::signature_unreadable, path};
        unreadable.error = error;
        observer.on_decision(unreadable);
        return false;
    }
    Decision header{DecisionKind::signature_test, path};
    header.signature = matching_signature(head, read);
    observer.on_decision(header);
    return header.signature != nullptr;
}
