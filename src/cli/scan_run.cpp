// SPDX-License-Identifier: MIT
// The walk's hooks for vadrek-scan and the run over every FOLDER.
#include "scan_run.h"

#include "console.h"
#include "container_kinds.h"
#include "decision_log.h"
#include "folder_walk.h"
#include "image_helper.h"
#include "output.h"
#include "progress.h"
#include "records.h"
#include "report_stream.h"
#include "evidence_report.h"
#include "scan_record.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace {

constexpr int status_nothing_found = 0;
constexpr int status_candidates_found = 1;
constexpr int status_trouble = 2;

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

// What the evidence report and --record gather while the scan runs.
struct Gathered {
    std::vector<ordered_json> hits;
    std::vector<ordered_json> errors;
};

class ScanHooks : public ImageWalkHooks {
public:
    ScanHooks(const ScanOptions& options, ScanOutput& output, ProgressLine& progress, ReportStream& report,
              DecisionObserver* decision_log, FileKindLookup* kinds, Gathered* gathered)
        : options_(options), output_(output), progress_(progress), report_(report), decision_log_(decision_log),
          kinds_(kinds), gathered_(gathered)
    {
        content_.algorithms = options.hashes;
        content_.extract_folder = options.extract_folder;
    }

    bool keep_going(const WalkProgress& walk) override
    {
        if (stop_signal() != 0 || !output_.usable())
            return false;
        counts_ = {walk.tally.entries, walk.tally.folders, static_cast<std::uint64_t>(walk.tally.hits), hashed_bytes_};
        progress_.update(counts_, walk.folder);
        return true;
    }

    // A hit in a folder: its full metadata, then its hashes and copy, from the file itself.
    void on_hit(const Hit& hit) override
    {
        HitRecord record{hit.number, hit.path, hit.facts.size, hit.chi_square, hit.facts.modified};
        FileDetails details;
        // Asked before the content is read, so that the access time is the one found.
        const bool details_known = query_file_details(hit.path, details) == 0;
        if (details_known)
            record.file = &details;
        if (content_.wanted()) {
            const ContentResult result =
                copy_folder_hit(hit, details_known ? details.device : 0, hit.facts.inode);
            record.hashes = result.hashes;
            record.extracted = result.extracted;
            record.content_error = result.error;
        }
        write_hit(hit, record);
    }

    void on_image_hit(const Hit& hit, const ImageHit& details) override
    {
        HitRecord record{hit.number, hit.path, hit.facts.size, hit.chi_square, hit.facts.modified};
        record.image = &details;
        if (content_.wanted())
            hashed_bytes_ += hit.facts.size;
        write_hit(hit, record);
    }

    void on_image_damage(const std::string& path, const std::string& reason) override
    {
        damaged_ = true;
        tell_failure(path, reason, image_damaged_kind, true);
    }

    void on_content_progress(std::uint64_t bytes) override
    {
        ProgressCounts counts = counts_;
        counts.hashed_bytes = hashed_bytes_ + bytes;
        static const std::string no_path;
        progress_.update(counts, hit_path_ ? *hit_path_ : no_path);
    }

    // Asked with --headered only, for files past the size gates that the statistic or the
    // signatures turned away: the whole description when it names an encrypted container.
    std::string container_kind(const unsigned char* bytes, std::size_t length) override
    {
        std::string description = kinds_->describe(bytes, length);
        return find_encrypted_container_kind(description) ? description : std::string();
    }

    void on_decision(const Decision& decision) override
    {
        if (decision_log_)
            decision_log_->on_decision(decision);
        // A call that a stop signal broke off is no failure of the tree.
        if (is_failure(decision) && !(decision.error == EINTR && stop_signal() != 0))
            tell_failure(decision.path, failure_reason(decision), failure_kind(decision.kind),
                         always_told(decision.kind));
    }

    // An IMAGE in which nothing could be walked: told even with -q, and logged as a folder
    // that could not be listed.
    void tell_unreadable_image(const std::string& image, const std::string& reason)
    {
        if (decision_log_)
            decision_log_->on_decision(Decision{DecisionKind::folder_failed, image});
        named_folder_ = &image;
        tell_failure(image, reason, image_unreadable_kind, true);
    }

    // The FOLDER that the next walk starts from: its own failures are told even with -q.
    void set_named_folder(const std::string& folder) { named_folder_ = &folder; }

    std::uint64_t failures() const { return failures_; }
    bool damaged() const { return damaged_; }
    const std::map<std::string, std::uint64_t>& failure_kinds() const { return failure_kinds_; }

private:
    // `always`: told even with -q, as a FOLDER or IMAGE of the command line is.
    void tell_failure(const std::string& path, const std::string& reason, const char* kind, bool always)
    {
        ++failures_;
        ++failure_kinds_[kind];
        const FailureRecord failure{path, reason, kind, output_.records_to_terminal()};
        if (!options_.quiet || always || (named_folder_ && path == *named_folder_))
            output_.write_message(failure_message(failure, output_.messages_to_terminal()));
        output_.write_record(format_failure(options_.format, failure));
        if (gathered_)
            gathered_->errors.push_back({{"path", json_bytes(path)}, {"error", reason}, {"kind", kind}});
    }

    ContentResult copy_folder_hit(const Hit& hit, std::uint64_t device, std::uint64_t inode)
    {
        hit_path_ = &hit.path;
        OpenFile file;
        ContentResult result;
        if (const int error = open_file_to_read(hit.path, device, inode, file)) {
            result.error = describe_error(error);
        } else {
            const ContentReader reader = [&file](std::uint64_t, unsigned char* buffer, std::size_t count,
                                                 std::string& error) -> long {
                std::size_t read = 0;
                if (const int failure = read_block(file, buffer, count, read)) {
                    error = describe_error(failure);
                    return -1;
                }
                return static_cast<long>(read);
            };
            result = copy_content(content_, hit.number, hit.facts.size, reader,
                                  [this](std::uint64_t bytes) { on_content_progress(bytes); });
        }
        hashed_bytes_ += hit.facts.size;
        return result;
    }

    void write_hit(const Hit& hit, HitRecord& record)
    {
        // A headered hit arrives named; a statistic hit is looked up now, on the bytes the
        // tests read, and only with --identify.
        std::string kind;
        if (kinds_) {
            kind = hit.hit_class == HitClass::headered ? hit.kind : kinds_->describe(hit.sample, hit.sample_length);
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
        if (gathered_)
            gathered_->hits.push_back(hit_json(record));
        const std::string& content_error = record.image ? record.image->content_error : record.content_error;
        if (!content_error.empty())
            tell_failure(hit.path, content_error, content_unreadable_kind, false);
    }

    const ScanOptions& options_;
    ScanOutput& output_;
    ProgressLine& progress_;
    ReportStream& report_;
    DecisionObserver* decision_log_;
    FileKindLookup* kinds_;  // null without --identify
    Gathered* gathered_;     // null when neither --report nor --record wants them
    ContentRequest content_;
    const std::string* named_folder_ = nullptr;
    const std::string* hit_path_ = nullptr;
    ProgressCounts counts_;
    std::uint64_t hashed_bytes_ = 0;
    std::uint64_t failures_ = 0;
    std::map<std::string, std::uint64_t> failure_kinds_;
    bool damaged_ = false;
};

bool progress_shown(ProgressChoice choice)
{
    return choice == ProgressChoice::always ||
           (choice == ProgressChoice::when_terminal && is_terminal(standard_error));
}

WalkOptions walk_options(const ScanOptions& options)
{
    WalkOptions walk;
    walk.min_size = options.min_size;
    walk.one_file_system = options.one_file_system;
    // A pattern with a "/" is matched against the path below the FOLDER, like tar's.
    for (const std::string& pattern : options.exclude)
        (pattern.find('/') == std::string::npos ? walk.exclude : walk.exclude_paths).push_back(pattern);
    walk.jobs = options.jobs;
    // The decision logs hold a line for each link whose target is gone, as the debug
    // build's do; without them nothing needs the look-up.
    walk.look_up_link_targets = !options.debug_logs_folder.empty();
    walk.ask_container_kind = options.headered;
    return walk;
}

// What the report's closing line names: the FOLDERs, then the IMAGEs.
std::string joined_folders(const ScanOptions& options)
{
    std::string joined;
    for (const auto* list : {&options.folders, &options.images})
        for (const std::string& named : *list)
            joined += (joined.empty() ? "" : " ") + named;
    return joined;
}

// Opens the decision logs in the folder that --debug-logs names, emptied; tells why not
// and returns false when that folder cannot take them.
bool open_decision_log(const ScanOptions& options, ScanOutput& output, std::unique_ptr<DecisionLog>& log)
{
    if (options.debug_logs_folder.empty())
        return true;
    if (const int error = writable_folder_error(options.debug_logs_folder)) {
        output.write_message(failure_message({options.debug_logs_folder, error_text(error)},
                                             output.messages_to_terminal()));
        return false;
    }
    log = std::make_unique<DecisionLog>(options.debug_logs_folder);
    log->reset();
    return true;
}

// Loads libmagic's database when a hit's kind is wanted; tells why not and returns false
// when it cannot be loaded.
bool open_kind_lookup(const ScanOptions& options, ScanOutput& output, std::unique_ptr<FileKindLookup>& kinds)
{
    if (!options.identify)
        return true;
    try {
        kinds = std::make_unique<FileKindLookup>();
    } catch (const std::runtime_error& error) {
        output.write_message(std::string("vadrek-scan: ") + error.what() + "\n");
        return false;
    }
    return true;
}

ScanSummary summary_of(const WalkTally& tally, const ScanHooks& hooks, double seconds, bool finished)
{
    ScanSummary summary;
    summary.folders = tally.folders;
    summary.files = tally.files;
    summary.entries = tally.entries;
    summary.hits = static_cast<std::uint64_t>(tally.hits);
    summary.errors = hooks.failures();
    summary.elapsed_seconds = std::round(seconds * 1000) / 1000;
    summary.finished = finished;
    summary.ended = now_utc();
    summary.gates = tally.gates;
    summary.error_kinds = hooks.failure_kinds();
    return summary;
}

// Opens a file that the scan writes at its end (--record, --report) now, so that one that
// cannot be written stops the scan before it starts.
bool open_output_file(const std::string& name, std::ofstream& stream, ScanOutput& output)
{
    if (name.empty())
        return true;
    stream.open(name, std::ios::binary | std::ios::trunc);
    if (!stream) {
        output.write_message(failure_message({name, error_text(errno)}, output.messages_to_terminal()));
        return false;
    }
    return true;
}

// Writes `text` into a file opened by open_output_file; tells why not and returns false.
bool finish_output_file(const std::string& name, std::ofstream& stream, const std::string& text, ScanOutput& output)
{
    if (name.empty())
        return true;
    stream << text;
    stream.close();
    if (!stream) {
        output.write_message(failure_message({name, "could not be written"}, output.messages_to_terminal()));
        return false;
    }
    return true;
}

// A FOLDER that is a regular file was most likely meant as a disk image.
void hint_at_image(const std::string& folder, ScanOutput& output)
{
    if (!is_regular_file_at(folder))
        return;
    const std::string shown = output.messages_to_terminal() ? terminal_safe(folder) : folder;
    output.write_message("vadrek-scan: " + shown + " is a file; to scan it as a disk image, use --image=" + shown +
                         "\n");
}

}  // namespace

int run_scan(const ScanOptions& given)
{
    ScanOptions options = given;
    ProgressLine progress(standard_error, progress_shown(options.progress));
    ScanOutput output(progress);
    if (!options.files_from.empty()) {
        std::string error;
        if (!read_file_list(options.files_from, options.folders, error)) {
            output.write_message(failure_message({options.files_from, error}, output.messages_to_terminal()));
            return status_trouble;
        }
    }
    std::string report_error;
    ReportStream report(options.html_file, report_error);
    if (!report_error.empty()) {
        output.write_message(failure_message({options.html_file, report_error}, output.messages_to_terminal()));
        return status_trouble;
    }
    if (!options.extract_folder.empty()) {
        if (const int error = writable_folder_error(options.extract_folder)) {
            output.write_message(
                failure_message({options.extract_folder, error_text(error)}, output.messages_to_terminal()));
            return status_trouble;
        }
    }
    std::ofstream record_stream, evidence_stream;
    if (!open_output_file(options.record_file, record_stream, output) ||
        !open_output_file(options.report_file, evidence_stream, output))
        return status_trouble;
    std::unique_ptr<DecisionLog> decision_log;
    if (!open_decision_log(options, output, decision_log))
        return status_trouble;
    std::unique_ptr<FileKindLookup> kinds;
    if (!open_kind_lookup(options, output, kinds))
        return status_trouble;

    const ScanRecord scan_record = make_scan_record(options);
    const double started = monotonic_seconds();
    Gathered gathered;
    const bool gathering = !options.record_file.empty() || !options.report_file.empty();
    ScanHooks hooks(options, output, progress, report, decision_log.get(), kinds.get(), gathering ? &gathered : nullptr);
    const WalkOptions walk = walk_options(options);
    WalkTally tally;
    bool folder_unlistable = false;
    output.write_record(format_start(options.format, scan_record));
    report.write_start();
    // What the hooks could not do (out of memory while writing a hit) ends the scan as
    // trouble, with a summary that says it did not finish.
    bool broke_off = false;
    try {
        for (const std::string& folder : options.folders) {
            if (stop_signal() != 0 || !output.usable())
                break;
            hooks.set_named_folder(folder);
            if (walk_folder_tree(folder, walk, tally, hooks).root_error != 0) {
                folder_unlistable = true;
                hint_at_image(folder, output);
            }
        }
        ImageOptions image_options;
        image_options.deleted = options.deleted;
        image_options.content.algorithms = options.hashes;
        image_options.content.extract_folder = options.extract_folder;
        HelperSettings helper;
        helper.every_decision = decision_log != nullptr;
        helper.hit_samples = options.identify;
        for (const std::string& image : options.images) {
            if (stop_signal() != 0 || !output.usable())
                break;
            hooks.set_named_folder(image);
            const ImageWalkResult result =
                walk_disk_image_in_helper(image, walk, image_options, tally, hooks, helper);
            if (result.problem != ImageProblem::none) {
                hooks.tell_unreadable_image(image, describe_image_problem(result));
                folder_unlistable = true;
            }
        }
    } catch (const std::exception& error) {
        output.write_message(std::string("vadrek-scan: the scan stopped: ") + error.what() + "\n");
        broke_off = true;
    }
    progress.clear();

    const int signal = stop_signal();
    const bool finished = signal == 0 && output.usable() && !broke_off;
    const ScanSummary summary = summary_of(tally, hooks, monotonic_seconds() - started, finished);
    // After a stop the summary goes out only if it cannot wait on a reader who is not
    // reading: the stop must be at once.
    if (signal == 0 || writable_now(standard_output))
        output.write_record(format_end(options.format, summary));
    bool files_written =
        finish_output_file(options.record_file, record_stream,
                           ordered_json{{"scan", scan_record_json(scan_record)}, {"summary", summary_json(summary)}}
                                   .dump(2, ' ', false, ordered_json::error_handler_t::replace) +
                               "\n",
                           output);
    if (!options.report_file.empty())
        files_written &= finish_output_file(
            options.report_file, evidence_stream,
            evidence_report_html(scan_record_json(scan_record), gathered.hits, gathered.errors, summary_json(summary)),
            output);
    if (signal != 0)
        end_by_signal(signal);

    int status = tally.hits > 0 ? status_candidates_found : status_nothing_found;
    if (!output.failure().empty()) {
        output.write_message("vadrek-scan: standard output: " + output.failure() + "\n");
        status = status_trouble;
    }
    // A scan that stopped early gets no closing line: the report would say it had finished.
    const std::string report_failure = finished ? report.write_end(joined_folders(options)) : "";
    if (!report_failure.empty()) {
        output.write_message(failure_message({options.html_file, report_failure}, output.messages_to_terminal()));
        status = status_trouble;
    }
    return folder_unlistable || broke_off || hooks.damaged() || !files_written ? status_trouble : status;
}
