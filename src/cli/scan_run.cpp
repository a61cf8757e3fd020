// SPDX-License-Identifier: MIT
// One run of vadrek-scan: its outputs opened, every FOLDER and IMAGE walked, the outputs ended.
#include "scan_run.h"

#include "console.h"
#include "folder_walk.h"
#include "image_helper.h"
#include "image_verification_run.h"
#include "records.h"
#include "scan_hooks.h"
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

// Loads libmagic's database when a hit's kind in a FOLDER is wanted; tells why not and
// returns false when it cannot be loaded. The kinds of files inside IMAGEs are named by the
// image walker, which loads its own: no byte of an image reaches libmagic in this process.
bool open_kind_lookup(const ScanOptions& options, ScanOutput& output, std::unique_ptr<FileKindLookup>& kinds)
{
    if (!options.identify || options.folders.empty())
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

// Opens a file that the scan writes at its end (--record) now, so that one that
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

// Opens the --extract folder once, for every copy of the scan, and keeps it out of the walk
// of the FOLDERs; tells why not and returns false when it cannot be used.
bool open_copies_folder(const ScanOptions& options, ScanOutput& output, CopyFolder& copies, WalkOptions& walk,
                        ContentRequest& image_content)
{
    ContentRequest request;
    request.extract_folder = options.extract_folder;
    std::string error;
    if (const int unwritable = writable_folder_error(options.extract_folder))
        error = error_text(unwritable);
    else
        error = open_extract_folder(request, copies);
    FolderIdentity identity;
    if (error.empty())
        if (const int unknown = identify_folder(copies.handle, identity))
            error = error_text(unknown);
    if (!error.empty()) {
        output.write_message(failure_message({options.extract_folder, error}, output.messages_to_terminal()));
        return false;
    }
    walk.skipped_folders.push_back(identity);
    image_content.extract_identity = identity;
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
    WalkOptions walk = walk_options(options);
    ImageOptions image_options;
    image_options.deleted = options.deleted;
    image_options.time_zone = options.time_zone;
    image_options.unallocated = options.unallocated;
    image_options.content.algorithms = options.hashes;
    image_options.content.extract_folder = options.extract_folder;
    CopyFolder copies;
    if (!options.extract_folder.empty() && !open_copies_folder(options, output, copies, walk, image_options.content))
        return status_trouble;
    std::ofstream record_stream;
    if (!open_output_file(options.record_file, record_stream, output))
        return status_trouble;
    EvidenceReport evidence;
    std::string evidence_error;
    if (!options.report_file.empty() && !evidence.open(options.report_file, evidence_error)) {
        output.write_message(failure_message({options.report_file, evidence_error}, output.messages_to_terminal()));
        return status_trouble;
    }
    std::unique_ptr<DecisionLog> decision_log;
    if (!open_decision_log(options, output, decision_log))
        return status_trouble;
    std::unique_ptr<FileKindLookup> kinds;
    if (!open_kind_lookup(options, output, kinds))
        return status_trouble;

    ScanRecord scan_record = make_scan_record(options);
    HelperSettings helper;
    helper.every_decision = decision_log != nullptr;
    helper.identify = options.identify;
    // Each image's layout belongs in the scan record, which comes before any hit: the walker
    // reads the table once more, alone, before the walk.
    for (ScanRecord::Image& image : scan_record.images) {
        if (stop_signal() != 0)
            break;
        image.partition_layout = read_image_layout_in_helper(image.path, helper, [] { return stop_signal() == 0; });
        // The media's size as the image library reads it: for an EnCase set not its first
        // segment's size; unknown when the image cannot be opened.
        const ordered_json media_size =
            image.partition_layout.is_object() ? image.partition_layout.value("media_size", ordered_json()) : ordered_json();
        image.size_known = media_size.is_number_unsigned();
        image.size = image.size_known ? media_size.get<std::uint64_t>() : 0;
    }
    std::vector<std::pair<std::string, std::string>> verification_problems;
    std::vector<DamagedSectors> verified_damage;
    if (options.verify_image && !verify_images(options, scan_record, verification_problems, verified_damage))
        end_by_signal(stop_signal());
    const double started = monotonic_seconds();
    ScanHooks hooks(options, output, progress, report, evidence.on() ? &evidence : nullptr, decision_log.get(),
                    kinds.get(), options.extract_folder.empty() ? nullptr : &copies);
    WalkTally tally;
    bool folder_unlistable = false;
    output.write_record(format_start(options.format, scan_record));
    report.write_start();
    evidence.write_start(scan_record_json(scan_record));
    for (const auto& [image, reason] : verification_problems)
        hooks.on_image_damage(image, reason);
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
        for (std::size_t index = 0; index < options.images.size(); ++index) {
            const std::string& image = options.images[index];
            if (stop_signal() != 0 || !output.usable())
                break;
            hooks.set_named_folder(image);
            if (index < verified_damage.size())
                image_options.known_damage = verified_damage[index];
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
    if (evidence.on() && !evidence.finish(summary_json(summary))) {
        output.write_message(failure_message({options.report_file, "could not be written"}, output.messages_to_terminal()));
        files_written = false;
    }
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
    return folder_unlistable || broke_off || hooks.damaged() || hooks.copies_failed() || !files_written ? status_trouble
                                                                                                      : status;
}
