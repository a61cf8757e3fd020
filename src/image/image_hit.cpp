// SPDX-License-Identifier: MIT
// An image hit's details to and from JSON, in the field names vadrek-scan's records use.
#include "image_hit.h"

#include "times.h"

#include <cstdio>

namespace {

// Null keeps "not known" apart from a true 0, which is a valid owner, group or slot.
ordered_json optional_number(bool known, std::uint64_t value)
{
    return known ? ordered_json(value) : ordered_json(nullptr);
}

// Absent, null and not a number all give 0, so the result alone does not tell whether the value
// was known. Where that matters, image_hit_from_json sets a flag of its own.
template <typename Number>
Number number_or_zero(const ordered_json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_number() ? found->get<Number>() : Number{};
}

}  // namespace

// The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
// type: 0100644 gives "0644". At most four digits remain, so the text fits the buffer.
std::string octal_mode(std::uint32_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Gives null for an unknown time and also for one that rfc3339_utc has no text for. The fraction
// is written only when there is one, so whole seconds keep the short form.
ordered_json json_time(const FileTime& moment)
{
    if (!moment.known)
        return nullptr;
    std::string text = rfc3339_utc(moment.seconds);
    if (text.empty())
        return nullptr;
    if (moment.nanoseconds != 0) {
        char fraction[16];
        // Nine digits with leading zeros, since 5000000 nanoseconds must read .005 and not .5. The
        // loop below then cuts the trailing zeros: .500000000 becomes .5.
        int length = std::snprintf(fraction, sizeof fraction, ".%09u", moment.nanoseconds % 1000000000u);
        while (fraction[length - 1] == '0')
            --length;
        // The fraction goes before the last character, the zone letter: 03:04:05Z becomes
        // 03:04:05.5Z.
        text.insert(text.size() - 1, fraction, static_cast<std::size_t>(length));
    }
    return text;
}

// The counterpart of json_time. What is not a string, or does not begin with a full date and time,
// gives a moment with `known` false, not an error.
FileTime time_from_json(const ordered_json& value)
{
    FileTime moment;
    if (!value.is_string())
        return moment;
    const std::string text = value.get<std::string>();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int consumed = 0;
    // %n stores how many characters were read but is not counted in the return value, hence the
    // comparison with 6. For 2024-01-02T03:04:05.5Z it stores 19, the place of the dot.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &consumed) != 6)
        return moment;
    moment.known = true;
    moment.seconds = seconds_of_utc(year, month, day, hour, minute, second);
    // If the text ends right after the seconds, this index equals its size, where a std::string
    // yields a null character, so the test simply fails.
    if (text[consumed] == '.') {
        // The weight of the first digit after the dot, in nanoseconds. For .25 the sum is 2 x
        // 100000000 + 5 x 10000000 = 250000000. After nine digits the weight is 0, so further
        // digits add nothing.
        std::uint32_t scale = 100000000;
        for (std::size_t at = consumed + 1; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            moment.nanoseconds += static_cast<std::uint32_t>(text[at] - '0') * scale;
            scale /= 10;
        }
    }
    return moment;
}

// Null means that the runs are not known, an empty array that they are known and there are none.
// image_hit_from_json relies on this difference.
ordered_json byte_runs_json(const ImageHit& hit)
{
    if (!hit.byte_runs_known)
        return nullptr;
    ordered_json runs = ordered_json::array();
    for (const ByteRun& run : hit.byte_runs) {
        ordered_json object{{"file_offset", run.file_offset}};
        // The key is left out, not set to 0, for a run without bytes in the image, because 0 is
        // itself a valid offset. Such a run gets "fill" below, so each run has at least one of the
        // two keys.
        if (run.image_bytes)
            object["img_offset"] = run.image_offset;
        object["len"] = run.length;
        if (run.zero_fill || !run.image_bytes)
            object["fill"] = 0;
        runs.push_back(std::move(object));
    }
    return runs;
}

// A flag in the hit decides between value and null: `volume` blanks path, address and inode,
// `slot_known` the slot and its type, `owner_known` both owner and group. An empty `extracted` or
// `content_error` also becomes null.
ordered_json image_hit_to_json(const ImageHit& hit)
{
    const ordered_json runs = byte_runs_json(hit);
    // Starts as an object so that a hit without hashes gives {}. The algorithm is the key, so of
    // two digests with the same name the later one stays.
    ordered_json hashes = ordered_json::object();
    for (const Digest& digest : hit.hashes)
        hashes[digest.algorithm] = digest.hex;
    return ordered_json{
        {"image", json_bytes(hit.image)},
        {"partition", hit.partition},
        {"partition_offset", hit.partition_offset},
        {"partition_slot", optional_number(hit.slot_known, hit.partition_slot)},
        {"partition_type", hit.slot_known ? json_bytes(hit.partition_type) : ordered_json(nullptr)},
        {"unpartitioned", hit.unpartitioned},
        {"file_system_path", hit.volume ? ordered_json(nullptr) : json_bytes(hit.file_system_path)},
        {"address", hit.volume ? ordered_json(nullptr) : json_bytes(hit.address)},
        {"inode", hit.volume ? ordered_json(nullptr) : ordered_json(hit.inode)},
        {"volume", hit.volume},
        {"unallocated", hit.unallocated},
        {"deleted", hit.deleted},
        {"accessed", json_time(hit.accessed)},
        {"changed", json_time(hit.changed)},
        {"born", json_time(hit.born)},
        {"deleted_at", json_time(hit.deleted_at)},
        {"owner", optional_number(hit.owner_known, hit.owner)},
        {"group", optional_number(hit.owner_known, hit.group)},
        {"mode", hit.mode_known ? ordered_json(octal_mode(hit.mode)) : ordered_json(nullptr)},
        {"byte_runs", runs},
        {"hashes", hashes},
        {"extracted", hit.extracted.empty() ? ordered_json(nullptr) : json_bytes(hit.extracted)},
        {"content_error", hit.content_error.empty() ? ordered_json(nullptr) : json_bytes(hit.content_error)},
        {"copy_failed", hit.copy_failed},
    };
}

// More lenient than the readers of the other events: an absent key leaves a default. A boolean of
// the wrong type or a mode that is no number still throws, so a caller must be ready to catch, as
// read_event does.
ImageHit image_hit_from_json(const ordered_json& object)
{
    ImageHit hit;
    hit.image = bytes_from_json(object.value("image", ordered_json()));
    hit.partition = number_or_zero<unsigned>(object, "partition");
    hit.partition_offset = number_or_zero<std::uint64_t>(object, "partition_offset");
    // The flag is rebuilt from whether a number is there. contains() must come first, as
    // operator[] on a const object may not be used with a missing key.
    hit.slot_known = object.contains("partition_slot") && object["partition_slot"].is_number();
    hit.partition_slot = number_or_zero<std::uint64_t>(object, "partition_slot");
    hit.partition_type = bytes_from_json(object.value("partition_type", ordered_json()));
    hit.unpartitioned = object.value("unpartitioned", false);
    hit.file_system_path = bytes_from_json(object.value("file_system_path", ordered_json()));
    hit.address = bytes_from_json(object.value("address", ordered_json()));
    hit.inode = number_or_zero<std::uint64_t>(object, "inode");
    hit.volume = object.value("volume", false);
    hit.unallocated = object.value("unallocated", false);
    hit.deleted = object.value("deleted", false);
    hit.accessed = time_from_json(object.value("accessed", ordered_json()));
    hit.changed = time_from_json(object.value("changed", ordered_json()));
    hit.born = time_from_json(object.value("born", ordered_json()));
    hit.deleted_at = time_from_json(object.value("deleted_at", ordered_json()));
    // Stands for the group as well, since both were written under the same flag.
    hit.owner_known = object.contains("owner") && object["owner"].is_number();
    hit.owner = number_or_zero<std::uint32_t>(object, "owner");
    hit.group = number_or_zero<std::uint32_t>(object, "group");
    const ordered_json mode = object.value("mode", ordered_json());
    hit.mode_known = mode.is_string();
    // Base 8 is given outright to match octal_mode: "0644" becomes 420.
    if (hit.mode_known)
        hit.mode = static_cast<std::uint32_t>(std::stoul(mode.get<std::string>(), nullptr, 8));
    const ordered_json runs = object.value("byte_runs", ordered_json());
    hit.byte_runs_known = runs.is_array();
    if (hit.byte_runs_known)
        for (const ordered_json& run : runs) {
            ByteRun read;
            read.file_offset = number_or_zero<std::uint64_t>(run, "file_offset");
            // The presence of the key decides, not its value, so a run at offset 0 still counts as
            // lying in the image.
            read.image_bytes = run.contains("img_offset");
            read.image_offset = number_or_zero<std::uint64_t>(run, "img_offset");
            read.length = number_or_zero<std::uint64_t>(run, "len");
            // A run that was written without image bytes always carries "fill", so it comes back
            // with zero_fill set.
            read.zero_fill = run.contains("fill");
            hit.byte_runs.push_back(read);
        }
    // The default is an empty object, so the loop has nothing to do when the key is absent.
    // ordered_json keeps the order of insertion, so the digests come back in the order they were
    // written.
    const ordered_json hashes = object.value("hashes", ordered_json::object());
    for (const auto& [algorithm, hex] : hashes.items())
        hit.hashes.push_back({algorithm, hex.get<std::string>()});
    hit.extracted = bytes_from_json(object.value("extracted", ordered_json()));
    hit.content_error = bytes_from_json(object.value("content_error", ordered_json()));
    hit.copy_failed = object.value("copy_failed", false);
    return hit;
}
