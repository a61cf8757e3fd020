// SPDX-License-Identifier: MIT
// The walk's hooks for vadrek-scan: each hit's record, content and copy, each failure told.
#pragma once

#include "container_kinds.h"
#include "decision_log.h"
#include "folder_walk.h"
#include "evidence_report.h"
#include "folder_copies.h"
#include "image_walk.h"
#include "options.h"
#include "output.h"
#include "progress.h"
#include "records.h"
#include "report_stream.h"

#include <cstdint>
#include <map>
#include <string>

class ScanHooks : public ImageWalkHooks {
public:
    // `copies`: the --extract folder, null without it; `evidence`: the --report page, null
    // without it; `decision_log` and `kinds` null when not wanted. All must outlive the hooks.
    ScanHooks(const ScanOptions& options, ScanOutput& output, ProgressLine& progress, ReportStream& report,
              EvidenceReport* evidence, DecisionObserver* decision_log, FileKindLookup* kinds, const CopyFolder* copies);

    bool keep_going(const WalkProgress& walk) override;
    // A hit in a folder: its full metadata, then its hashes and copy, from the file itself.
    void on_hit(const Hit& hit) override;
    void on_image_hit(const Hit& hit, const ImageHit& details) override;
    void on_image_damage(const std::string& path, const std::string& reason) override;
    // A file inside an image past the size gates that could not be read: an error (status 2)
    // with the library's reason. A deleted name that could not be tested: told, no failure.
    void on_image_unreadable(const std::string& path, const std::string& reason) override;
    void on_image_untested(const std::string& path, const std::string& reason) override;
    void on_content_progress(std::uint64_t bytes) override;
    // Asked with --headered only, for files past the size gates that the statistic or the
    // signatures turned away: the whole description when it names an encrypted container.
    std::string container_kind(const unsigned char* bytes, std::size_t length) override;
    void on_decision(const Decision& decision) override;

    // An IMAGE in which nothing could be walked: told even with -q, and logged as a folder
    // that could not be listed.
    void tell_unreadable_image(const std::string& image, const std::string& reason);
    // The FOLDER that the next walk starts from: its own failures are told even with -q.
    void set_named_folder(const std::string& folder) { named_folder_ = &folder; }

    std::uint64_t failures() const { return failures_; }
    bool damaged() const { return damaged_; }
    // A copy of a hit was refused or could not be written: an output of the scan failed.
    bool copies_failed() const { return copies_failed_; }
    const std::map<std::string, std::uint64_t>& failure_kinds() const { return failure_kinds_; }

private:
    void tell_failure(const std::string& path, const std::string& reason, const char* kind, bool always);
    void write_hit(const Hit& hit, HitRecord& record);
    // Whether the scan may go on: no stop signal, and standard output still taken.
    bool may_go_on() const;

    const ScanOptions& options_;
    ScanOutput& output_;
    ProgressLine& progress_;
    ReportStream& report_;
    EvidenceReport* evidence_;
    DecisionObserver* decision_log_;
    FileKindLookup* kinds_;  // null without --identify or without a FOLDER
    FolderHitContent content_;
    bool content_wanted_;
    const std::string* named_folder_ = nullptr;
    const std::string* hit_path_ = nullptr;
    ProgressCounts counts_;
    std::uint64_t hashed_bytes_ = 0;
    std::uint64_t failures_ = 0;
    std::map<std::string, std::uint64_t> failure_kinds_;
    bool damaged_ = false;
    bool copies_failed_ = false;
};
