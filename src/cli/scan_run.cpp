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

#include <cerrno>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

constexpr int status_nothing_found = 0;
constexpr int status_candidates_found = 1;
constexpr int status_trouble = 2;

// The decisions that mean a folder, file or partition could not be read. A link whose
// target cannot be looked up is no failure of the scan: it is told only in the decision logs.
bool is_failure(DecisionKind kind)
{
    return kind == DecisionKind::folder_failed || kind == DecisionKind::entry_failed ||
           kind == DecisionKind::chi_square_unreadable || kind == DecisionKind::partition_unreadable || kind == DecisionKind::uncovered_file_system;
}

// Failures told even with -q: those of what the command line named, and a partition table
// that hides a file system, which an examiner must hear of.
bool always_told(DecisionKind kind)
{
    return kind == DecisionKind::uncovered_file_system;
}

std::string failure_reason(const Decision& decision)
{
    if (decision.kind == DecisionKind::partition_unreadable)
        return "no file system that can be read in this partition";
    if (decision.kind == DecisionKind::uncovered_file_system)
        return "the partition table leaves out the file system at the start of the image; it is scanned as p0";
    return describe_error(decision.error);
}

class ScanHooks : public WalkHooks {
public:
    ScanHooks(const ScanOptions& options, ScanOutput& output, ProgressLine& progress, ReportStream& report,
              DecisionObserver* decision_log, FileKindLookup* kinds)
        : options_(options), output_(output), progress_(progress), report_(report), decision_log_(decision_log),
          kinds_(kinds)
    {
    }

    bool keep_going(const WalkProgress& walk) override
    {
        if (stop_signal() != 0 || !output_.usable())
            return false;
        progress_.update({walk.tally.entries, walk.tally.folders, static_cast<std::uint64_t>(walk.tally.hits)},
                         walk.folder);
        return true;
    }

    void on_hit(const Hit& hit) override
    {
        HitRecord record{hit.number, hit.path, hit.facts.size, hit.chi_square, hit.facts.modified};
        if (scanning_image_) {
            record.in_image = true;
            record.partition_offset = hit.facts.partition_offset;
            record.inode = hit.facts.inode;
            record.deleted = hit.facts.deleted;
        }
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
        if (report_.on()) {
            record.for_terminal = false;
            report_.write_hit_line(format_hit(OutputFormat::lines, record, false));
        }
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
        if (is_failure(decision.kind) && !(decision.error == EINTR && stop_signal() != 0))
            tell_failure(decision.path, failure_reason(decision), always_told(decision.kind));
    }

    // An IMAGE in which nothing could be walked: told even with -q, and logged as a folder
    // that could not be listed.
    void tell_unreadable_image(const std::string& image, const std::string& reason)
    {
        if (decision_log_)
            decision_log_->on_decision(Decision{DecisionKind::folder_failed, image});
        named_folder_ = &image;
        tell_failure(image, reason);
    }

    // The FOLDER that the next walk starts from: its own failures are told even with -q.
    void set_named_folder(const std::string& folder) { named_folder_ = &folder; }
    // Whether the walks that follow are inside a disk image, whose hits say more.
    void set_scanning_image(bool scanning_image) { scanning_image_ = scanning_image; }

    std::uint64_t failures() const { return failures_; }

private:
    void tell_failure(const std::string& path, const std::string& reason, bool even_quiet = false)
    {
        ++failures_;
        const FailureRecord failure{path, reason, output_.records_to_terminal()};
        if (!options_.quiet || even_quiet || (named_folder_ && path == *named_folder_))
            output_.write_message(failure_message(failure, output_.messages_to_terminal()));
        output_.write_record(format_failure(options_.format, failure));
    }

    const ScanOptions& options_;
    ScanOutput& output_;
    ProgressLine& progress_;
    ReportStream& report_;
    DecisionObserver* decision_log_;
    FileKindLookup* kinds_;  // null without --identify
    const std::string* named_folder_ = nullptr;
    bool scanning_image_ = false;
    std::uint64_t failures_ = 0;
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
    walk.exclude = options.exclude;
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

ScanSummary summary_of(const WalkTally& tally, std::uint64_t failures, double seconds, bool finished)
{
    ScanSummary summary;
    summary.folders = tally.folders;
    summary.files = tally.files;
    summary.entries = tally.entries;
    summary.hits = static_cast<std::uint64_t>(tally.hits);
    summary.errors = failures;
    summary.elapsed_seconds = std::round(seconds * 1000) / 1000;
    summary.finished = finished;
    return summary;
}

}  // namespace

int run_scan(const ScanOptions& options)
{
    ProgressLine progress(standard_error, progress_shown(options.progress));
    ScanOutput output(progress);
    std::string report_error;
    ReportStream report(options.html_file, report_error);
    if (!report_error.empty()) {
        output.write_message(failure_message({options.html_file, report_error}, output.messages_to_terminal()));
        return status_trouble;
    }
    std::unique_ptr<DecisionLog> decision_log;
    if (!open_decision_log(options, output, decision_log))
        return status_trouble;
    std::unique_ptr<FileKindLookup> kinds;
    if (!open_kind_lookup(options, output, kinds))
        return status_trouble;

    const double started = monotonic_seconds();
    ScanHooks hooks(options, output, progress, report, decision_log.get(), kinds.get());
    const WalkOptions walk = walk_options(options);
    WalkTally tally;
    bool folder_unlistable = false;
    output.write_record(format_start(options.format, HitFields{options.headered, options.identify}));
    report.write_start();
    for (const std::string& folder : options.folders) {
        if (stop_signal() != 0 || !output.usable())
            break;
        hooks.set_named_folder(folder);
        if (walk_folder_tree(folder, walk, tally, hooks).root_error != 0)
            folder_unlistable = true;
    }
    ImageOptions image_options;
    image_options.deleted = options.deleted;
    HelperSettings helper;
    helper.every_decision = decision_log != nullptr;
    helper.hit_samples = options.identify;
    hooks.set_scanning_image(true);
    for (const std::string& image : options.images) {
        if (stop_signal() != 0 || !output.usable())
            break;
        hooks.set_named_folder(image);
        const ImageWalkResult result = walk_disk_image_in_helper(image, walk, image_options, tally, hooks, helper);
        if (result.problem != ImageProblem::none) {
            hooks.tell_unreadable_image(image, describe_image_problem(result));
            folder_unlistable = true;
        }
    }
    progress.clear();

    const int signal = stop_signal();
    const bool finished = signal == 0 && output.usable();
    // After a stop the summary goes out only if it cannot wait on a reader who is not
    // reading: the stop must be at once.
    if (signal == 0 || writable_now(standard_output))
        output.write_record(
            format_end(options.format, summary_of(tally, hooks.failures(), monotonic_seconds() - started, finished)));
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
    return folder_unlistable ? status_trouble : status;
}
