// SPDX-License-Identifier: MIT
// What vadrek-scan does with each hit, failure and decision that a walk tells it.
#include "scan_hooks.h"

#include "console.h"

#include <cerrno>

namespace {

// The decisions that mean a folder, file or partition could not be read. A link whose
// target cannot be looked up is no failure of the scan, nor is an entry that vanished or
// changed after it was listed (a live tree changes): both are told only in the decision logs.
bool is_failure(const Decision& decision)
{
    const DecisionKind kind = decision.kind;
    return !decision.vanished &&
           (kind == DecisionKind::folder_failed || kind == DecisionKind::file_failed ||
            kind == DecisionKind::entry_failed || kind == DecisionKind::chi_square_unreadable ||
            kind == DecisionKind::partition_unreadable || kind == DecisionKind::uncovered_file_system);
}

// Failures told even with -q: those of what the command line named, and a partition table
// that hides a file system, which an examiner must hear of.
bool always_told(DecisionKind kind)
{
    return kind == DecisionKind::uncovered_file_system;
}

struct FailureKindName {
    DecisionKind decision;
    const char* kind;
};

// What each failing decision is called in error records and the summary's counts.
const FailureKindName failure_kind_names[] = {
    {DecisionKind::folder_failed, "folder_unreadable"},
    {DecisionKind::entry_failed, "entry_unreadable"},
    {DecisionKind::chi_square_unreadable, "file_unreadable"},
    {DecisionKind::partition_unreadable, "partition_unreadable"},
    {DecisionKind::uncovered_file_system, "partition_table_disagrees"},
};

const char* const image_unreadable_kind = "image_unreadable";
const char* const image_damaged_kind = "image_damaged";
const char* const content_unreadable_kind = "content_unreadable";
const char* const file_unreadable_kind = "file_unreadable";
const char* const deleted_untested_kind = "deleted_untested";

const char* failure_kind(DecisionKind decision)
{
    for (const FailureKindName& entry : failure_kind_names)
        if (entry.decision == decision)
            return entry.kind;
    return "";
}

std::string failure_reason(const Decision& decision)
{
    if (decision.kind == DecisionKind::partition_unreadable)
        return "no file system that can be read in this partition";
    if (decision.kind == DecisionKind::uncovered_file_system)
        return "the partition table leaves out the file system at the start of the image; it is scanned as p0";
    return describe_error(decision.error);
}

}  // namespace

ScanHooks::ScanHooks(const ScanOptions& options, ScanOutput& output, ProgressLine& progress, ReportStream& report,
                     EvidenceReport* evidence, DecisionObserver* decision_log, FileKindLookup* kinds,
                     const CopyFolder* copies)
    : options_(options), output_(output), progress_(progress), report_(report), evidence_(evidence),
      decision_log_(decision_log), kinds_(kinds), content_(options.hashes, copies),
      content_wanted_(!options.hashes.empty() || copies)
{
}

bool ScanHooks::may_go_on() const
{
    return stop_signal() == 0 && output_.usable();
}

bool ScanHooks::keep_going(const WalkProgress& walk)
{
    if (!may_go_on())
        return false;
    counts_ = {walk.tally.entries, walk.tally.folders, static_cast<std::uint64_t>(walk.tally.hits), hashed_bytes_};
    progress_.update(counts_, walk.folder);
    return true;
}

void ScanHooks::on_hit(const Hit& hit)
{
    HitRecord record{hit.number, hit.path, hit.facts.size, hit.chi_square, hit.facts.modified};
    record.modified_nanoseconds = hit.facts.modified_nanoseconds;
    FileDetails details;
    // Asked before the content is read, so that the access time is the one found.
    const bool details_known = query_file_details(hit.path, details) == 0;
    if (details_known)
        record.file = &details;
    if (content_wanted_) {
        hit_path_ = &hit.path;
        // A stop is seen between two blocks: the walk then ends at its next entry.
        const ContentResult result = content_.take(hit, details_known ? &details : nullptr,
                                                   [this](std::uint64_t bytes) {
                                                       on_content_progress(bytes);
                                                       return may_go_on();
                                                   });
        hashed_bytes_ += hit.facts.size;
        record.hashes = result.hashes;
        record.extracted = result.extracted;
        record.content_error = result.error;
        copies_failed_ |= result.copy_failed;
    }
    write_hit(hit, record);
}

void ScanHooks::on_image_hit(const Hit& hit, const ImageHit& details)
{
    HitRecord record{hit.number, hit.path, hit.facts.size, hit.chi_square, hit.facts.modified};
    record.modified_nanoseconds = hit.facts.modified_nanoseconds;
    record.image = &details;
    copies_failed_ |= details.copy_failed;
    if (content_wanted_)
        hashed_bytes_ += hit.facts.size;
    write_hit(hit, record);
}

void ScanHooks::on_image_damage(const std::string& path, const std::string& reason)
{
    damaged_ = true;
    tell_failure(path, reason, image_damaged_kind, true);
}

void ScanHooks::on_image_unreadable(const std::string& path, const std::string& reason)
{
    if (decision_log_) {
        Decision unreadable{DecisionKind::chi_square_unreadable, path};
        unreadable.error = EIO;
        decision_log_->on_decision(unreadable);
    }
    damaged_ = true;
    tell_failure(path, reason, file_unreadable_kind, true);
}

void ScanHooks::on_image_untested(const std::string& path, const std::string& reason)
{
    tell_failure(path, reason, deleted_untested_kind, false);
}

void ScanHooks::on_content_progress(std::uint64_t bytes)
{
    ProgressCounts counts = counts_;
    counts.hashed_bytes = hashed_bytes_ + bytes;
    static const std::string no_path;
    progress_.update(counts, hit_path_ ? *hit_path_ : no_path);
}

std::string ScanHooks::container_kind(const unsigned char* bytes, std::size_t length)
{
    if (!kinds_)
        return {};
    std::string description = kinds_->describe(bytes, length);
    return find_encrypted_container_kind(description) ? description : std::string();
}

void ScanHooks::on_decision(const Decision& decision)
{
    if (decision_log_)
        decision_log_->on_decision(decision);
    // A call that a stop signal broke off is no failure of the tree.
    if (is_failure(decision) && !(decision.error == EINTR && stop_signal() != 0))
        tell_failure(decision.path, failure_reason(decision), failure_kind(decision.kind),
                     always_told(decision.kind));
}

void ScanHooks::tell_unreadable_image(const std::string& image, const std::string& reason)
{
    if (decision_log_)
        decision_log_->on_decision(Decision{DecisionKind::folder_failed, image});
    named_folder_ = &image;
    tell_failure(image, reason, image_unreadable_kind, true);
}

// `always`: told even with -q, as a FOLDER or IMAGE of the command line is.
void ScanHooks::tell_failure(const std::string& path, const std::string& reason, const char* kind, bool always)
{
    ++failures_;
    ++failure_kinds_[kind];
    const FailureRecord failure{path, reason, kind, output_.records_to_terminal()};
    if (!options_.quiet || always || (named_folder_ && path == *named_folder_))
        output_.write_message(failure_message(failure, output_.messages_to_terminal()));
    output_.write_record(format_failure(options_.format, failure));
    if (evidence_)
        evidence_->add_error({{"path", json_bytes(path)}, {"error", reason}, {"kind", kind}});
}

void ScanHooks::write_hit(const Hit& hit, HitRecord& record)
{
    // A headered hit arrives named, and so does any hit inside an image (the walker asks
    // libmagic there); a statistic hit in a folder is looked up now, on the bytes the
    // tests read, and only with --identify.
    std::string kind;
    if (options_.identify) {
        kind = record.image || hit.hit_class == HitClass::headered || !kinds_
            ? hit.kind
            : kinds_->describe(hit.sample, hit.sample_length);
        record.kind = &kind;
    }
    record.with_class = options_.headered;
    record.hit_class = hit.hit_class;
    record.for_terminal = output_.records_to_terminal();
    output_.write_record(format_hit(options_.format, record, options_.null_terminated));
    // The report keeps the exact bytes: its writer escapes them for HTML.
    record.for_terminal = false;
    if (report_.on())
        report_.write_hit_line(format_hit(OutputFormat::lines, record, false));
    if (evidence_)
        evidence_->add_hit(hit_json(record));
    const std::string& content_error = record.image ? record.image->content_error : record.content_error;
    if (!content_error.empty())
        tell_failure(hit.path, content_error, content_unreadable_kind, false);
}
