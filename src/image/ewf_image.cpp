// SPDX-License-Identifier: MIT
// An EnCase set opened through libewf and handed to the library as an external image; each
// read notes the chunks that failed their checksum or could not be read.
#include "ewf_image.h"

#include "digests.h"

#include <libewf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <type_traits>

namespace {

// libewf keeps its own list of checksum errors; past this many ranges only changes in their
// count are followed (each read otherwise walks the whole list again).
constexpr std::uint32_t ranges_followed_each_read = 64;
// However damaged a set, the walk keeps at most this many ranges of each kind.
constexpr std::size_t most_ranges_kept = 1 << 16;
// Bounds one header value including its terminating zero; longer text does not fit the buffer.
constexpr std::size_t header_value_size = 1024;
constexpr std::uint32_t smallest_sector = 512;
constexpr std::uint32_t largest_sector = 65536;
constexpr std::size_t md5_size = 16;
constexpr std::size_t sha1_size = 20;

// Takes the error by reference and frees it, which also sets the caller's pointer to null, so a
// later libewf_error_free on it does nothing. A null error gives an empty message.
std::string ewf_error_text(libewf_error_t*& error)
{
    char text[512] = {};
    if (error) {
        libewf_error_sprint(error, text, sizeof text);
        libewf_error_free(&error);
    }
    // libewf's message names each function it passed through, one per line: the last says most.
    std::string message(text);
    // Trailing line ends go first; otherwise the search below would find the final one and return
    // an empty last line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    const std::size_t line = message.rfind('\n');
    return line == std::string::npos ? message : message.substr(line + 1);
}

// Ranges of sectors, first sector to one past the last, overlapping or adjacent ones merged.
using SectorMap = std::map<std::uint64_t, std::uint64_t>;

// Keeps the ranges sorted and disjoint, which overlapping() depends on. Adding 15 to 30 to {10-20,
// 30-40} first absorbs 10-20, giving 10 to 30, then 30-40 because it touches the end, and stores
// the single range 10 to 40.
void add_range(SectorMap& ranges, std::uint64_t first, std::uint64_t end)
{
    // Empty ranges are dropped. Once the map is full, a range is taken only if one with the same
    // first sector is there already, since that can widen the map's ranges but not add to their
    // number.
    if (end <= first || (ranges.size() >= most_ranges_kept && ranges.find(first) == ranges.end()))
        return;
    auto at = ranges.upper_bound(first);
    if (at != ranges.begin() && std::prev(at)->second >= first) {
        --at;
        first = at->first;
        end = std::max(end, at->second);
        at = ranges.erase(at);
    }
    while (at != ranges.end() && at->first <= end) {
        end = std::max(end, at->second);
        at = ranges.erase(at);
    }
    ranges.emplace(first, end);
}

// Returns whole ranges, not clipped to the question: asking for 40 to 50 when 0 to 100 is stored
// gives 0 with a count of 100.
std::vector<SectorRange> overlapping(const SectorMap& ranges, std::uint64_t first, std::uint64_t end)
{
    std::vector<SectorRange> found;
    // The ranges are disjoint, so of those starting at or before `first` just the nearest can
    // reach past it; one step back is enough.
    auto at = ranges.upper_bound(first);
    if (at != ranges.begin())
        --at;
    for (; at != ranges.end() && at->first < end; ++at)
        if (at->second > first)
            found.push_back({at->first, at->second - at->first});
    return found;
}

// The library's record comes first: it hands it back to the callbacks.
struct EwfImage {
    TSK_IMG_INFO info;
    // The handle and the three objects below belong to this record and are released in
    // close_ewf_image.
    libewf_handle_t* handle;
    EwfSetFacts* facts;
    SectorMap* checksum_errors;
    SectorMap* read_errors;
    // The error count at the last walk of libewf's list; it starts at 0.
    std::uint32_t errors_seen;
};
// The casts between the library's record and this one are valid only while the type has standard
// layout, where a pointer to the first member is also a pointer to the whole.
static_assert(std::is_standard_layout_v<EwfImage>);

// Copies libewf's list into the map. Walking the same entries again is harmless, because add_range
// merges what it already holds. A failure here is ignored so that it cannot turn a good read into
// a failed one.
void follow_checksum_errors(EwfImage& image)
{
    libewf_error_t* error = nullptr;
    std::uint32_t count = 0;
    if (libewf_handle_get_number_of_checksum_errors(image.handle, &count, &error) != 1) {
        libewf_error_free(&error);
        return;
    }
    // Up to 64 entries the list is walked on every read, so an entry whose bounds changed is taken
    // in too; above that an unchanged count ends the work here.
    if (count == 0 || (count == image.errors_seen && count > ranges_followed_each_read))
        return;
    image.errors_seen = count;
    for (std::uint32_t index = 0; index < count; ++index) {
        std::uint64_t first = 0, sectors = 0;
        if (libewf_handle_get_checksum_error(image.handle, static_cast<int>(index), &first, &sectors, &error) != 1) {
            libewf_error_free(&error);
            continue;
        }
        // An entry whose end would overflow is left out, as its wrapped end would be meaningless.
        std::uint64_t end = 0;
        if (!__builtin_add_overflow(first, sectors, &end))
            add_range(*image.checksum_errors, first, end);
    }
}

// The library's read callback: returns the number of bytes read, or -1 with the library's error
// set and the requested sectors noted as unreadable.
ssize_t read_ewf_image(TSK_IMG_INFO* info, TSK_OFF_T offset, char* buffer, std::size_t count)
{
    auto& image = *reinterpret_cast<EwfImage*>(info);
    libewf_error_t* error = nullptr;
    // Stays -1 when the offset is negative or the seek lands elsewhere, so a failed seek takes the
    // same path as a failed read.
    ssize_t read = -1;
    if (offset >= 0 && libewf_handle_seek_offset(image.handle, offset, SEEK_SET, &error) == offset)
        read = libewf_handle_read_buffer(image.handle, buffer, count, &error);
    // Follows every read, failed ones included, because libewf finds checksum errors while it
    // reads.
    follow_checksum_errors(image);
    if (read < 0) {
        const std::string reason = ewf_error_text(error);
        const std::uint64_t sector = image.facts->bytes_per_sector;
        const auto start = static_cast<std::uint64_t>(std::max<TSK_OFF_T>(offset, 0));
        // An end that overflows or lies past the media is cut to the media size. A start beyond
        // that gives an empty range, which add_range drops.
        std::uint64_t end = 0;
        if (__builtin_add_overflow(start, count, &end) || end > image.facts->media_size)
            end = image.facts->media_size;
        // The whole request is marked, rounded outwards to sectors: offset 1000 with 100 bytes and
        // sectors of 512 gives first 1 and end 3, that is sectors 1 and 2.
        add_range(*image.read_errors, start / sector, (end + sector - 1) / sector);
        tsk_error_reset();
        tsk_error_set_errno(TSK_ERR_IMG_READ);
        // The reason is passed as an argument, not as the format, so a percent sign in it is
        // printed as it stands.
        tsk_error_set_errstr("%s", reason.c_str());
    }
    libewf_error_free(&error);
    return read;
}

// Frees the record and everything it owns, so `info` and pointers got from ewf_facts_of are
// invalid afterwards. The library calls it when the image is closed, and open_ewf_image calls it
// when the library refuses the record.
void close_ewf_image(TSK_IMG_INFO* info)
{
    auto* image = reinterpret_cast<EwfImage*>(info);
    libewf_error_t* error = nullptr;
    libewf_handle_close(image->handle, &error);
    libewf_error_free(&error);
    libewf_handle_free(&image->handle, nullptr);
    delete image->facts;
    delete image->checksum_errors;
    delete image->read_errors;
    delete image;
}

// The library's callback for printing image details; it prints nothing, as the facts are read
// through ewf_facts_of.
void describe_ewf_image(TSK_IMG_INFO*, FILE*) {}

// The acquisition fields, by libewf's identifiers and the names the scan record uses.
struct AcquisitionField {
    // The spelling "acquiry" is libewf's own and must stay, or the lookup finds nothing.
    const char* identifier;
    const char* name;
};
constexpr AcquisitionField acquisition_fields[] = {
    {"case_number", "case_number"},          {"evidence_number", "evidence_number"},
    {"examiner_name", "examiner"},           {"description", "description"},
    {"notes", "notes"},                      {"acquiry_date", "acquisition_date"},
    {"acquiry_software_version", "acquisition_software_version"},
    {"acquiry_software", "acquisition_software"},
};

// Each fact is optional: a failed call leaves a default or leaves the fact out and does not stop
// the opening. The error is freed after each step so that the next call starts with a null one.
void read_stored_facts(libewf_handle_t* handle, EwfSetFacts& facts)
{
    libewf_error_t* error = nullptr;
    size64_t media_size = 0;
    // On success only, so otherwise the size keeps the default it has in EwfSetFacts.
    if (libewf_handle_get_media_size(handle, &media_size, &error) == 1)
        facts.media_size = media_size;
    libewf_error_free(&error);
    // A forged set may state any sector size; the sizes disks have are kept, 512 otherwise.
    if (libewf_handle_get_bytes_per_sector(handle, &facts.bytes_per_sector, &error) != 1 ||
        facts.bytes_per_sector < smallest_sector || facts.bytes_per_sector > largest_sector ||
        facts.bytes_per_sector % smallest_sector != 0)
        facts.bytes_per_sector = smallest_sector;
    libewf_error_free(&error);
    // Each field gets an entry, with empty text when the set does not state it, so the list has
    // the same names in the same order for each set.
    for (const AcquisitionField& field : acquisition_fields) {
        uint8_t value[header_value_size] = {};
        const auto* identifier = reinterpret_cast<const uint8_t*>(field.identifier);
        if (libewf_handle_get_utf8_header_value(handle, identifier, std::strlen(field.identifier), value,
                                                sizeof value, &error) != 1)
            value[0] = '\0';
        // Guarantees an end for the conversion to a string, even if the value filled the whole
        // buffer.
        value[sizeof value - 1] = '\0';
        facts.acquisition.emplace_back(field.name, reinterpret_cast<const char*>(value));
        libewf_error_free(&error);
    }
    // Left uninitialised on purpose of the check below: the bytes are used only after libewf
    // reports that it filled them.
    uint8_t md5[md5_size];
    if (libewf_handle_get_md5_hash(handle, md5, sizeof md5, &error) == 1)
        facts.stored_hashes.emplace_back("md5", hex_text(md5, sizeof md5));
    libewf_error_free(&error);
    uint8_t sha1[sha1_size];
    if (libewf_handle_get_sha1_hash(handle, sha1, sizeof sha1, &error) == 1)
        facts.stored_hashes.emplace_back("sha1", hex_text(sha1, sizeof sha1));
    libewf_error_free(&error);
}

}  // namespace

// The length is given explicitly because the marks contain a zero byte, at which a plain C string
// comparison would stop. A head shorter than eight bytes is never a match.
bool is_ewf_segment(const std::string& head)
{
    static const char* const marks[] = {"EVF\x09\x0d\x0a\xff\x00", "EVF2\x0d\x0a\x81\x00"};
    constexpr std::size_t mark_size = 8;
    return std::any_of(std::begin(marks), std::end(marks), [&head](const char* mark) {
        return head.size() >= mark_size && head.compare(0, mark_size, mark, mark_size) == 0;
    });
}

// Returns null with `result` filled in when libewf or the library cannot open the set. A set with
// missing or damaged segments that libewf still opens is returned, with the reasons in
// `incomplete`.
Image open_ewf_image(const std::string& path, ImageWalkResult& result)
{
    libewf_error_t* error = nullptr;
    char** names = nullptr;
    int count = 0;
    auto facts = std::make_unique<EwfSetFacts>();
    // A first segment not named as one (.E01, .Ex01) is opened alone.
    if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &error) == 1 && count > 0) {
        for (int index = 0; index < count; ++index)
            facts->segments.emplace_back(names[index]);
    } else {
        libewf_error_free(&error);
        facts->segments.push_back(path);
    }
    // The names were copied into `segments` above, so libewf's array can go now.
    if (names)
        libewf_glob_free(names, count, nullptr);

    // These pointers lead into the strings of `segments`, which must not change or move until the
    // set has been opened.
    std::vector<char*> opened_names;
    for (std::string& segment : facts->segments)
        opened_names.push_back(&segment[0]);
    libewf_handle_t* handle = nullptr;
    if (libewf_handle_initialize(&handle, &error) != 1 ||
        libewf_handle_open(handle, opened_names.data(), static_cast<int>(opened_names.size()), LIBEWF_OPEN_READ,
                           &error) != 1) {
        result.problem = ImageProblem::cannot_open;
        result.detail = ewf_error_text(error);
        if (handle)
            libewf_handle_free(&handle, nullptr);
        return nullptr;
    }
    // Must come before read_stored_facts, which reads the acquisition date as text in the format
    // set here.
    libewf_handle_set_header_values_date_format(handle, LIBEWF_DATE_FORMAT_ISO8601, &error);
    libewf_error_free(&error);
    read_stored_facts(handle, *facts);

    // The checks run from the most specific to the least: a missing segment is named first, then
    // incomplete ones, and libewf's general verdict is asked for only if neither found anything.
    const std::string missing = missing_segment(facts->segments);
    if (!missing.empty())
        facts->incomplete.push_back("segment " + missing + " is missing");
    else
        facts->incomplete = incomplete_segments(facts->segments);
    if (facts->incomplete.empty() && libewf_handle_segment_files_corrupted(handle, &error) == 1)
        facts->incomplete.push_back("libewf finds the set's segment files corrupted or incomplete");
    libewf_error_free(&error);

    // The braces zero the library's part and the error count as well as the pointers.
    auto* record = new EwfImage{};
    record->handle = handle;
    record->checksum_errors = new SectorMap;
    record->read_errors = new SectorMap;
    // Size and sector size are copied out before release() below, after which `facts` is null.
    const auto size = static_cast<TSK_OFF_T>(facts->media_size);
    const unsigned sector_size = facts->bytes_per_sector;
    record->facts = facts.release();
    tsk_error_reset();
    Image opened(tsk_img_open_external(record, size, sector_size, read_ewf_image, close_ewf_image, describe_ewf_image));
    if (!opened) {
        // The library did not take the record, so it is freed here; this also closes the handle.
        close_ewf_image(&record->info);
        result.problem = ImageProblem::cannot_open;
        result.detail = library_error_text();
    }
    return opened;
}

const EwfSetFacts* ewf_facts_of(const TSK_IMG_INFO* image)
{
    // The close callback marks the images made here. For another image the cast below would read
    // memory that is not an EwfImage, so those give null.
    if (!image || image->close != close_ewf_image)
        return nullptr;
    return reinterpret_cast<const EwfImage*>(image)->facts;
}

// Reports just the damage noted so far, by reads or by seed_damage; a stretch that has not been
// read yet gives no ranges even if it is damaged.
DamagedSectors damage_within(const TSK_IMG_INFO* image, std::uint64_t offset, std::uint64_t length)
{
    DamagedSectors damage;
    if (!image || image->close != close_ewf_image || length == 0)
        return damage;
    const auto& ewf = *reinterpret_cast<const EwfImage*>(image);
    const std::uint64_t sector = ewf.facts->bytes_per_sector;
    std::uint64_t end = 0;
    // A stretch that runs past the largest offset is taken to reach to the end.
    if (__builtin_add_overflow(offset, length, &end))
        end = UINT64_MAX;
    const std::uint64_t first = offset / sector;
    // Rounds up without adding to `end`, which may already be the largest value and would wrap.
    // Offset 1000 with 24 bytes ends at 1024, so with sectors of 512 the range is 1 to 2: sector 1
    // alone.
    const std::uint64_t last_end = end / sector + (end % sector != 0);
    damage.checksum = overlapping(*ewf.checksum_errors, first, last_end);
    damage.unreadable = overlapping(*ewf.read_errors, first, last_end);
    return damage;
}

// Adds to what the image already holds instead of replacing it, and leaves `errors_seen` alone, so
// later reads still walk libewf's list.
void seed_damage(TSK_IMG_INFO* image, const DamagedSectors& damage)
{
    if (!image || image->close != close_ewf_image)
        return;
    auto& ewf = *reinterpret_cast<EwfImage*>(image);
    const auto add = [](SectorMap& ranges, const std::vector<SectorRange>& from) {
        for (const SectorRange& range : from) {
            std::uint64_t end = 0;
            if (!__builtin_add_overflow(range.first, range.count, &end))
                add_range(ranges, range.first, end);
        }
    };
    add(*ewf.checksum_errors, damage.checksum);
    add(*ewf.read_errors, damage.unreadable);
}

std::string describe_damage(const DamagedSectors& damage)
{
    // A few ranges are named; the rest are counted.
    constexpr std::size_t ranges_named = 8;
    // The last sector is written inclusively: first 10 with a count of 5 gives "10-14". Ten ranges
    // give eight by name and "and 2 more ranges".
    const auto list = [](const std::vector<SectorRange>& ranges) {
        std::string text;
        for (std::size_t index = 0; index < ranges.size() && index < ranges_named; ++index)
            text += (index ? ", " : "") + std::to_string(ranges[index].first) + "-" +
                    std::to_string(ranges[index].first + ranges[index].count - 1);
        if (ranges.size() > ranges_named)
            text += " and " + std::to_string(ranges.size() - ranges_named) + " more ranges";
        return text;
    };
    std::string text;
    if (!damage.checksum.empty())
        text = "sectors " + list(damage.checksum) + " of the set fail their checksum (their bytes are not the media's)";
    // The separator appears only when the checksum part came first; with no damage of either kind
    // the text stays empty.
    if (!damage.unreadable.empty())
        text += (text.empty() ? "" : "; ") + std::string("sectors ") + list(damage.unreadable) +
                " of the set cannot be read";
    return text;
}
