// SPDX-License-Identifier: MIT
// The scan record's contents, and the FOLDERs of --files-from.
#include "scan_record.h"

#include "container_kinds.h"
#include "digests.h"
#include "evidence_files.h"
#include "image_walk.h"
#include "system_facts.h"

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

namespace {

// The source's commit at configure time, from CMake; "unknown" outside a git checkout.
#ifndef VADREK_COMMIT
#define VADREK_COMMIT "unknown"
#endif

// `seconds` as this machine's local time with its offset from UTC, "2024-05-01T14:30:00+02:00".
std::string local_time_text(std::int64_t seconds)
{
    try {
        namespace time = boost::posix_time;
        const time::ptime moment = time::from_time_t(static_cast<std::time_t>(seconds));
        const time::ptime local = boost::date_time::c_local_adjustor<time::ptime>::utc_to_local(moment);
        const long offset_minutes = (local - moment).total_seconds() / 60;
        const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
        char offset[8];
        std::snprintf(offset, sizeof offset, "%c%02ld:%02ld", offset_minutes < 0 ? '-' : '+', magnitude / 60 % 100,
                      magnitude % 60);
        return time::to_iso_extended_string(local) + offset;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> library_versions(const ScanOptions* options)
{
    const bool all = options == nullptr;
    const bool images = all || !options->images.empty();
    std::vector<std::pair<std::string, std::string>> versions = {
        {"libmagic", all || options->identify ? kind_library_version() : ""},
        {"sleuthkit", images ? image_library_version() : ""},
        {"libcrypto", all || !options->hashes.empty() ? digest_library_version() : ""},
    };
    for (auto& format_library : image_format_library_versions(images))
        versions.push_back(std::move(format_library));
    return versions;
}

ScanRecord make_scan_record(const ScanOptions& options)
{
    ScanRecord record;
    record.version = VADREK_VERSION;
    record.libraries = library_versions(&options);
    record.options = options_json(options);
    for (const std::string& folder : options.folders)
        record.folders.push_back(absolute_path(folder));
    for (const std::string& image : options.images) {
        ScanRecord::Image entry;
        entry.path = absolute_path(image);
        // The media's size comes from the image walker (an EnCase set's first segment is not
        // its media); this is the file's, for a scan that reads no layout.
        entry.size_known = file_size_at(image, entry.size) == 0;
        record.images.push_back(entry);
    }
    // The user's name may come from a directory service over the network: it, and the host's,
    // are looked up only for a scan that writes its record somewhere.
    const bool record_written = options.format == OutputFormat::jsonl || options.format == OutputFormat::dfxml ||
                                !options.record_file.empty() || !options.report_file.empty() ||
                                !options.html_file.empty();
    if (record_written) {
        record.host = host_name();
        record.user = user_name();
    }
    record.started = now_utc();
    record.started_local = local_time_text(record.started.seconds);
    record.command_line = options.command_line;
    record.system = system_identity();
    record.commit = VADREK_COMMIT;
    record.time_zone = options.time_zone;
    record.case_fields = options.case_fields;
    return record;
}

bool read_file_list(const std::string& file, std::vector<std::string>& folders, std::string& error)
{
    std::string text;
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream stream(file, std::ios::binary);
        if (!stream) {
            error = std::strerror(errno);
            return false;
        }
        text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        if (stream.bad()) {
            error = std::strerror(errno);
            return false;
        }
    }
    for (std::string& folder : split_file_list(text))
        folders.push_back(std::move(folder));
    return true;
}
